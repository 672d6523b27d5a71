#include "engine/src/fx_chain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace engine {
namespace {

using enum curves::ParamIndex;

constexpr double RATE = 48000.0;

struct StoredCase {
    uint32_t index;
    float value;
    double expected;
    double (*read)(const FxParams&);
};

class FxChainStored : public ::testing::TestWithParam<StoredCase> {};

TEST_P(FxChainStored, StoresThePlainValue) {
    const StoredCase c = GetParam();
    FxChain fx(RATE);
    EXPECT_TRUE(fx.set_param(c.index, c.value));
    EXPECT_NEAR(c.read(fx.params()), c.expected, 1e-4);
}

double trim(const FxParams& p) { return p.trim_db; }
double decay(const FxParams& p) { return p.reverb_decay; }
double low_cut(const FxParams& p) { return p.reverb_low_cut; }
double division(const FxParams& p) { return static_cast<double>(p.delay_division); }
double chorus_mode(const FxParams& p) { return p.chorus_mode; }
double limit(const FxParams& p) { return p.limit; }

INSTANTIATE_TEST_SUITE_P(Table, FxChainStored,
                         ::testing::Values(StoredCase{TRIM, -30.0f, -24.0, trim}, StoredCase{TRIM, 20.0f, 12.0, trim},
                                           StoredCase{REVERB_DECAY, 0.5f, 2.0, decay}, StoredCase{REVERB_DECAY, 0.0f, 0.2, decay},
                                           StoredCase{REVERB_DECAY, 1.0f, 10.0, decay}, StoredCase{REVERB_DECAY, 0.25f, 0.2 * std::sqrt(10.0), decay},
                                           StoredCase{REVERB_DECAY, 0.75f, 2.0 * std::sqrt(5.0), decay},
                                           StoredCase{REVERB_LOW_CUT, 0.0f, 20.0, low_cut}, StoredCase{REVERB_LOW_CUT, 1.0f, 1000.0, low_cut},
                                           StoredCase{DELAY_DIVISION, 30.0f, 17.0, division}, StoredCase{DELAY_DIVISION, -2.0f, 0.0, division},
                                           StoredCase{CHORUS_MODE, 0.6f, 1.0, chorus_mode}, StoredCase{LIMIT, 0.5f, 1.0, limit},
                                           StoredCase{LIMIT, 0.49f, 0.0, limit}));

TEST(FxChainParams, TakesOnlyItsIndices) {
    FxChain fx(RATE);
    for (const uint32_t index : {uint32_t{SCALE}, uint32_t{GAIN}, curves::mod_param(7, curves::SLOT_DEPTH),
                                 uint32_t{FIX}, curves::PARAM_INDEX_COUNT}) {
        EXPECT_FALSE(fx.set_param(index, 1.0f)) << index;
    }
    for (uint32_t index = TRIM; index <= DELAY_COLOUR; ++index) {
        EXPECT_TRUE(fx.set_param(index, 0.0f)) << index;
    }
}

TEST(FxChainTrim, ReachesTheNewGainLinearlyIn20Milliseconds) {
    FxChain fx(RATE);
    fx.set_param(TRIM, -6.0f);
    fx.apply_if_dirty();
    const uint32_t length = static_cast<uint32_t>(0.02 * RATE);
    const double target = std::pow(10.0, -6.0 / 20.0);
    double gain = 0.0;
    for (uint32_t i = 0; i < length / 2; ++i) {
        gain = fx.trim().advance();
    }
    EXPECT_NEAR(gain, (1.0 + target) / 2.0, 1e-9);
    for (uint32_t i = length / 2; i < length; ++i) {
        gain = fx.trim().advance();
    }
    EXPECT_EQ(gain, target);
    EXPECT_EQ(fx.trim().advance(), target);
}

TEST(FxChainTrim, ResetJumpsToTheTrim) {
    FxChain fx(RATE);
    fx.set_param(TRIM, 6.0f);
    fx.reset();
    EXPECT_EQ(fx.trim().advance(), std::pow(10.0, 6.0 / 20.0));
}

TEST(FxChainPeak, TakePeakReturnsTheDryPeaksOnce) {
    FxChain fx(RATE);
    const double left[3] = {0.25, -0.5, 0.1};
    const double right[3] = {-0.8, 0.3, 0.0};
    const double mono[3] = {0.0, 0.0, 0.0};
    float out[3][3];
    fx.process(left, right, mono, 3, 2.0, out[0], out[1], out[2]);
    EXPECT_EQ(fx.take_peak(), (std::pair<float, float>{0.5f, 0.8f}));
    EXPECT_EQ(fx.take_peak(), (std::pair<float, float>{0.0f, 0.0f}));
}

TEST(FxChainOutput, MonoIsTheUnpannedMixTimesGain) {
    FxChain fx(RATE);
    const double left[2] = {0.5, 0.0};
    const double right[2] = {0.0, 0.25};
    const double mono[2] = {0.3, -0.2};
    float out_left[2], out_right[2], out_mono[2];
    fx.process(left, right, mono, 2, 0.5, out_left, out_right, out_mono);
    EXPECT_EQ(out_mono[0], 0.15f);
    EXPECT_EQ(out_mono[1], -0.1f);
    EXPECT_EQ(out_left[0], 0.25f);
    EXPECT_EQ(out_right[1], 0.125f);
}

TEST(FxChainOutput, LevelFallsToOneOverEInThreeSecondsAndIgnoresGain) {
    FxChain fx(RATE);
    std::vector<double> zeros(64, 0.0);
    std::vector<float> sink(64);
    const double one[1] = {1.0};
    fx.process(one, zeros.data(), zeros.data(), 1, 0.1, sink.data(), sink.data(), sink.data());
    EXPECT_EQ(fx.output_level(), 1.0);
    const uint32_t frames = static_cast<uint32_t>(3 * RATE);
    for (uint32_t done = 0; done < frames; done += 64) {
        fx.process(zeros.data(), zeros.data(), zeros.data(), 64, 0.1, sink.data(), sink.data(), sink.data());
    }
    EXPECT_NEAR(fx.output_level(), std::exp(-1.0), 1e-6);
}

TEST(FxChainOutput, LevelPassesOverValuesThatAreNotNumbers) {
    FxChain fx(RATE);
    const double bad[2] = {std::numeric_limits<double>::quiet_NaN(), 0.5};
    float sink[2];
    fx.process(bad, bad, bad, 2, 1.0, sink, sink, sink);
    EXPECT_NEAR(fx.output_level(), 0.5, 1e-9);
}

}  // namespace
}  // namespace engine
