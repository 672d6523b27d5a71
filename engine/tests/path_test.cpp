/*
 * Tests the sample-level building blocks of the voice path against closed forms. These are the
 * step and corner residuals, the edge distance that picks active lanes, the tanh-style shapers,
 * the 32-bit phase sine, cutoff prewarping, and the two-pole low- and high-pass filters. Each
 * check feeds one value into every lane with `Lanes::splat` and reads lane 0. The filter checks
 * drive a settled sine through `measured_gain`. They compare its decibel gain with the analytic
 * bilinear two-pole response.
 */
#include "engine/src/path.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

namespace engine {
namespace {

// `R` and `T` evaluate the residual at a single distance d by splatting it and reading lane 0, so
// every lane is assumed to compute the same thing.
float R(float d) { return step_residual(Lanes::splat(d)).get(0); }
float T(float d) { return corner_residual(Lanes::splat(d)).get(0); }

// Cubic B-spline of unit area on -2..2.
double b_spline3(double d) {
    // Example: for d = 0 the inner branch gives 2/3, the peak; d = 1 gives 1/6 from both branches,
    // so the pieces join.
    const double a = std::abs(d);
    if (a < 1.0) return 2.0 / 3.0 - a * a + a * a * a / 2.0;
    if (a < 2.0) return (2.0 - a) * (2.0 - a) * (2.0 - a) / 6.0;
    return 0.0;
}

TEST(StepResidual, EndsAndJump) {
    // The residual jumps from -1 to +1 across d = 0, and exactly 0 belongs to the positive side.
    // At d = 1 it is 2 times the spline area beyond 1, 2 * 1/24 = 1/12, and it reaches exactly 0
    // at |d| >= 2.
    EXPECT_FLOAT_EQ(R(1e-7f), 1.0f);
    EXPECT_FLOAT_EQ(R(-1e-7f), -1.0f);
    EXPECT_EQ(R(0.0f), 1.0f);
    EXPECT_NEAR(R(1.0f - 1e-6f), R(1.0f), 1e-5);
    EXPECT_FLOAT_EQ(R(1.0f), 1.0f / 12.0f);
    EXPECT_EQ(R(2.0f), 0.0f);
    EXPECT_EQ(R(-2.0f), 0.0f);
    EXPECT_EQ(R(7.0f), 0.0f);
}

TEST(StepResidual, SlopeIsTheCubicSplineAndOdd) {
    // Away from the jump the residual falls like -2 x the cubic B-spline: the integrated kernel
    // of a band-limited step.
    const double h = 1e-3;
    for (double d : {0.1, 0.3, 0.5, 0.8, 0.95, 1.05, 1.3, 1.7, 1.95}) {
        for (double sd : {d, -d}) {
            const double slope =
                (R(static_cast<float>(sd + h)) - R(static_cast<float>(sd - h))) / (2.0 * h);
            // The central difference with h = 1e-3 is taken at points that keep h away from the
            // jump at 0, so only the smooth part is checked.
            EXPECT_NEAR(slope, -2.0 * b_spline3(sd), 2e-3) << sd;
        }
        EXPECT_FLOAT_EQ(R(static_cast<float>(-d)), -R(static_cast<float>(d)));
    }
}

TEST(StepResidual, MakesTheSampledSawtoothFreeOfOffset) {
    // The naive ramp sampled after a wrap at offset d sums to 2d - 1 over a period; the residual
    // at the samples around the wrap must cancel that for every offset.
    for (double d : {0.0, 0.125, 0.37, 0.5, 0.75, 0.999}) {
        double sum = 0.0;
        // Samples d-3 to d+2 cover every sample within two of the wrap. For d = 0 they give 0, 0,
        // -1/12, 1, 1/12, 0, summing to 1 = 1 - 2*0.
        for (int n = -3; n <= 2; ++n) sum += R(static_cast<float>(d + n));
        EXPECT_NEAR(sum, 1.0 - 2.0 * d, 1e-5) << d;
    }
}

TEST(CornerResidual, IsTheIntegralOfHalfTheStepResidual) {
    // Integrating half the step residual from 0 to 2 gives 7/30, and from 1 to 2 it gives 1/120.
    // The corner is even because the step residual is odd.
    EXPECT_FLOAT_EQ(T(0.0f), 7.0f / 30.0f);
    EXPECT_NEAR(T(1.0f - 1e-6f), T(1.0f), 1e-6);
    EXPECT_FLOAT_EQ(T(1.0f), 1.0f / 120.0f);
    EXPECT_EQ(T(2.0f), 0.0f);
    EXPECT_EQ(T(-3.0f), 0.0f);
    const double h = 1e-3;
    for (double d : {-1.9, -1.2, -0.7, -0.2, 0.2, 0.6, 0.99, 1.01, 1.5, 1.9}) {
        const double slope =
            (T(static_cast<float>(d + h)) - T(static_cast<float>(d - h))) / (2.0 * h);
        // The slope of `T` must be minus half of `R`, so `T` is minus half the integral of `R`,
        // vanishing beyond 2.
        EXPECT_NEAR(slope, -R(static_cast<float>(d)) / 2.0, 1e-3) << d;
        EXPECT_FLOAT_EQ(T(static_cast<float>(-d)), T(static_cast<float>(d)));
    }
}

TEST(EdgeDistance, ZeroIncrementAndFarSamplesAreInactive) {
    // The lanes are distances from the edge (100, -100, 300, 50) against increments (100, 100,
    // 100, 0). They give d = 1, -1, 3 and an undefined ratio. Only |d| within the residual's reach
    // of 2 is active. A zero increment must still leave a finite d.
    const LaneInts from_edge(_mm_setr_epi32(100, -100, 300, 50));
    const EdgeDistance e = edge_distance(from_edge, Lanes::of(100.0f, 100.0f, 100.0f, 0.0f));
    const auto d = e.d.to_array();
    EXPECT_FLOAT_EQ(d[0], 1.0f);
    EXPECT_FLOAT_EQ(d[1], -1.0f);
    const auto active = e.active.to_array();
    EXPECT_NE(std::bit_cast<uint32_t>(active[0]), 0u);
    EXPECT_NE(std::bit_cast<uint32_t>(active[1]), 0u);
    EXPECT_EQ(std::bit_cast<uint32_t>(active[2]), 0u);  // 3 steps away
    EXPECT_EQ(std::bit_cast<uint32_t>(active[3]), 0u);  // not moving
    EXPECT_TRUE(std::isfinite(d[3]));
}

TEST(Shapers, TanhIsCloseMonotonicAndBounded) {
    float previous = -2.0f;
    for (int i = -1000; i <= 1000; ++i) {
        const float u = 0.01f * static_cast<float>(i);
        // The input sweeps -10 to 10 in steps of 0.01. The check requires agreement within 1e-3, a
        // bound of 1, and a non-decreasing output.
        const float t = tanh_approx(Lanes::splat(u)).get(0);
        EXPECT_NEAR(t, std::tanh(u), 1e-3) << u;
        EXPECT_LE(std::abs(t), 1.0f);
        EXPECT_GE(t, previous) << u;
        previous = t;
    }
    // Huge inputs must land exactly on plus or minus 1 rather than overflow to NaN.
    EXPECT_EQ(tanh_approx(Lanes::splat(1e30f)).get(0), 1.0f);
    EXPECT_EQ(tanh_approx(Lanes::splat(-1e30f)).get(0), -1.0f);
}

TEST(Shapers, SaturationGainIsTanhOverX) {
    // At x = 0 the ratio tanh(x)/x is taken as its limit 1. The gain must stay positive out to
    // 1e6, so a saturated signal never flips sign.
    EXPECT_FLOAT_EQ(saturation_gain(Lanes::zero()).get(0), 1.0f);
    for (float x : {-30.0f, -4.0f, -1.0f, -0.1f, 0.1f, 0.5f, 2.0f, 4.3f, 4.4f, 10.0f, 1e6f}) {
        EXPECT_NEAR(saturation_gain(Lanes::splat(x)).get(0), std::tanh(x) / x, 1e-3f) << x;
        EXPECT_GT(saturation_gain(Lanes::splat(x)).get(0), 0.0f) << x;
    }
}

TEST(Shapers, SineOfPhase) {
    // The phase is a fraction of a full turn over 2^32. The stride visits 342 phases spread across
    // the whole range, including the top where a uint32 wraps.
    for (uint64_t p = 0; p < (1ull << 32); p += 0x00C00001ull) {
        const LaneInts phase = LaneInts::splat(static_cast<uint32_t>(p));
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(p) / 4294967296.0;
        EXPECT_NEAR(sin_cycle(phase).get(0), std::sin(angle), 1.2e-3) << p;
        EXPECT_NEAR(cos_cycle(phase).get(0), std::cos(angle), 1.2e-3) << p;
    }
}

TEST(Prewarp, Table) {
    const double fs2 = 96000.0;
    // `prewarp` returns tan(pi * f / fs2). The ratio f/fs2 is held at 0.45 for f above it, as
    // 60000/96000 = 0.625 shows, and at 1e-6 for f = 0, so tan stays finite and nonzero.
    EXPECT_DOUBLE_EQ(prewarp(1000.0, fs2), std::tan(std::numbers::pi * 1000.0 / fs2));
    EXPECT_DOUBLE_EQ(prewarp(60000.0, fs2), std::tan(std::numbers::pi * 0.45));
    EXPECT_DOUBLE_EQ(prewarp(0.0, fs2), std::tan(std::numbers::pi * 1e-6));
}

// Small-signal magnitude of a filter step function at f Hz, from a settled sine.
template <typename State, typename Step>
double measured_gain(State state, Step step, double f, double fs2, double g) {
    const double w = 2.0 * std::numbers::pi * f / fs2;
    // The signal runs twenty periods plus 20000 samples before measurement so the filter state
    // settles. Example: at f = 1000 and fs2 = 96000 that is 21920 samples, followed by round(50 *
    // 96) = 4800 measured ones.
    const int settle = static_cast<int>(fs2 / f * 20.0) + 20000;
    const int cycles = 50;
    const int count = static_cast<int>(std::round(cycles * fs2 / f));
    double re = 0.0, im = 0.0;
    // A tiny amplitude keeps any saturation in the filter negligible, so the result is the linear
    // response.
    const float amplitude = 1e-3f;
    for (int n = 0; n < settle + count; ++n) {
        const float x = amplitude * static_cast<float>(std::sin(w * n));
        const float y = step(state, Lanes::splat(x), Lanes::splat(static_cast<float>(g))).get(0);
        if (n >= settle) {
            re += y * std::sin(w * n);
            im += y * std::cos(w * n);
        }
    }
    // Correlating with sine and cosine over whole cycles gives count/2 times the output amplitude.
    // Doubling and dividing by count and the input amplitude yields the gain.
    return 2.0 * std::hypot(re, im) / count / amplitude;
}

struct FilterCase {
    double fc, q, f;
};

class FilterResponse : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterResponse, MatchesTheTwoPoleAtPrewarpedCutoff) {
    const FilterCase c = GetParam();
    const double fs2 = 96000.0;
    const double g = prewarp(c.fc, fs2);
    // The feedback is k = 3 - 1/q, so q = 0.7071 gives k of about 1.586.
    const float k = static_cast<float>(3.0 - 1.0 / c.q);
    // Bilinear two-pole with the cutoff prewarped: frequencies map through tan.
    const double omega = std::tan(std::numbers::pi * c.f / fs2) / g;
    // At f = fc the warped frequency is omega = 1, so |den| = 1/q. Both low- and high-pass then
    // expect gain q, which is -3 dB for q = 0.7071. The check allows 0.1 dB.
    const std::complex<double> den(1.0 - omega * omega, omega / c.q);
    const double lp_expect = 1.0 / std::abs(den);
    const double hp_expect = omega * omega / std::abs(den);

