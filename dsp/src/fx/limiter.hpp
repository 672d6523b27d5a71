#pragma once

#include <cstdint>
#include <vector>

namespace dsp::fx {

// Stereo look-ahead peak limiter: the gain follows the largest peak of the next 2 ms (a sliding
// window maximum), with a 2 ms attack and a 100 ms release, and the delayed signal is clipped at
// plus or minus 1 after the gain. As the effect chain's last stage it is switched by Limit and
// faded in and out over 10 ms.
class Limiter {
public:
    static constexpr float CEILING = 0.931f;

    // Main thread: sizes every buffer for the rate. Throws std::invalid_argument for a rate that
    // is not finite and positive.
    explicit Limiter(double sample_rate);
    // The same with the stage fields (mix fade, Limit flag), as the chain holds it.
    static Limiter new_smoothed(double sample_rate);

    // Empty rings and window, gain 1. Audio thread.
    void reset();
    // Gives every page of the rings and the window a frame, the state unchanged. Main thread,
    // while the audio thread does not use the limiter.
    void prefault();
    // One frame in, the frame D samples earlier out, limited and clipped. Audio thread.
    void process(float& left, float& right);

    // The stage. Limit on or off; the first setting after construction or a reset starts the mix
    // at its target. Audio thread.
    void set_limit(bool on);
    // Clears the mix, the first-setting flag and the active flag. Audio thread.
    void clear_stage();
    // In place, crossfading from the dry frames while the mix moves. Audio thread.
    void process_block(float* left, float* right, uint32_t frames);
    // Limit on, or its mix not yet faded out. Audio thread.
    bool running() const { return limit_ || mix_ > 0.0; }

    uint32_t look_ahead() const { return delay_; }
    float gain() const { return gain_; }

private:
    std::vector<float> left_ring_, right_ring_;
    uint32_t ring_mask_ = 0;
    uint32_t write_ = 0;  // where the next frame goes

    std::vector<float> peaks_;
    std::vector<uint64_t> queue_;  // peak positions, a ring of the same capacity
    uint64_t window_mask_ = 0;
    uint64_t position_ = 0;  // position of the newest peak
    uint64_t head_ = 0;
    uint64_t count_ = 0;
    uint64_t span_ = 1;
    uint32_t delay_ = 1;  // D, clamped to 1 .. ring length - 2

    float gain_ = 1.0f;
    float attack_ = 1.0f;
    float release_ = 1.0f;

    // Stage fields. The mix is kept in 64 bits: in 32 a 10 ms fade stalls short of 1 (its steps
    // round away) and never reaches the plain limited path.
    double mix_ = 0.0;
    double mix_target_ = 0.0;
    double mix_coefficient_ = 1.0;
    double on_target_ = 1.0;
    bool limit_ = false;
    bool active_ = false;
    bool applied_ = false;
};

}  // namespace dsp::fx
