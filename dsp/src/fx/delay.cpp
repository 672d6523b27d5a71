/*
 * A stereo echo. Each frame reads both rings with a cubic tap at the glided delay time. The echo
 * then passes through a DC blocker, a smoother and an optional tilt into the feedback gain. Input
 * plus feedback is written back, to the other side's ring under ping-pong, and the raw echo is
 * mixed with the dry frame. The filters shape only what feeds back, so the first repeat is
 * unfiltered. written_ lets clear empty the rings without touching their memory.
 */
#include "dsp/src/fx/delay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp::fx {

namespace {

constexpr double RING_SECONDS = 4.0;
constexpr double MAX_SYNCED_SECONDS = 4.0;
constexpr float SMOOTH_WEIGHT = 0.7f;
// The cubic read needs one newer frame than the echo's own, so an echo is at least 2 frames late.
constexpr double SHORTEST_SAMPLES = 2.0;

float tempo_or_default(float bpm) { return std::isnormal(bpm) && bpm > 0.0f ? bpm : 120.0f; }

}  // namespace

Delay::Delay(double sample_rate) : mix_(checked_sample_rate(sample_rate)) {
    sample_rate_ = checked_sample_rate(sample_rate);
    // At least 8 frames, so the longest time is never below the shortest.
    const uint32_t n =
        std::max<uint32_t>(8, next_power_of_two(std::ceil(RING_SECONDS * sample_rate_)));
    for (ZeroedBuffer& ring : rings_) ring = ZeroedBuffer(n);
    mask_ = n - 1;
    longest_ = static_cast<double>(n - 4);
    time_.target = std::min(longest_, std::max(SHORTEST_SAMPLES, 0.375 * sample_rate_));
    time_.current = time_.target;
    time_.coefficient = glide_coefficient(0.1, sample_rate_);
    // This is a one-pole high-pass pole at 10 Hz, about 0.9987 at 48 kHz. The tilt coefficient
    // below is a one-pole low-pass at 1 kHz, about 0.123 at 48 kHz.
    dc_coefficient_ = static_cast<float>(1.0 - 2.0 * std::numbers::pi * 10.0 / sample_rate_);
    tilt_coefficient_ =
        static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 1000.0 / sample_rate_));
    for (Glide* g : {&low_gain_, &high_gain_}) {
        g->current = g->target = 1.0;
        g->coefficient = glide_coefficient(0.02, sample_rate_);
    }
}

void Delay::set_params(const DelayParams& p) {
    mix_.set(p.on, p.mix);
    ping_pong_ = p.ping_pong;

    feedback_ = std::isnan(p.feedback) ? 0.0f : clamp_sane(p.feedback, -1.0f, 0.95f);
    const float c = std::isnan(p.colour) ? 0.0f : clamp_sane(p.colour, -1.0f, 1.0f);
    // Colour 1 gives g = 10^(-12/20) ≈ 0.251, a 12 dB cut to the lows. Colour -1 makes the same
    // cut to the highs. Colour 0 sets both targets to 1.
    const double g = std::pow(10.0, -12.0 * std::fabs(c) / 20.0);
    low_gain_.target = c >= 0.0f ? g : 1.0;
    high_gain_.target = c >= 0.0f ? 1.0 : g;

    double seconds = 0.0;
    if (p.sync) {
        // The division index is held to 17. The default, 10, is 0.75 beat, which lasts 0.375 s at
        // 120 bpm. Synced times are capped at 4 s.
        const double beats = DELAY_DIVISION_BEATS[std::min<uint64_t>(p.division, 17)];
        seconds = std::min(MAX_SYNCED_SECONDS, beats / (tempo_or_default(p.tempo) / 60.0));
    } else {
        seconds = clamp_sane(static_cast<double>(p.time), 0.01, 2.0);
    }
    time_.target = std::min(longest_, std::max(SHORTEST_SAMPLES, seconds * sample_rate_));
    // Until the first processed frame every setting counts as the first: the host's tempo
    // arrives after the chain has applied its settings at reset, and must not glide in.
    if (first_time_) time_.current = time_.target;
}