    LowPassState lp{};
    lp.k = Lanes::splat(k);
    HighPassState hp{};
    hp.k = Lanes::splat(k);
    const double lp_gain = measured_gain(
        lp, [](LowPassState& s, Lanes x, Lanes gg) { return lowpass(s, x, gg); }, c.f, fs2, g);
    const double hp_gain = measured_gain(
        hp, [](HighPassState& s, Lanes x, Lanes gg) { return highpass(s, x, gg); }, c.f, fs2, g);
    EXPECT_NEAR(20.0 * std::log10(lp_gain), 20.0 * std::log10(lp_expect), 0.1);
    EXPECT_NEAR(20.0 * std::log10(hp_gain), 20.0 * std::log10(hp_expect), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Cutoffs, FilterResponse,
                         ::testing::Values(FilterCase{1000.0, 0.7071067811865476, 1000.0},
                                           FilterCase{1000.0, 0.7071067811865476, 250.0},
                                           FilterCase{1000.0, 0.7071067811865476, 4000.0},
                                           FilterCase{200.0, 2.0, 200.0},
                                           FilterCase{5000.0, 3.7, 5000.0},
                                           FilterCase{5000.0, 4.7455, 3000.0},
                                           FilterCase{20000.0, 0.7071067811865476, 10000.0}));

}  // namespace
}  // namespace engine
