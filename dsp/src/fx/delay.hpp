#pragma once

#include <array>
#include <cstdint>

#include "dsp/src/fx/fx_math.hpp"
#include "dsp/src/fx/zeroed_buffer.hpp"

namespace dsp::fx {

// Length in beats of each synced delay division, 1/1 to 1/32T.
inline constexpr std::array<double, 18> DELAY_DIVISION_BEATS = {
    4.0, 6.0,  8.0 / 3.0, 2.0,  3.0,   4.0 / 3.0, 1.0,   1.5,    2.0 / 3.0,
    0.5, 0.75, 1.0 / 3.0, 0.25, 0.375, 1.0 / 6.0, 0.125, 0.1875, 1.0 / 12.0,
};

// Plain delay settings, as the effect chain passes them.
struct DelayParams {
    uint64_t division = 10;  // index into DELAY_DIVISION_BEATS (held at 17), with sync
    float time = 0.375f;     // seconds (0.01..2), without sync
    float tempo = 120.0f;  // the host's bpm; one that is not a positive normal number counts as 120
    float feedback = 0.45f;  // -1..0.95
    float mix = 0.25f;       // 0..1, equal-power
    float colour = 0.0f;     // -1..1: +1 takes 12 dB off the echo's lows, -1 off its highs
    bool on = false;
    bool sync = false;
    bool ping_pong = true;
};

// Stereo echo of up to 4 s with a DC-blocked, smoothed and tilted feedback path and optional
// ping-pong; time, colour and mix glide over 100, 20 and 30 ms. An echo comes exactly the set time
// after its source.
//
// The chain calls set_params when its parameters or the tempo change, and process on each chunk
// after the chorus (frame by frame it is the chain's delay step). Once off and faded out it passes
// frames unchanged; when it becomes audible again its rings count as empty. That clear costs
// nothing up front: reads of what was not written since are taken as 0, with the same output as
// an emptied ring.
class Delay {
public:
    // Main thread: allocates both rings. Throws std::invalid_argument for a rate that is not
    // finite and positive.
    explicit Delay(double sample_rate);

    // Audio thread.
    void set_params(const DelayParams& params);
    // In place. Audio thread.
    void process(float* left, float* right, uint32_t frames);
    // Empties the rings (lazily) and the filter states. Audio thread.
    void clear();
    // clear, the mix at 0, and On, active and the first application cleared. Audio thread.
    void reset();
    // Gives every page of both rings a frame, the state unchanged: without it the first seconds
    // of echo fault the rings in on the audio thread. Main thread, while the audio thread does
    // not use the delay.
    void prefault();

    // Cubic read of one ring (0 left, 1 right) delay samples behind the next frame. Audio thread.
    float read_cubic(uint32_t channel, double delay) const;

    // On, or its mix not yet faded out: process changes the signal. Audio thread.
    bool audible() const { return mix_.audible(); }

private:
    float sample(uint32_t channel, uint32_t age) const {
        return age <= written_ ? rings_[channel][(write_ - age) & mask_] : 0.0f;
    }

    std::array<ZeroedBuffer, 2> rings_;
    uint32_t mask_ = 0;
    uint32_t write_ = 0;    // the position of the next frame
    uint32_t written_ = 0;  // frames written since the last clear, up to the ring length
    double sample_rate_ = 0.0;
    double longest_ = 0.0;
    Glide time_;
    float dc_coefficient_ = 0.0f;
    std::array<float, 2> dc_previous_{};
    std::array<float, 2> dc_out_{};
    std::array<float, 2> smooth_{};
    float feedback_ = 0.45f;
    float tilt_coefficient_ = 0.0f;
    std::array<float, 2> tilt_low_{};
    Glide low_gain_;
    Glide high_gain_;
    StageMix mix_;
    bool active_ = false;
    bool first_time_ = true;
    bool ping_pong_ = true;
};

}  // namespace dsp::fx