float Delay::read_cubic(uint32_t channel, double delay) const {
    const auto i = static_cast<uint32_t>(delay);  // delay >= 2: truncation is the floor
    const auto whole = static_cast<double>(i);
    const auto t = static_cast<float>(delay - whole);
    float x0, x1, x2, x3;
    // The taps are ages i - 1 to i + 2, counted back from write_, the next frame's slot. The fast
    // path runs only when all four were written since the last clear; otherwise sample() reads the
    // unwritten ages as 0.
    if (i + 2 <= written_) {
        const ZeroedBuffer& ring = rings_[channel];
        x0 = ring[(write_ - i + 1) & mask_];
        x1 = ring[(write_ - i) & mask_];
        x2 = ring[(write_ - i - 1) & mask_];
        x3 = ring[(write_ - i - 2) & mask_];
    } else {
        x0 = sample(channel, i - 1);
        x1 = sample(channel, i);
        x2 = sample(channel, i + 1);
        x3 = sample(channel, i + 2);
    }
    const float t2 = t * t;
    const float t3 = t2 * t;
    // Catmull-Rom weights: t = 0 gives x1 and t = 1 gives x2, so the curve runs between ages i and
    // i + 1. A delay of 2.25 lands a quarter of the way from age 2 to age 3, with x0 and x3
    // shaping the curve.
    return x3 * (t3 - t2) * 0.5f + x1 * (3.0f * t3 - 5.0f * t2 + 2.0f) * 0.5f +
           x0 * (2.0f * t2 - t3 - t) * 0.5f + x2 * (4.0f * t2 - 3.0f * t3 + t) * 0.5f;
}

void Delay::process(float* left, float* right, uint32_t frames) {
    // While inaudible, frames pass untouched. Setting active_ to false makes the next audible
    // frame clear the rings first.
    if (!audible()) {
        active_ = false;
        return;
    }
    for (uint32_t n = 0; n < frames; ++n) {
        if (!audible()) {
            active_ = false;
            continue;
        }
        first_time_ = false;
        const float m = mix_.step();
        if (!active_) clear();
        active_ = mix_.on() || m > 0.0f;

        const double d = time_.step();
        const std::array<float, 2> x = {left[n], right[n]};
        const std::array<float, 2> e = {read_cubic(0, d), read_cubic(1, d)};

        const auto low_gain = static_cast<float>(low_gain_.step());
        const auto high_gain = static_cast<float>(high_gain_.step());
        const bool tilted = low_gain != 1.0f || high_gain != 1.0f;
        std::array<float, 2> y{};
        for (size_t ch = 0; ch < 2; ++ch) {
            // A DC-blocking high-pass, then a one-pole low-pass with weight 0.7. With tilt on, the
            // 1 kHz low band and the rest each take their own gain before feedback_ scales them.
            float v = dc_coefficient_ * dc_out_[ch] + (e[ch] - dc_previous_[ch]);
            dc_previous_[ch] = e[ch];
            dc_out_[ch] = flush_quiet(v);
            smooth_[ch] = flush_quiet(smooth_[ch] + SMOOTH_WEIGHT * (dc_out_[ch] - smooth_[ch]));
            v = smooth_[ch];
            if (tilted) {
                float& low = tilt_low_[ch];
                low = flush_quiet(low + tilt_coefficient_ * (v - low));
                v = high_gain * (v - low) + low_gain * low;
            }
            y[ch] = v * feedback_;
        }

        // With ping-pong, the left signal and its feedback go into the right ring and the right
        // into the left, so each repeat switches side.
        const size_t from_left = ping_pong_ ? 1 : 0;
        rings_[from_left][write_] = clean(y[0] + x[0]);
        rings_[1 - from_left][write_] = clean(y[1] + x[1]);
        write_ = (write_ + 1) & mask_;
        if (written_ <= mask_) ++written_;

        const float dry = std::sqrt(1.0f - m);
        const float wet = std::sqrt(m);
        left[n] = x[0] * dry + flush_tiny(e[0] * wet);
        right[n] = x[1] * dry + flush_tiny(e[1] * wet);
    }
}

void Delay::clear() {
    written_ = 0;
    dc_previous_.fill(0.0f);
    dc_out_.fill(0.0f);
    smooth_.fill(0.0f);
    tilt_low_.fill(0.0f);
}

void Delay::reset() {
    clear();
    mix_.silence(false);
    active_ = false;
    // Setting first_time_ makes the next set_params snap the time to its target instead of gliding
    // to it.
    first_time_ = true;
}

void Delay::prefault() {
    for (ZeroedBuffer& ring : rings_) ring.prefault();
}

}  // namespace dsp::fx
