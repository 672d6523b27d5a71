#include "engine/src/fx_chain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/tests/test_rate.hpp"

namespace engine {
namespace {

using enum curves::ParamIndex;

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

INSTANTIATE_TEST_SUITE_P(
    Table, FxChainStored,
    ::testing::Values(StoredCase{TRIM, -30.0f, -24.0, trim}, StoredCase{TRIM, 20.0f, 12.0, trim},
                      StoredCase{REVERB_DECAY, 0.5f, 2.0, decay},
                      StoredCase{REVERB_DECAY, 0.0f, 0.2, decay},
                      StoredCase{REVERB_DECAY, 1.0f, 10.0, decay},
                      StoredCase{REVERB_DECAY, 0.25f, 0.2 * std::sqrt(10.0), decay},
                      StoredCase{REVERB_DECAY, 0.75f, 2.0 * std::sqrt(5.0), decay},
                      StoredCase{REVERB_LOW_CUT, 0.0f, 20.0, low_cut},
                      StoredCase{REVERB_LOW_CUT, 1.0f, 1000.0, low_cut},
                      StoredCase{DELAY_DIVISION, 30.0f, 17.0, division},
                      StoredCase{DELAY_DIVISION, -2.0f, 0.0, division},
                      StoredCase{CHORUS_MODE, 0.6f, 1.0, chorus_mode},
                      StoredCase{LIMIT, 0.5f, 1.0, limit}, StoredCase{LIMIT, 0.49f, 0.0, limit}));

TEST(FxChainParams, TakesOnlyItsIndices) {
    FxChain fx(RATE);
    for (const uint32_t index :
         {uint32_t{SCALE}, uint32_t{GAIN}, curves::mod_param(7, curves::SLOT_DEPTH), uint32_t{FIX},
          curves::PARAM_INDEX_COUNT}) {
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

// With every stage and the limiter off, the mono output is the unpanned mono mix times Gain.
void expect_mono_mix_times_gain(FxChain& fx) {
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

TEST(FxChainOutput, MonoIsTheUnpannedMixTimesGain) {
    FxChain fx(RATE);
    expect_mono_mix_times_gain(fx);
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
        fx.process(zeros.data(), zeros.data(), zeros.data(), 64, 0.1, sink.data(), sink.data(),
                   sink.data());
    }
    EXPECT_NEAR(fx.output_level(), std::exp(-1.0), 1e-6);
    // It ends in exact 0 after 46 time constants (-400 dB), not on the smallest double.
    for (uint32_t done = frames; done < 47 * frames; done += 64) {
        fx.process(zeros.data(), zeros.data(), zeros.data(), 64, 0.1, sink.data(), sink.data(),
                   sink.data());
    }
    EXPECT_EQ(fx.output_level(), 0.0);
}

TEST(FxChainOutput, LevelPassesOverValuesThatAreNotNumbers) {
    FxChain fx(RATE);
    const double bad[2] = {std::numeric_limits<double>::quiet_NaN(), 0.5};
    float sink[2];
    fx.process(bad, bad, bad, 2, 1.0, sink, sink, sink);
    EXPECT_NEAR(fx.output_level(), 0.5, 1e-9);
}

// Chunks of a stereo signal through the chain, as the renderer hands them over.
struct ChainRun {
    std::vector<float> left, right, mono;
};

ChainRun run_chain(FxChain& fx, const std::vector<double>& left, const std::vector<double>& right,
                   double gain) {
    ChainRun out{std::vector<float>(left.size()), std::vector<float>(left.size()),
                 std::vector<float>(left.size())};
    const std::vector<double> mono(left.size(), 0.0);
    for (size_t at = 0; at < left.size(); at += 64) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(64, left.size() - at));
        fx.process(left.data() + at, right.data() + at, mono.data() + at, n, gain,
                   out.left.data() + at, out.right.data() + at, out.mono.data() + at);
    }
    return out;
}

// A chord of five partials, scaled to the given peak.
std::vector<double> chord_signal(double peak, size_t n, double phase = 0.0) {
    std::vector<double> x(n);
    const double hz[] = {130.8, 164.8, 196.0, 261.6, 329.6};
    for (size_t i = 0; i < n; ++i) {
        double v = 0.0;
        for (const double f : hz)
            v += std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / RATE + phase);
        x[i] = v;
    }
    const double m = *std::max_element(
        x.begin(), x.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    for (double& v : x) v *= peak / std::fabs(m);
    return x;
}

float peak_from(const std::vector<float>& x, size_t from) {
    float m = 0.0f;
    for (size_t i = from; i < x.size(); ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}

// The median of the peaks of 10 ms windows from `from` on: where the limited level sits.
float median_peak(const std::vector<float>& x, size_t from) {
    std::vector<float> peaks;
    const size_t w = static_cast<size_t>(0.01 * RATE);
    for (size_t at = from; at + w <= x.size(); at += w) {
        peaks.push_back(peak_from(std::vector<float>(x.begin() + at, x.begin() + at + w), 0));
    }
    std::sort(peaks.begin(), peaks.end());
    return peaks[peaks.size() / 2];
}

TEST(FxChainLimiter, AnOverdrivenChordNeverPassesOneAndSettlesAtTheCeiling) {
    FxChain fx(RATE);
    fx.set_param(LIMIT, 1.0f);
    fx.reset();  // as activation does: the limiter starts faded in
    const size_t n = static_cast<size_t>(RATE);
    const double over = std::pow(10.0, 24.0 / 20.0);  // 24 dB above full scale
    const ChainRun out = run_chain(fx, chord_signal(over, n), chord_signal(over, n, 0.3), 1.0);
    EXPECT_LE(peak_from(out.left, 0), 1.0f);
    EXPECT_LE(peak_from(out.right, 0), 1.0f);
    // The gain follows the chord's beating peaks with a 2 ms attack and a 100 ms release: the
    // peaks sit at the ceiling, and what the attack misses is clipped at 1.
    EXPECT_NEAR(median_peak(out.left, n / 2), dsp::fx::Limiter::CEILING, 0.05);
    // With the limiter in the path the mono output is the mean of the two sides.
    for (size_t i = 0; i < n; i += 97)
        ASSERT_EQ(out.mono[i], (out.left[i] + out.right[i]) * 0.5f) << i;
}

// The order shows in one render: Trim comes before the peak pair (the dry mix), the output
// level is taken after the effect stages but before Gain, and the limiter follows Gain.
TEST(FxChainOrder, TrimPeakEffectsLevelGainThenLimiter) {
    FxChain fx(RATE);
    fx.set_param(LIMIT, 1.0f);
    fx.reset();
    const size_t n = static_cast<size_t>(RATE / 2);
    std::vector<double> left(n), right(n);
    for (size_t i = 0; i < n; ++i) {
        left[i] = 0.6 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / RATE);
        right[i] = 0.5 * left[i];
    }
    // The renderer applies Trim per sample as it mixes; here the mix is already trimmed.
    const ChainRun out = run_chain(fx, left, right, 4.0);
    const auto [peak_left, peak_right] = fx.take_peak();
    EXPECT_NEAR(peak_left, 0.6f, 1e-6);
    EXPECT_NEAR(peak_right, 0.3f, 1e-6);
    EXPECT_GT(fx.output_level(), 0.55);  // before Gain: not 2.4
    EXPECT_LE(fx.output_level(), 0.6);
    EXPECT_NEAR(peak_from(out.left, n / 2), dsp::fx::Limiter::CEILING,
                1e-3);  // after Gain: limited
}

TEST(FxChainLimiter, OffAndFadedItCostsTheMonoMixNothing) {
    FxChain fx(RATE);
    fx.set_param(LIMIT, 1.0f);
    fx.reset();
    fx.set_param(LIMIT, 0.0f);
    fx.apply_if_dirty();
    const size_t n = 9600;  // 200 ms: the 10 ms fade reaches its snap to 0
    run_chain(fx, chord_signal(0.5, n), chord_signal(0.5, n), 1.0);
    EXPECT_FALSE(fx.limiter().running());
    expect_mono_mix_times_gain(fx);
}

TEST(FxChainChorusDepth, AnAudibleChorusGlidesToANewDepthOverFiftyMilliseconds) {
    FxChain fx(RATE);
    fx.set_param(CHORUS_DEPTH, 0.2f);
    fx.apply_if_dirty();
    EXPECT_DOUBLE_EQ(fx.chorus_depth(), double(0.2f));  // silent: at once
    fx.set_param(CHORUS_ON, 1.0f);
    fx.set_param(CHORUS_DEPTH, 1.0f);
    fx.apply_if_dirty();
    const uint32_t chunks = static_cast<uint32_t>(0.05 * RATE / 64.0);
    std::vector<double> zeros(64, 0.0);
    std::vector<float> sink(64);
    for (uint32_t c = 0; c < chunks; ++c) {
        fx.process(zeros.data(), zeros.data(), zeros.data(), 64, 1.0, sink.data(), sink.data(),
                   sink.data());
    }
    const double expected = 1.0 - 0.8 * std::pow(std::exp(-1.0 / (RATE / 64.0 * 0.05)), chunks);
    EXPECT_NEAR(fx.chorus_depth(), expected, 1e-8);
}

// Prefault while the rings hold sound changes nothing that follows: it maps pages without
// writing into them.
TEST(FxChainPrefault, LeavesEveryStageAsItWas) {
    FxChain touched(RATE), plain(RATE);
    for (FxChain* fx : {&touched, &plain}) {
        for (const uint32_t on : {CHORUS_ON, DELAY_ON, REVERB_ON, LIMIT}) fx->set_param(on, 1.0f);
        fx->reset();
    }
    const size_t n = static_cast<size_t>(RATE / 2);  // past the delay's 0.375 s
    const std::vector<double> left = chord_signal(0.5, n), right = chord_signal(0.5, n, 0.3);
    run_chain(touched, left, right, 1.0);
    run_chain(plain, left, right, 1.0);
    touched.prefault();
    const ChainRun after = run_chain(touched, left, right, 1.0);
    const ChainRun expected = run_chain(plain, left, right, 1.0);
    EXPECT_EQ(after.left, expected.left);
    EXPECT_EQ(after.right, expected.right);
}

}  // namespace
}  // namespace engine
