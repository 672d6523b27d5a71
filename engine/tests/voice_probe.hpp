#pragma once

#include "engine/src/voice.hpp"

namespace engine {

// Read access to a voice's control state for the tests.
struct VoiceProbe {
    static double amp(const Voice& v) { return v.amp_; }
    static double pitch(const Voice& v) { return v.pitch_; }
    // The pan ramps the renderer steps per sample: the gains it starts from, heads for and adds.
    static double left_start(const Voice& v) { return v.pan_left_; }
    static double right_start(const Voice& v) { return v.pan_right_; }
    static double left_target(const Voice& v) { return v.left_ramp_.target; }
    static double right_target(const Voice& v) { return v.right_ramp_.target; }
    static double left_step(const Voice& v) { return v.left_ramp_.increment; }
    static double right_step(const Voice& v) { return v.right_ramp_.increment; }
};

}  // namespace engine
