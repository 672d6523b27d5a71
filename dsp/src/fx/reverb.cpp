/*
 * Runs an eight-line feedback delay network as a stereo reverb. Each frame reads every line at a
 * modulated fractional delay from one interleaved ring of eight samples per frame, then low-passes
 * each read. The eight reads are mixed through a Hadamard matrix scaled by feedback over sqrt 8,
 * and the high-passed input is added with per-line signs before the result is written as the
 * newest frame. set_params turns the settings into damping, low-cut and feedback coefficients and
 * a size target, while StageMix decides whether frames are processed and how wet they are. After
 * an idle stretch, clear zeroes written_, and reads older than written_ return 0 until the ring
 * has filled.
 */
#include "dsp/src/fx/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp::fx {

namespace {

constexpr std::array<double, Reverb::LINES> BASE_SECONDS = {0.0297, 0.0371, 0.0411, 0.0437,
                                                            0.0533, 0.0597, 0.0671, 0.0793};
constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr float SQRT2 = std::numbers::sqrt2_v<float>;
constexpr float INV_SQRT8 = 0.35355339f;

// In place: v[j] = sum over k of H[j][k] v[k], H the 8 x 8 Sylvester Hadamard matrix.
void hadamard8(std::array<float, Reverb::LINES>& v) {
    // Unnormalised butterflies: the result is sqrt 8 times an orthogonal transform, which process
    // undoes with INV_SQRT8.
    for (uint32_t h = 1; h < Reverb::LINES; h <<= 1) {
        for (uint32_t i = 0; i < Reverb::LINES; i += 2 * h) {
            for (uint32_t j = i; j < i + h; ++j) {
                const float a = v[j];
                const float b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
        }
    }
}

// sin(2 pi x) for x in [0, 1], within 2e-7: folded to a quarter wave, then a Taylor series.
float sin_cycle(float x) {
    // Shifts to -0.5..0.5 and then reflects into -0.25..0.25, where the odd series up to u^11
    // stays accurate.
    float t = x >= 0.5f ? x - 1.0f : x;  // -0.5..0.5
    if (t > 0.25f) t = 0.5f - t;
    if (t < -0.25f) t = -0.5f - t;
    const float u = t * static_cast<float>(TWO_PI);
    const float u2 = u * u;
    return u * (1.0f + u2 * (-1.0f / 6.0f +
                             u2 * (1.0f / 120.0f +
                                   u2 * (-1.0f / 5040.0f +
                                         u2 * (1.0f / 362880.0f + u2 * (-1.0f / 39916800.0f))))));
}

// 2 sin(2 pi (phase + k/8)) for the eight lines, from one sine and cosine.
std::array<float, Reverb::LINES> swings(float phase) {
    const float s = 2.0f * sin_cycle(phase);
    // The cosine is the sine a quarter cycle on, with the phase wrapped back into 0..1.
    const float c = 2.0f * sin_cycle(phase + 0.25f >= 1.0f ? phase - 0.75f : phase + 0.25f);
    const float h = std::numbers::sqrt2_v<float> * 0.5f;
    // Uses sin(a + k pi/4) = sin a cos(k pi/4) + cos a sin(k pi/4); for k = 1 that is (s + c)
    // sqrt2/2. The swing is at most 2 samples.
    return {s, h * (s + c), c, h * (c - s), -s, -h * (s + c), -c, h * (s - c)};
}

}  // namespace

// The rate is checked in the initialiser, so a bad rate throws before StageMix derives its glide
// from it.
Reverb::Reverb(double sample_rate) : mix_(checked_sample_rate(sample_rate)) {
    sample_rate_ = checked_sample_rate(sample_rate);
    for (uint32_t k = 0; k < LINES; ++k)
        base_[k] = static_cast<float>(BASE_SECONDS[k] * sample_rate_);
    // Covers twice the longest base delay plus slack for the swing and interpolation: at 48 kHz
    // ceil(0.0793 * 48000 * 2 + 6) = 7619, rounded up to 8192 frames.
    const uint32_t n =
        next_power_of_two(std::ceil(BASE_SECONDS[LINES - 1] * sample_rate_ * 2.0 + 6.0));
    ring_ = ZeroedBuffer(static_cast<size_t>(n) * LINES);
    mask_ = n - 1;
    longest_ = static_cast<float>(std::max<uint32_t>(n - 2, 2));
    // Once written_ reaches this, every read lands on written frames and the unchecked read path
    // applies.
    longest_reach_ = static_cast<uint32_t>(longest_) + 1;
    size_.current = size_.target = 1.1;
    size_.coefficient = glide_coefficient(0.5, sample_rate_);
    // Modulation phase step for a 0.5 Hz cycle.
    phase_increment_ = static_cast<float>(0.5 / sample_rate_);
    // Damping is a one-pole coefficient exp(-2 pi fc / fs).
    damping_ = static_cast<float>(std::exp(-TWO_PI * 4573.0 / sample_rate_));
    // set_feedback reads size_.target, so size has to be set first.
    set_feedback(2.5f);
    set_low_cut(150.0f);
}

void Reverb::set_low_cut(float hz) {
    const double fc = clamp_sane(static_cast<double>(hz), 1.0, 0.45 * sample_rate_);
    // Coefficients of a trapezoidal state-variable high-pass with damping sqrt 2: g = tan(pi fc /
    // fs), clamped so g stays finite.
    const double g = std::tan(std::numbers::pi * fc / sample_rate_);
    const double a1 = 1.0 / (1.0 + g * (g + std::numbers::sqrt2));
    a1_ = static_cast<float>(a1);
    a2_ = static_cast<float>(g * a1);
    a3_ = static_cast<float>(g * g * a1);
}

void Reverb::set_feedback(float decay) {
    double mean = 0.0;
    for (const float b : base_) mean += b;
    mean /= LINES;
    const double seconds = std::isnan(decay) ? 0.1 : std::max(static_cast<double>(decay), 0.1);
    // A pass lasts the mean delay times size, and the loop must lose 60 dB in decay seconds. With
    // a mean of 2466 samples at 48 kHz, size 1.1 and 2.5 s, the gain is 10^(-3 * 2712.6/120000),
    // about 0.855.
    const double f = std::pow(10.0, size_.target * mean * -3.0 / (seconds * sample_rate_));
    // Capped below 1 so the loop always decays.
    feedback_ = static_cast<float>(clamp_sane(f, 0.0, 0.999));
}

void Reverb::set_params(const ReverbParams& p) {
    mix_.set(p.on, p.mix);
    size_.target = 0.2 + 1.8 * clamp_sane(static_cast<double>(p.size), 0.0, 1.0);
    if (first_size_) {
        size_.current = size_.target;
        first_size_ = false;
    }
    const double damp = clamp_sane(static_cast<double>(p.damp), 0.0, 1.0);
    // The corner runs from 20 kHz at damp 0 to 20000 * 0.025 = 500 Hz at damp 1.
    damping_ =
        static_cast<float>(std::exp(-TWO_PI * 20000.0 * std::pow(0.025, damp) / sample_rate_));
    set_low_cut(p.low_cut);
    // Runs after the size target is updated, because the feedback depends on it.
    set_feedback(p.decay);
}

void Reverb::process(float* left, float* right, uint32_t frames) {
    if (!audible()) return;
    const float c = damping_;
    const float gain = feedback_ * INV_SQRT8;
    for (uint32_t n = 0; n < frames; ++n) {
        // Once the mix fades out partway through a chunk, the remaining frames pass unchanged.
        if (!audible()) continue;
        const float m = mix_.step();
        const bool was_active = active_;
        active_ = mix_.on() || m > 0.0f;
        // Becoming active empties the lines lazily, by resetting written_ only.
        if (!was_active) clear();
        const auto size = static_cast<float>(size_.step());

        const std::array<float, LINES> swing = swings(phase_);
        phase_ += phase_increment_;
        if (phase_ >= 1.0f) phase_ -= 1.0f;
        // Read positions first, then the reads, then damping: the first and last vectorise.
        std::array<uint32_t, LINES> age{};
        std::array<float, LINES> frac{};
        for (uint32_t k = 0; k < LINES; ++k) {
            // The delay is held to at least 1, so truncation is the floor and the newer tap never
            // reads the frame being written.
            const float d = std::min(std::max(base_[k] * size + swing[k], 1.0f), longest_);
            age[k] = static_cast<uint32_t>(d);  // d >= 1: truncation is the floor
            frac[k] = d - static_cast<float>(age[k]);
        }
        std::array<float, LINES> newer{}, older{};
        if (written_ >= longest_reach_) {
            for (uint32_t k = 0; k < LINES; ++k) {
                newer[k] = ring_[((write_ - age[k]) & mask_) * LINES + k];
                older[k] = ring_[((write_ - age[k] - 1) & mask_) * LINES + k];
            }
        } else {
            for (uint32_t k = 0; k < LINES; ++k) {
                newer[k] = line_sample(age[k], k);
                older[k] = line_sample(age[k] + 1, k);
            }
        }
        std::array<float, LINES> s{};
        for (uint32_t k = 0; k < LINES; ++k) {
            const float y = newer[k] + (older[k] - newer[k]) * frac[k];
            // One-pole low-pass per line, flushed so its tail ends in zeros.
            damped_[k] = flush_quiet(damped_[k] * c + y * (1.0f - c));
            s[k] = damped_[k];
        }

        const std::array<float, 2> x = {left[n], right[n]};
        std::array<float, 2> h{};
        for (size_t ch = 0; ch < 2; ++ch) {
            const float v = clean(x[ch]);
            const float b1 = a1_ * z1_[ch] + a2_ * (v - z2_[ch]);
            const float b2 = z2_[ch] + a2_ * z1_[ch] + a3_ * (v - z2_[ch]);
            z1_[ch] = flush_quiet(2.0f * b1 - z1_[ch]);
            z2_[ch] = flush_quiet(2.0f * b2 - z2_[ch]);
            // The high-pass output is the input minus the band and low parts of the state-variable
            // filter.
            h[ch] = v - SQRT2 * b1 - b2;
        }

        std::array<float, LINES> mixed = s;
        hadamard8(mixed);
        float* frame = &ring_[static_cast<size_t>(write_) * LINES];
        const float in_l = h[0], in_r = h[1];
        const std::array<float, LINES> inject = {in_l,  -in_l, in_l,  in_l,
                                                 -in_r, in_r,  -in_r, -in_r};
        for (uint32_t k = 0; k < LINES; ++k) frame[k] = gain * mixed[k] + inject[k];
        write_ = (write_ + 1) & mask_;
        // written_ stops at the ring length, mask_ + 1, so line_sample's test stays valid.
        if (written_ <= mask_) ++written_;

        // Equal-power dry/wet; the wet gain is halved because four lines are summed per side.
        const float dry = std::sqrt(1.0f - m);
        const float wet = 0.5f * std::sqrt(m);
        left[n] = x[0] * dry + flush_tiny((s[0] + s[1] + s[2] + s[3]) * wet);
        right[n] = x[1] * dry + flush_tiny((s[4] + s[5] + s[6] + s[7]) * wet);
    }
}

void Reverb::clear() {
    written_ = 0;
    // Restarts the modulation at phase 0, so a fresh start always sounds the same.
    phase_ = 0.0f;
    damped_.fill(0.0f);
    z1_.fill(0.0f);
    z2_.fill(0.0f);
}

void Reverb::reset() {
    clear();
    mix_.silence(false);
    active_ = false;
    // The next set_params then jumps size to its target instead of gliding.
    first_size_ = true;
}

void Reverb::prefault() { ring_.prefault(); }

}  // namespace dsp::fx
