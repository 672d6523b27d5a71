/*
 * Checks the one-pole coefficient and smoothing rules against closed forms and measures the
 * one-pole step as a filter. The cutoff coefficient must be g/(1+g) with g = tan(pi·fc/fs), with
 * fc held at 0.45 fs and the result floored at 1e-5. The smoothing coefficient must be 1 -
 * exp(-1/(tau·rate)), and 1 once tau spans one update or less.
 */
#include "dsp/src/tpt_one_pole.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dsp {
namespace {

TEST(TptOnePoleCoefficient, Table) {
    struct Case {
        double f, fs, expect;
    };
    const double fs = 96000.0;
    const auto rule = [](double fc, double rate) {
        const double g = std::tan(std::numbers::pi * fc / rate);
        return g / (1.0 + g);
    };
    // 0.1 Hz at 96 kHz gives g ≈ 3.3e-6, under the floor, so 1e-5 is expected.
    const Case cases[] = {
        {1000.0, fs, rule(1000.0, fs)},
        {7.218893413702332, fs, rule(7.218893413702332, fs)},
        {40000.0, fs, rule(40000.0, fs)},
        {60000.0, fs, rule(0.45 * fs, fs)},  // held at 0.45 fs
        {1e9, fs, rule(0.45 * fs, fs)},
        {0.0, fs, 1e-5},  // floor
        {-5.0, fs, 1e-5},
        {std::nan(""), fs, 1e-5},
        {0.1, fs, 1e-5},  // below the floor
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(tpt_one_pole_coefficient(c.f, c.fs), c.expect) << c.f;
}

TEST(SmoothingCoefficient, Table) {
    struct Case {
        double time_constant, rate, expect;
    };
    // 0.005 s at 1500 Hz spans 7.5 updates, hence exp(-1/7.5); 0.0005 s spans only 0.75.
    const Case cases[] = {
        {0.005, 1500.0, 1.0 - std::exp(-1.0 / 7.5)},
        {0.0013, 1500.0, 1.0 - std::exp(-1.0 / 1.95)},
        {0.0005, 1500.0, 1.0},  // less than one update: no smoothing
        {1.0 / 1500.0, 1500.0, 1.0},
        {0.0, 1500.0, 1.0},
        {std::nan(""), 1500.0, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(smoothing_coefficient(c.time_constant, c.rate), c.expect)
            << c.time_constant;
}

// Settled gain of the one-pole step for a sine at f, in 32-bit floats as the noise filters run.
double gain_at(double f, double fc, double fs) {
    const float c = static_cast<float>(tpt_one_pole_coefficient(fc, fs));
    float state = 0.0f;
    const double w = 2.0 * std::numbers::pi * f / fs;
    // The settle run lets the start-up transient die out; count covers 40 periods, e.g. 1920
    // samples at 1 kHz and 48 kHz.
    const int settle = 20000, count = static_cast<int>(std::round(40.0 * fs / f));
    double re = 0.0, im = 0.0;
    for (int n = 0; n < settle + count; ++n) {
        const float y = tpt_one_pole_step(static_cast<float>(std::sin(w * n)), state, c);
        // Correlating with sine and cosine gives the in-phase and quadrature parts of the output.
        if (n >= settle) {
            re += y * std::sin(w * n);
            im += y * std::cos(w * n);
        }
    }
    // Over whole periods each sum reaches amplitude·count/2, so this returns the amplitude, the
    // gain for a unit sine.
    return 2.0 * std::hypot(re, im) / count;
}

TEST(TptOnePoleStep, HalfPowerAtTheCutoffAndUnityAtDc) {
    const double fs = 48000.0;
    for (double fc : {100.0, 1000.0, 8000.0})
        EXPECT_NEAR(gain_at(fc, fc, fs), std::sqrt(0.5), 2e-3) << fc;
    const float c = static_cast<float>(tpt_one_pole_coefficient(500.0, fs));
    float state = 0.0f, y = 0.0f;
    for (int n = 0; n < 20000; ++n) y = tpt_one_pole_step(0.75f, state, c);
    EXPECT_NEAR(y, 0.75f, 1e-6f);
}

}  // namespace
}  // namespace dsp
