#include "engine/src/fir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace engine {
namespace {

// Magnitude in dB of the taps at f cycles per oversampled step.
double response_db(double f) {
    std::complex<double> sum = 0.0;
    for (std::size_t k = 0; k < FIR_TAP_COUNT; ++k)
        sum += static_cast<double>(FIR_TAPS[k]) *
               std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(k));
    return 20.0 * std::log10(std::abs(sum));
}

TEST(FirTaps, SumToOne) {
    double sum = 0.0;
    for (float h : FIR_TAPS) sum += h;
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(FirTaps, FlatPassBand) {
    for (int i = 0; i <= 190; ++i) {
        const double f = 0.001 * i;
        EXPECT_LT(std::abs(response_db(f)), 0.01) << "at " << f;
    }
}

TEST(FirTaps, TransitionBand) {
    struct Case {
        double f, db, tolerance;
    };
    for (const Case& c : {Case{0.2, -0.32, 0.05}, Case{0.22, -6.8, 0.1}})
        EXPECT_NEAR(response_db(c.f), c.db, c.tolerance) << "at " << c.f;
}

TEST(FirTaps, StopBandFromBaseNyquist) {
    for (int i = 0; i <= 1000; ++i) {
        const double f = 0.25 + 0.00025 * i;
        EXPECT_LT(response_db(f), -81.0) << "at " << f;
    }
}

// Feeds a sequence through fir_filter_pair and returns the per-lane outputs, in order.
std::vector<std::array<float, 4>> run_pairs(const std::vector<Lanes>& input, Lanes mask) {
    FirRing ring{};
    std::vector<std::array<float, 4>> out;
    for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
        Lanes a = input[i], b = input[i + 1];
        fir_filter_pair(ring, a, b, mask);
        out.push_back(a.to_array());
        out.push_back(b.to_array());
    }
    return out;
}

TEST(FirFilterPair, ImpulseGivesTheTapsNotARecursion) {
    // A lasting impulse response of the taps (and nothing after them) shows the ring keeps raw
    // frames.
    std::vector<Lanes> input(200, Lanes::zero());
    input[0] = Lanes::of(1.0f, 0.0f, 1.0f, 0.0f);
    input[1] =
        Lanes::of(0.0f, 1.0f, 0.0f, 0.0f);  // odd start in lane 1 checks the pair's second slot
    const Lanes mask = Lanes(_mm_castsi128_ps(_mm_set1_epi32(-1)));
    const auto out = run_pairs(input, mask);
    for (std::size_t n = 0; n < out.size(); ++n) {
        const float expect0 = n < FIR_TAP_COUNT ? FIR_TAPS[n] : 0.0f;
        const float expect1 = n >= 1 && n - 1 < FIR_TAP_COUNT ? FIR_TAPS[n - 1] : 0.0f;
        EXPECT_FLOAT_EQ(out[n][0], expect0) << n;
        EXPECT_FLOAT_EQ(out[n][1], expect1) << n;
        EXPECT_FLOAT_EQ(out[n][2], expect0) << n;
        EXPECT_EQ(out[n][3], 0.0f) << n;
    }
}

TEST(FirFilterPair, MaskedLanesKeepRawValuesButFillTheRing) {
    std::vector<Lanes> input;
    for (int i = 0; i < 300; ++i)
        input.push_back(Lanes::splat(std::sin(0.05f * static_cast<float>(i))));
    const Lanes lane0 = Lanes::of(std::bit_cast<float>(0xFFFFFFFFu), 0.0f, 0.0f, 0.0f);
    const auto out = run_pairs(input, lane0);
    for (std::size_t n = 0; n < out.size(); ++n) EXPECT_EQ(out[n][1], input[n].get(1)) << n;

    // A lane switched on later filters its own history at once, as if it had been on all along.
    FirRing ring{};
    const Lanes all = Lanes(_mm_castsi128_ps(_mm_set1_epi32(-1)));
    for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
        Lanes a = input[i], b = input[i + 1];
        fir_filter_pair(ring, a, b, i < 150 ? lane0 : all);
        if (i >= 150) {
            EXPECT_EQ(a.get(1), a.get(0)) << i;
            EXPECT_EQ(b.get(1), b.get(0)) << i;
        }
    }
}

TEST(FirDecimate, KeepsEverySecondOutput) {
    DecimationRing ring{};
    std::vector<float> out;
    for (int n = 0; n < 100; ++n) {
        const Lanes first = Lanes::splat(n == 0 ? 1.0f : 0.0f);
        out.push_back(fir_decimate(ring, first, Lanes::zero()).get(2));
    }
    // The impulse entered as the older frame of the first pair: output m is tap 2m + 1.
    for (std::size_t m = 0; m < out.size(); ++m) {
        const std::size_t k = 2 * m + 1;
        EXPECT_FLOAT_EQ(out[m], k < FIR_TAP_COUNT ? FIR_TAPS[k] : 0.0f) << m;
    }
}

// Two decimations in one pass must give the very bits of two single calls, wherever the ring's
// write position stands (odd pair counts walk it through every position).
TEST(FirDecimate, TwoInOnePassMatchTwoCalls) {
    DecimationRing single{};
    DecimationRing paired{};
    uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(seed)) * 4.656613e-10f;
    };
    const auto frame = [&] { return Lanes::of(next(), next(), next(), -0.0f); };
    for (int n = 0; n < 3 * static_cast<int>(DecimationRing::LENGTH); ++n) {
        const std::array<Lanes, 2> a{frame(), frame()};
        const std::array<Lanes, 2> b{frame(), frame()};
        const Lanes want_a = fir_decimate(single, a[0], a[1]);
        const Lanes want_b = fir_decimate(single, b[0], b[1]);
        Lanes got_a, got_b;
        fir_decimate_two(paired, a, b, got_a, got_b);
        for (std::size_t lane = 0; lane < 4; ++lane) {
            ASSERT_EQ(std::bit_cast<uint32_t>(got_a.get(lane)),
                      std::bit_cast<uint32_t>(want_a.get(lane)))
                << n;
            ASSERT_EQ(std::bit_cast<uint32_t>(got_b.get(lane)),
                      std::bit_cast<uint32_t>(want_b.get(lane)))
                << n;
        }
    }
}

}  // namespace
}  // namespace engine
