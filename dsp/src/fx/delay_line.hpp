#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace dsp::fx {

// A short modulated delay in the manner of a bucket-brigade line: band-limiting input filter,
// soft saturation (drive 1.2, output scale 1/1.2), first-order allpass read at a fractional
// delay, then the same band-limiting filter and a 9 kHz one-pole on the output.
class DelayLine {
public:
    // Main thread: allocates the ring for delays up to max_time seconds at sample_rate.
    // Throws std::invalid_argument for a rate that is not finite and positive.
    DelayLine(double max_time, double sample_rate);

    // One sample in, one out, the input read time seconds behind the newest stored sample
    // (clamped to what the ring holds). Audio thread.
    float tick(float x, float time);

    // Empties the ring and every filter state. Audio thread.
    void clear();
    // Gives every page of the ring a frame, the state unchanged. Main thread, while the audio
    // thread does not use the line.
    void prefault();

    uint32_t ring_length() const { return static_cast<uint32_t>(ring_.size()); }

private:
    // Four complex one-pole sections in parallel (zero-order-hold form of dx/dt = p x + u for the
    // poles -30000 +- 20000i and -50000 +- 30000i rad/s), unit gain at 0 Hz.
    struct Filter {
        std::array<float, 4> a_re{}, a_im{}, g_re{}, g_im{};
        std::array<float, 4> s_re{}, s_im{};

        float process(float x);
        void clear();
    };

    std::vector<float> ring_;
    uint32_t mask_ = 0;
    uint32_t write_ = 0;
    float sample_rate_ = 0.0f;
    float longest_ = 0.0f;
    Filter input_;
    Filter output_;
    float allpass_ = 0.0f;
    float out_ = 0.0f;
    float out_coefficient_ = 0.0f;
};

}  // namespace dsp::fx
