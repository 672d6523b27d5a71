#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "dsp/src/fx/chorus.hpp"
#include "dsp/tests/fx_test_support.hpp"

namespace dsp::fx {
namespace {

using testing::run;
using testing::Stereo;

ChorusParams wet_chorus() {
    ChorusParams p;
    p.on = true;
    p.mix = 1.0f;
    return p;
}

// Delay in frames of each of a train of short pulses through both sides of a wet chorus: the
// centroid of each response less that of the pulse.
struct Delays {
    std::vector<double> left, right;
};
Delays pulse_delays(Chorus& chorus, double seconds, double rate, size_t spacing) {
    constexpr size_t WIDTH = 32;
    std::vector<float> pulse(WIDTH);
    double pulse_sum = 0.0, pulse_moment = 0.0;
    for (size_t n = 0; n < WIDTH; ++n) {
        pulse[n] = static_cast<float>(
            0.01 * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(n) + 0.5) /
                                         WIDTH)));
        pulse_sum += pulse[n];
        pulse_moment += static_cast<float>(n) * pulse[n];
    }
    const auto count = static_cast<size_t>(seconds * rate) / spacing;
    Stereo s(count * spacing);
    for (size_t k = 0; k < count; ++k) {
        std::copy(pulse.begin(), pulse.end(), s.l.begin() + k * spacing);
        std::copy(pulse.begin(), pulse.end(), s.r.begin() + k * spacing);
    }
    run(chorus, s);
    Delays d;
    for (size_t k = 0; k < count; ++k) {
        for (auto [side, out] : {std::pair{&s.l, &d.left}, std::pair{&s.r, &d.right}}) {
            double sum = 0.0, moment = 0.0;
            for (size_t n = 0; n < spacing; ++n) {
                sum += (*side)[k * spacing + n];
                moment += static_cast<double>(n) * static_cast<double>((*side)[k * spacing + n]);
            }
            out->push_back(moment / sum - pulse_moment / pulse_sum);
        }
    }
    return d;
}

// Times of the upward crossings of level, linearly interpolated, in samples of the series.
std::vector<double> upward_crossings(const std::vector<double>& v, double level) {
    std::vector<double> at;
    for (size_t k = 1; k < v.size(); ++k) {
        if (v[k - 1] < level && v[k] >= level)
            at.push_back(static_cast<double>(k - 1) + (level - v[k - 1]) / (v[k] - v[k - 1]));
    }
    return at;
}

