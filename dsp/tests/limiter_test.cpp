#include "dsp/src/fx/limiter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace dsp::fx {
namespace {

constexpr double RATE = 48000.0;
constexpr uint32_t D = 96;  // 2 ms look-ahead at 48 kHz

struct Channels {
    std::vector<float> left, right;
};

// Frames through the limiter itself (no stage fade).
Channels limited(Limiter& limiter, const std::vector<float>& in) {
    Channels out{in, in};
    for (size_t i = 0; i < in.size(); ++i) limiter.process(out.left[i], out.right[i]);
    return out;
}

std::vector<float> sine(double amplitude, double hz, size_t n) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / RATE));
    return x;
}

float peak(const std::vector<float>& x, size_t from = 0) {
    float m = 0.0f;
    for (size_t i = from; i < x.size(); ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}

TEST(Limiter, QuietSignalsPassDelayedByTheLookAhead) {
    Limiter limiter(RATE);
    EXPECT_EQ(limiter.look_ahead(), D);
    const std::vector<float> in = sine(0.5, 440.0, 4800);
    const Channels out = limited(limiter, in);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out.left[i], i < D ? 0.0f : in[i - D]) << i;
        ASSERT_EQ(out.right[i], out.left[i]) << i;
    }
    EXPECT_EQ(limiter.gain(), 1.0f);
}

TEST(Limiter, AFullScaleStepSettlesAtTheCeilingAndNothingPassesOne) {
    Limiter limiter(RATE);
    std::vector<float> in(24000, 0.0f);
    std::fill(in.begin() + 1000, in.end(), 4.0f);  // 12 dB over full scale
    const Channels out = limited(limiter, in);
    EXPECT_LE(peak(out.left), 1.0f);
    // The window sees the step D samples before the output does: the attack (2 ms) has pulled
    // the gain well down when it arrives, and what it has not caught is clipped at 1.
    const float first = out.left[1000 + D];
    EXPECT_LT(limiter.gain(), 1.0f);
    EXPECT_LE(first, 1.0f);
    EXPECT_NEAR(out.left.back(), Limiter::CEILING, 1e-4);
    EXPECT_NEAR(limiter.gain(), Limiter::CEILING / 4.0f, 1e-5);
}

TEST(Limiter, ASingleSampleSpikeNeverPassesOneAndTheGainRecoversIn100Ms) {
    Limiter limiter(RATE);
    std::vector<float> in = sine(0.5, 300.0, 48000);
    in[10000] = 100.0f;
    const Channels out = limited(limiter, in);
    EXPECT_LE(peak(out.left), 1.0f);
    EXPECT_LE(peak(out.right), 1.0f);
    // The 2 ms attack pulls the gain down while the spike is in the window (the clip takes the
    // rest); once it has left, the gain rises back with a 100 ms time constant.
    Limiter probe(RATE);
    limited(probe, std::vector<float>(in.begin(), in.begin() + 10001 + D));
    const float low = probe.gain();
    EXPECT_NEAR(low, 0.0093f + 0.9907f * std::exp(-97.0f / 96.0f), 0.02f);
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 4800; ++i) probe.process(l, r);  // 100 ms of silence
    EXPECT_NEAR(probe.gain(), 1.0f - (1.0f - low) * std::exp(-1.0f), 2e-3);
    // And the sine comes back unchanged in the end.
    EXPECT_NEAR(out.left[47000], in[47000 - D], 1e-3);
    // The gain ends at 1 itself, not where its last steps round away (some 1.5e-4 below).
    for (int i = 0; i < 4 * 48000; ++i) probe.process(l, r);
    EXPECT_EQ(probe.gain(), 1.0f);
}

TEST(Limiter, WhateverComesInTheOutputStaysFiniteAndBounded) {
    Limiter limiter(RATE);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float frames[] = {nan, inf, -inf, 1e30f, -1e-40f, 3.0f, nan};
    for (int round = 0; round < 200; ++round) {
        for (const float x : frames) {
            float l = x, r = -x;
            limiter.process(l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
            ASSERT_LE(std::fabs(l), 1.0f);
            ASSERT_LE(std::fabs(r), 1.0f);
        }
    }
    EXPECT_TRUE(std::isfinite(limiter.gain()));
}

TEST(LimiterStage, SwitchedOnItFadesInFromTheDrySignalAndOffItFadesOut) {
    Limiter stage = Limiter::new_smoothed(RATE);
    stage.set_limit(false);  // the first setting: the mix starts at 0
    EXPECT_FALSE(stage.running());
    std::vector<float> left(2400, 0.25f), right(2400, -0.25f);
    stage.process_block(left.data(), right.data(), 2400);
    EXPECT_EQ(left.back(), 0.25f);  // off and faded out: frames pass

    stage.set_limit(true);
    std::vector<float> l(4800, 0.25f), r(4800, -0.25f);
    stage.process_block(l.data(), r.data(), 4800);
    // The limiter starts empty, so the fade in crossfades the dry frames with its delayed
    // output: the first frames lean on the dry signal.
    EXPECT_NEAR(l[0], 0.25f * (1.0f - 1.0f / 480.0f), 1e-4);
    EXPECT_LT(l[D - 1], 0.25f);
    EXPECT_EQ(l.back(), 0.25f);  // faded in: the limited path, exact
    EXPECT_TRUE(stage.running());

    stage.set_limit(false);
    std::vector<float> m(9600, 0.25f), n(9600, -0.25f);
    stage.process_block(m.data(), n.data(), 9600);
    EXPECT_FALSE(stage.running());
    EXPECT_EQ(m.back(), 0.25f);
}

TEST(LimiterStage, TheFirstSettingAfterAClearStartsAtItsTarget) {
    Limiter stage = Limiter::new_smoothed(RATE);
    stage.set_limit(true);
    std::vector<float> l(10, 3.0f), r(10, 3.0f);
    stage.process_block(l.data(), r.data(), 10);
    EXPECT_EQ(l[0], 0.0f);  // the limited path at once: the delayed, empty ring
    stage.clear_stage();
    stage.set_limit(false);
    EXPECT_FALSE(stage.running());
}

TEST(Limiter, RefusesRatesThatAreNotPositive) {
    for (const double rate : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(Limiter{rate}, std::invalid_argument) << rate;
    }
}

}  // namespace
}  // namespace dsp::fx
