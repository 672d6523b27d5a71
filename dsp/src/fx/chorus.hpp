#pragma once

#include <cstdint>

#include "dsp/src/fx/delay_line.hpp"
#include "dsp/src/fx/fx_math.hpp"

namespace dsp::fx {

// Plain chorus settings, as the effect chain passes them.
struct ChorusParams {
    uint32_t rate_mode = 0;  // 0: the classic rate of Mode times Rate; 1: the free rate
    float free_rate = 0.0f;  // Hz (0.01..12), with rate mode 1
    float rate = 1.0f;       // times the mode's rate (0.5..1.5)
    float depth = 1.0f;      // 0..1 of 1.845 ms swing
    float mix = 0.5f;        // 0..1, equal-power
    float hiss = 0.0f;       // 0..1
    float drift = 0.0f;      // 0..1
    float ripple = 0.0f;     // 0..1
    bool on = false;
    uint8_t mode = 0;             // 0: I (0.553 Hz), otherwise II (0.898 Hz)
    uint8_t saturation_mode = 0;  // every value saturates each line directly
};

// Stereo chorus in the manner of a bucket-brigade circuit: two short lines whose times swing in
// opposite directions around 3.505 ms under a triangle LFO, with optional ripple, hiss and drift
// and an equal-power wet/dry mix that glides over 30 ms.
//
// The chain calls set_params when its parameters change (with the depth its own 50 ms smoother
// gives) and process on each chunk's left and right buffers in place, first of the stages.
class Chorus {
public:
    // Main thread: builds both lines for sample_rate. Throws std::invalid_argument for a rate
    // that is not finite and positive.
    explicit Chorus(double sample_rate);

    // Audio thread.
    void set_params(const ChorusParams& params);
    // In place; frames pass unchanged once the chorus is off and its mix has faded to 0.
    // Audio thread.
    void process(float* left, float* right, uint32_t frames);
    // Audio thread.
    void reset();
    // Gives every page of both lines a frame, the state unchanged. Main thread, while the audio
    // thread does not use the chorus.
    void prefault();

    // On, or its mix not yet faded out: process changes the signal. Audio thread.
    bool audible() const { return mix_.audible(); }

private:
    // Slow random walk of one side's delay time, ramped over 64 frames.
    struct Drift {
        uint32_t state = 0;
        float walk = 0.0f;
        float previous = 0.0f;
        float current = 0.0f;
        uint32_t counter = 0;

        float next();
    };

    static constexpr uint32_t MOD_FRAMES = 32;

    uint32_t lfo_phase_ = 0;
    uint32_t lfo_increment_ = 0;
    uint32_t ripple_phase_ = 0;
    uint32_t ripple_increment_ = 0;
    Drift drift_left_;
    Drift drift_right_;
    uint64_t hiss_state_ = 24037;
    DelayLine left_;
    DelayLine right_;
    double sample_rate_ = 0.0;
    float depth_ = 0.0f;
    float hiss_gain_ = 0.0f;
    float drift_ = 0.0f;
    float ripple_ = 0.0f;
    float rate_scale_ = 1.0f;  // sqrt(sample rate / 48000)
    StageMix mix_;
};

}  // namespace dsp::fx
