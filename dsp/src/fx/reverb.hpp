#pragma once

#include <array>
#include <cstdint>

#include "dsp/src/fx/fx_math.hpp"
#include "dsp/src/fx/zeroed_buffer.hpp"

namespace dsp::fx {

// Plain reverb settings, as the effect chain passes them.
struct ReverbParams {
    float size = 0.5f;       // 0..1: 0.2 to 2 times the base delays
    float decay = 2.5f;      // seconds to fall 60 dB (at least 0.1)
    float damp = 0.4f;       // 0..1: per-line low-pass from 20 kHz down to 500 Hz
    float mix = 0.3f;        // 0..1, equal-power
    float low_cut = 150.0f;  // Hz, high-pass on the input
    bool on = false;
};

// Stereo feedback delay network: eight modulated lines (29.7 to 79.3 ms times Size), Hadamard
// mixing, per-line damping and a low cut on the input; the left output carries lines 0 to 3, the
// right lines 4 to 7. Size glides over 0.5 s, the mix over 30 ms.
//
// The chain calls set_params when its parameters change, and process on each chunk after the
// delay (frame by frame it is the chain's reverb step). Once off and faded out it passes frames
// unchanged and its state stands still; when it becomes audible again its lines count as empty.
// That clear costs nothing up front: reads of what was not written since are taken as 0, with the
// same output as an emptied ring.
class Reverb {
public:
    static constexpr uint32_t LINES = 8;

    // Main thread: allocates the ring. Throws std::invalid_argument for a rate that is not finite
    // and positive.
    explicit Reverb(double sample_rate);

    // Audio thread.
    void set_params(const ReverbParams& params);
    // In place. Audio thread.
    void process(float* left, float* right, uint32_t frames);
    // Empties the lines (lazily) and the damping and filter states. Audio thread.
    void clear();
    // clear, the mix at 0, and On, active and the first applications cleared. Audio thread.
    void reset();
    // Gives every page of the ring a frame, the state unchanged. Main thread, while the audio
    // thread does not use the reverb.
    void prefault();

    // On, or its mix not yet faded out: process changes the signal. Audio thread.
    bool audible() const { return mix_.audible(); }
    // The loop gain per pass. Audio thread.
    float feedback() const { return feedback_; }

private:
    float line_sample(uint32_t age, uint32_t line) const {
        return age <= written_ ? ring_[((write_ - age) & mask_) * LINES + line] : 0.0f;
    }

    std::array<float, LINES> base_{};
    float phase_ = 0.0f;  // modulation phase of line 0; line k runs k/8 of a cycle ahead
    std::array<float, LINES> damped_{};
    ZeroedBuffer ring_;  // frames of eight samples, one per line
    uint32_t mask_ = 0;
    uint32_t write_ = 0;    // the position of the next frame
    uint32_t written_ = 0;  // frames written since the last clear, up to the ring length
    float a1_ = 0.0f, a2_ = 0.0f, a3_ = 0.0f;
    std::array<float, 2> z1_{}, z2_{};
    double sample_rate_ = 0.0;
    float longest_ = 0.0f;
    uint32_t longest_reach_ = 0;  // the oldest frame a read can reach
    Glide size_;
    float phase_increment_ = 0.0f;
    float damping_ = 0.0f;
    float feedback_ = 0.0f;
    StageMix mix_;
    bool active_ = false;
    bool first_size_ = true;

    void set_low_cut(float hz);
    void set_feedback(float decay);
};

}  // namespace dsp::fx
