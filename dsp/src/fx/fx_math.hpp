#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace dsp::fx {

// Small helpers the effect stages share. Any thread unless said.

// clamp that maps a value that is not a number to the lower bound (std::clamp passes NaN on).
template <typename T>
constexpr T clamp_sane(T v, T lo, T hi) {
    if (!(v >= lo)) return lo;
    if (!(v <= hi)) return hi;
    return v;
}

// Values below the normal range become 0, so an output is the same whatever the FPU's flush
// mode. Audio thread.
inline float flush_tiny(float v) { return std::fabs(v) < FLT_MIN ? 0.0f : v; }

// Below this (-400 dB) every recursive state (filter, smoother, feedback loop) becomes 0.
inline constexpr float QUIET_STATE = 1e-20f;

// What a recursive state keeps: 0 below QUIET_STATE, so its tail ends in exact zeros. A state
// that steps by c times its distance to a target holds still once that step falls below the
// normal range, where the flush-to-zero the plug-in renders with makes it 0: a state flushed
// only below FLT_MIN would stand for good just above it (at 1.2e-38 for c = 0.69). Above 1e-20
// no product of a state and a coefficient down to 1e-11 (a low cut near 1 Hz) gets there.
// Audio thread; generic so 64-bit states share it.
template <typename T>
inline T flush_quiet(T v) {
    return std::fabs(v) < static_cast<T>(QUIET_STATE) ? T{0} : v;
}

// What a ring or filter takes in: values below the normal range and values that are not numbers
// become 0, magnitudes are held at 1e18, so one bad sample cannot live on in a feedback loop or
// overflow the arithmetic after it. Audio thread.
inline float clean(float v) {
    constexpr float LOUDEST = 1e18f;
    const float a = std::fabs(v);
    if (!(a >= FLT_MIN && a <= FLT_MAX)) return 0.0f;
    return a <= LOUDEST ? v : std::copysign(LOUDEST, v);
}

// Smallest power of two of at least n (and at least 2).
inline uint32_t next_power_of_two(double n) {
    uint32_t size = 2;
    while (size < n && size < (1u << 31)) size <<= 1;
    return size;
}

// Main thread: the rate every stage is built for must be finite and positive.
inline double checked_sample_rate(double sample_rate) {
    if (!(sample_rate > 0.0) || !std::isfinite(sample_rate)) {
        throw std::invalid_argument("sample rate must be finite and positive");
    }
    return sample_rate;
}

// 32-bit unsigned phase increment for f Hz at rate fs: rounded and saturated (NaN gives 0).
inline uint32_t phase_increment(double f, double fs) {
    const double inc = std::round(f / fs * 4294967296.0);
    return static_cast<uint32_t>(clamp_sane(inc, 0.0, 4294967295.0));
}

// Per-sample coefficient 1 - exp(-1 / max(time constant x rate, 1)) of a glide.
inline double glide_coefficient(double time_constant, double sample_rate) {
    const double updates = time_constant * sample_rate;
    return 1.0 - std::exp(-1.0 / (updates > 1.0 ? updates : 1.0));
}

// A one-pole glide towards a target, snapping to it within 1e-6. Kept in 64 bits: in 32 bits a
// slow glide stalls short of its target once a step rounds away (a mix stuck just below 1, a
// delay time some samples off).
struct Glide {
    double current = 0.0;
    double target = 0.0;
    double coefficient = 1.0;

    // One step; returns the new current value. Audio thread.
    double step() {
        if (current != target) {
            const double next = current + (target - current) * coefficient;
            current = (std::fabs(target - next) <= 1e-6 || next == current) ? target : next;
        }
        return current;
    }
};

// A stage's On switch and its equal-power mix, which glides over 30 ms towards Mix while On and
// towards 0 once off. Audio thread.
class StageMix {
public:
    StageMix() = default;
    explicit StageMix(double sample_rate) {
        glide_.coefficient = glide_coefficient(0.03, sample_rate);
    }

    // On and Mix (held at 0..1); the first setting after construction or a reset takes its mix
    // at once.
    void set(bool on, float mix) {
        on_ = on;
        glide_.target = on ? clamp_sane(mix, 0.0f, 1.0f) : 0.0;
        if (first_) {
            glide_.current = glide_.target;
            first_ = false;
        }
    }
    // One frame's step; returns the mix.
    float step() { return static_cast<float>(glide_.step()); }
    // Switched off with the mix at 0; with glide_in the next setting fades in instead of jumping.
    void silence(bool glide_in) {
        glide_.current = 0.0;
        if (!glide_in) {
            glide_.target = 0.0;
            first_ = true;
        }
        on_ = false;
    }

    bool on() const { return on_; }
    // On, or the mix not yet faded out.
    bool audible() const { return on_ || glide_.current > 0.0; }

private:
    Glide glide_;
    bool on_ = false;
    bool first_ = true;
};

}  // namespace dsp::fx
