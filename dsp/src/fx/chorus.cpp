/*
 * A two-line stereo chorus. process works in blocks of up to 32 frames. For each block it first
 * fills per-frame arrays with each side's delay time, hiss and dry/wet gains, then runs the left
 * line and then the right line over those frames. Phases are 32-bit counters that wrap once per
 * cycle. set_params only recomputes increments and gains.
 */
#include "dsp/src/fx/chorus.hpp"

#include <cmath>

namespace dsp::fx {

namespace {

constexpr double MAX_LINE_TIME = 0.008;
constexpr float CENTRE_TIME = 0.003505f;
constexpr float MAX_DEPTH = 0.001845f;
constexpr double RATE_I = 0.553;
constexpr double RATE_II = 0.898;
constexpr double RIPPLE_RATE = 100.0;
constexpr float WET_GAIN = 1.15f;
constexpr float TWO_POW_M32 = 1.0f / 4294967296.0f;
constexpr float TWO_POW_M31 = 1.0f / 2147483648.0f;
constexpr float TWO_POW_M63 = 1.0f / 9223372036854775808.0f;

// A 64-bit xorshift with shifts 13, 7 and 17. A nonzero state never becomes zero, and the seed
// 24037 is nonzero.
uint64_t xorshift(uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

}  // namespace

Chorus::Chorus(double sample_rate)
    : left_(MAX_LINE_TIME, sample_rate), right_(MAX_LINE_TIME, sample_rate), mix_(sample_rate) {
    sample_rate_ = sample_rate;
    lfo_increment_ = phase_increment(RATE_I, sample_rate_);
    ripple_increment_ = phase_increment(RIPPLE_RATE, sample_rate_);
    drift_left_.state = 0x1BBD0001u;
    drift_right_.state = 0x1BBD0002u;
    depth_ = MAX_DEPTH;
    rate_scale_ = static_cast<float>(std::sqrt(sample_rate_ / 48000.0));
}

void Chorus::set_params(const ChorusParams& p) {
    // Mode 0 selects I (0.553 Hz) and any other mode selects II, so Rate 1.0 in mode 1 gives 0.898
    // Hz. Drift (up to 0.1) and ripple (up to 0.005) are fractions of the delay time.
    const double rate = p.rate_mode == 1 ? clamp_sane(static_cast<double>(p.free_rate), 0.01, 12.0)
                                         : clamp_sane(static_cast<double>(p.rate), 0.5, 1.5) *
                                               (p.mode == 0 ? RATE_I : RATE_II);
    lfo_increment_ = phase_increment(rate, sample_rate_);
    depth_ = MAX_DEPTH * clamp_sane(p.depth, 0.0f, 1.0f);
    hiss_gain_ = 0.02f * clamp_sane(p.hiss, 0.0f, 1.0f) * rate_scale_;
    drift_ = 0.1f * clamp_sane(p.drift, 0.0f, 1.0f);
    ripple_ = 0.005f * clamp_sane(p.ripple, 0.0f, 1.0f);
    mix_.set(p.on, p.mix);
}

float Chorus::Drift::next() {
    const uint32_t before = counter;
    // Every 64th call draws a new LCG value and moves the walk by up to ±0.03, held to ±1. The
    // output then ramps from the old target to the new one over the following 64 calls; at counter
    // 32 it is halfway.
    if (before == 0) {
        previous = current;
        state = state * 1664525u + 1013904223u;
        walk =
            clamp_sane(walk + static_cast<float>(static_cast<int32_t>(state)) * TWO_POW_M31 * 0.03f,
                       -1.0f, 1.0f);
        current = walk;
    }
    counter = (counter + 1) & 63;
    return previous + (current - previous) * static_cast<float>(before) * (1.0f / 64.0f);
}

void Chorus::process(float* left, float* right, uint32_t frames) {
    float time_l[MOD_FRAMES], time_r[MOD_FRAMES];
    float hiss_l[MOD_FRAMES], hiss_r[MOD_FRAMES];
    float dry[MOD_FRAMES], wet[MOD_FRAMES];
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t want = std::min(MOD_FRAMES, frames - done);
        uint32_t n = 0;
        // Modulation first, for up to 32 frames, so each line then runs over them in one go.
        for (; n < want && mix_.audible(); ++n) {
            lfo_phase_ += lfo_increment_;
            const float q = static_cast<float>(lfo_phase_) * TWO_POW_M32;
            // q - round(q) runs from -0.5 to 0.5, so the triangle is 1 at q = 0, -1 at q = 0.5 and
            // 1 again at the end of the cycle.
            const float tri = clamp_sane(
                4.0f * std::fabs(q - static_cast<float>(static_cast<int>(q + 0.5f))) - 1.0f, -1.0f,
                1.0f);
            const float m = tri * depth_;
            float tl = CENTRE_TIME + m;
            float tr = CENTRE_TIME - m;
            if (ripple_ > 0.0f) {
                ripple_phase_ += ripple_increment_;
                const float r = static_cast<float>(ripple_phase_) * TWO_POW_M32;
                // The shape falls from 1 to -1 over the first 85% of each 100 Hz cycle (2.352941 =
                // 2/0.85). It rises back to 1 over the last 15% (13.333336 ≈ 2/0.15).
                const float shape =
                    r >= 0.85f ? (r - 0.85f) * 13.333336f - 1.0f : 1.0f - 2.352941f * r;
                tl *= 1.0f + ripple_ * shape;
                tr *= 1.0f + ripple_ * shape;
            }
            float nl = 0.0f, nr = 0.0f;
            if (hiss_gain_ > 0.0f) {
                const auto s1 = static_cast<int64_t>(xorshift(hiss_state_));
                const auto s2 = static_cast<int64_t>(xorshift(hiss_state_));
                // 285.3067 x 0.003505 = 1, so at the centre time the hiss has gain hiss_gain_, and
                // it grows with the square root of the time. It is added to the line's input and
                // uses the time before drift.
                nl = std::sqrt(tl * 285.3067f) * static_cast<float>(s1) * TWO_POW_M63 * hiss_gain_;
                nr = std::sqrt(tr * 285.3067f) * static_cast<float>(s2) * TWO_POW_M63 * hiss_gain_;
            }
            if (drift_ > 0.0f) {
                tl *= 1.0f + drift_ * drift_left_.next();
                tr *= 1.0f + drift_ * drift_right_.next();
            }
            const float mix = mix_.step();
            time_l[n] = tl;
            time_r[n] = tr;
            hiss_l[n] = nl;
            hiss_r[n] = nr;
            dry[n] = std::sqrt(1.0f - mix);
            wet[n] = std::sqrt(mix) * WET_GAIN;
        }
        float* l = left + done;
        float* r = right + done;
        for (uint32_t k = 0; k < n; ++k) {
            l[k] = l[k] * dry[k] + flush_tiny(left_.tick(l[k] + hiss_l[k], time_l[k]) * wet[k]);
        }
        for (uint32_t k = 0; k < n; ++k) {
            r[k] = r[k] * dry[k] + flush_tiny(right_.tick(r[k] + hiss_r[k], time_r[k]) * wet[k]);
        }
        done += n;
        if (n < want) break;
    }
}

void Chorus::reset() {
    left_.clear();
    right_.clear();
    lfo_phase_ = 0;
    ripple_phase_ = 0;
    // The drift ramps restart from 0, but their random state and walk carry on, and so does the
    // hiss state.
    for (Drift* d : {&drift_left_, &drift_right_}) {
        d->previous = 0.0f;
        d->current = 0.0f;
        d->counter = 0;
    }
    mix_.silence(true);
}

void Chorus::prefault() {
    left_.prefault();
    right_.prefault();
}

}  // namespace dsp::fx