// The two lines swing in opposite directions around 3.505 ms at the mode's rate, and at depth 1
// between 1.66 and 5.35 ms.
TEST(Chorus, LinesSwingOppositeAtTheModesRate) {
    struct Case {
        const char* name;
        double rate;
        uint8_t mode;
        float speed;
        uint32_t rate_mode;
        float free_rate;
        double hz;
    };
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"Mode I", 48000.0, 0, 1.0f, 0, 0.0f, 0.553},
        {"Mode II", 48000.0, 1, 1.0f, 0, 0.0f, 0.898},
        {"Mode II at 1.5", 48000.0, 1, 1.5f, 0, 0.0f, 1.347},
        {"Mode I at 0.2 is held at 0.5", 44100.0, 0, 0.2f, 0, 0.0f, 0.2765},
        {"Mode I at NaN is held at 0.5", 48000.0, 0, NaN, 0, 0.0f, 0.2765},
        {"Mode I, 192 kHz", 192000.0, 0, 1.0f, 0, 0.0f, 0.553},
        {"free rate 5 Hz", 48000.0, 0, 1.0f, 1, 5.0f, 5.0},
        {"free rate 40 Hz is held at 12", 48000.0, 1, 1.0f, 1, 40.0f, 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto spacing = static_cast<size_t>(0.01 * c.rate);
        ChorusParams p = wet_chorus();
        p.mode = c.mode;
        p.rate = c.speed;
        p.rate_mode = c.rate_mode;
        p.free_rate = c.free_rate;
        // The constant part of the delay (the filters' own) from a chorus that does not swing.
        ChorusParams still = p;
        still.depth = 0.0f;
        Chorus steady(c.rate);
        steady.set_params(still);
        const Delays flat = pulse_delays(steady, 0.1, c.rate, spacing);
        const double centre = std::accumulate(flat.left.begin(), flat.left.end(), 0.0) /
                              static_cast<double>(flat.left.size());
        const double filters = centre - 0.003505 * c.rate;

        Chorus chorus(c.rate);
        chorus.set_params(p);
        const double seconds = 2.3 / c.hz;
        const Delays d = pulse_delays(chorus, seconds, c.rate, spacing);
        // Each side is seen when the pulse comes out, up to 3.7 ms apart, so the sum is off by up
        // to the swing's slope over that time.
        const double slope = 4.0 * 0.001845 * c.hz;
        for (size_t k = 0; k < d.left.size(); ++k) {
            ASSERT_NEAR(d.left[k] + d.right[k], 2.0 * centre, 0.5 + slope * 2.0 * 0.001845 * c.rate)
                << k;
        }
        const std::vector<double> up = upward_crossings(d.left, centre);
        ASSERT_GE(up.size(), 2u);
        const double period = (up.back() - up.front()) / static_cast<double>(up.size() - 1) *
                              static_cast<double>(spacing) / c.rate;
        EXPECT_NEAR(1.0 / period, c.hz, 0.0005 * c.hz);
        if (c.hz < 1.0) {
            // Sampled every 10 ms, the extremes are missed by up to half a spacing's slope.
            const double missed = slope * (static_cast<double>(spacing) / 2.0);
            const auto [lo, hi] = std::minmax_element(d.left.begin(), d.left.end());
            EXPECT_NEAR(*lo - filters, 0.00166 * c.rate, 0.5 + missed);
            EXPECT_NEAR(*hi - filters, 0.00535 * c.rate, 0.5 + missed);
        }
    }
}

// Wet only, a small constant comes out 1.15 times (every filter of the line passes 0 Hz whole,
// the saturation is nearly linear there).
TEST(Chorus, WetGainIs1Point15) {
    Chorus chorus(48000.0);
    chorus.set_params(wet_chorus());
    Stereo s(4800);
    std::fill(s.l.begin(), s.l.end(), 0.001f);
    std::fill(s.r.begin(), s.r.end(), -0.001f);
    run(chorus, s);
    EXPECT_NEAR(s.l.back(), 0.00115f, 1e-8f);
    EXPECT_NEAR(s.r.back(), -0.00115f, 1e-8f);
}

// Without hiss, drift and ripple no random number is drawn and the ripple stands still: a chorus
// that ran without them and then turns them on sounds exactly like a new one.
TEST(Chorus, NoRandomNumbersWithoutHissDriftAndRipple) {
    ChorusParams plain = wet_chorus();
    plain.depth = 0.0f;  // the LFO's position then does not matter
    ChorusParams rough = plain;
    rough.hiss = 1.0f;
    rough.drift = 1.0f;
    rough.ripple = 1.0f;

    Chorus used(48000.0);
    used.set_params(plain);
    Stereo quiet(3000);
    run(used, quiet);
    for (float v : quiet.l) ASSERT_EQ(v, 0.0f);
    used.set_params(rough);
    Chorus fresh(48000.0);
    fresh.set_params(rough);

    Stereo a(9600), b(9600);
    run(used, a);
    run(fresh, b);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.r, b.r);
    // The hiss is there, about -45 dB.
    const double rms = std::sqrt(testing::energy(a.l, 0, a.size()) / static_cast<double>(a.size()));
    EXPECT_GT(rms, 0.001);
    EXPECT_LT(rms, 0.02);
}

}  // namespace
}  // namespace dsp::fx
