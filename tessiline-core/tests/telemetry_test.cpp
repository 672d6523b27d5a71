#include "tessiline-core/src/telemetry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tessiline::core {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
const MeterStyle STYLE;

TEST(MeterState, LevelsFallAndPeaksHoldThenFall) {
    MeterState m;
    EXPECT_TRUE(m.update(1, {1.0f, 0.0f}, 1000.0, STYLE));
    EXPECT_EQ(m.levels().channels, 1u);
    EXPECT_EQ(m.levels().level[0], 0.0f);
    EXPECT_EQ(m.levels().peak[0], 0.0f);
    EXPECT_EQ(m.levels().level[1], SILENT_DB);

    // 100 ms of silence: 24 dB/s down, the peak held.
    EXPECT_TRUE(m.update(1, {0.0f, 0.0f}, 1100.0, STYLE));
    EXPECT_NEAR(m.levels().level[0], -2.4f, 1e-5f);
    EXPECT_EQ(m.levels().peak[0], 0.0f);

    // Up to the end of the hold (at 2500 ms) the peak stays; 10 ms past it only those count.
    for (double t = 1116.0; t < 2500.0; t += 16.0) m.update(1, {0.5f, 0.0f}, t, STYLE);
    EXPECT_EQ(m.levels().peak[0], 0.0f);
    m.update(1, {0.5f, 0.0f}, 2510.0, STYLE);
    EXPECT_NEAR(m.levels().peak[0], -0.24f, 1e-4f);
    m.update(1, {0.5f, 0.0f}, 2526.0, STYLE);
    EXPECT_NEAR(m.levels().peak[0], -0.24f - 0.384f, 1e-4f);
}

TEST(MeterState, AChangeIsAMoveOfAtLeastAFiftiethOfADecibel) {
    const auto at_db = [](float db) { return std::pow(10.0f, db / 20.0f); };
    MeterState m;
    EXPECT_TRUE(m.update(1, {at_db(-6.0f), 0}, 0.0, STYLE));
    EXPECT_FALSE(m.update(1, {at_db(-5.96f), 0}, 0.0, STYLE));  // 0.04 dB
    EXPECT_TRUE(m.update(1, {at_db(-5.9f), 0}, 0.0, STYLE));    // 0.06 dB more
    // A second channel appearing is a change; the count never drops.
    EXPECT_TRUE(m.update(2, {0.0f, 0.0f}, 0.0, STYLE));
    EXPECT_EQ(m.levels().channels, 2u);
    EXPECT_FALSE(m.update(1, {0.0f, 0.0f}, 0.0, STYLE));
    EXPECT_EQ(m.levels().channels, 2u);
}

TEST(MeterState, QuietLevelsBecomeSilenceAndBadInputIsPassedOver) {
    MeterState m;
    m.update(1, {std::pow(10.0f, -48.5f / 20), 0}, 0.0, STYLE);
    EXPECT_NEAR(m.levels().level[0], -48.5f, 1e-4f);
    m.update(1, {std::pow(10.0f, -49.5f / 20), 0}, 0.0, STYLE);
    EXPECT_NEAR(m.levels().level[0], -48.5f, 1e-4f);  // no time passed: no fall
    m.update(1, {0, 0}, 100.0, STYLE);
    EXPECT_EQ(m.levels().level[0], SILENT_DB);  // -50.9 is below the floor less 1 dB

    MeterState n;
    n.update(1, {1.0f, 0}, 100.0, STYLE);
    n.update(1, {NaN, 0}, 50.0, STYLE);  // a peak that is not a number, a clock run backwards
    EXPECT_EQ(n.levels().level[0], 0.0f);
    EXPECT_EQ(n.levels().peak[0], 0.0f);
    n.update(1, {0, 0}, 150.0, STYLE);
    EXPECT_NEAR(n.levels().level[0], -2.4f, 1e-5f);
    n.reset();
    EXPECT_EQ(n.levels(), MeterLevels{});
}

TEST(ScopeTrigger, FindsTheLastArmedRisingCrossingBeforeTheLimit) {
    std::vector<float> sine(4096);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = std::sin(2.0f * 3.14159265f * static_cast<float>(i) / 100.0f + 0.5f);
    const size_t found = scope_trigger(sine, 1024, 0.01f);
    EXPECT_LE(found, 4096u - 1024u);
    EXPECT_GT(found, 4096u - 1024u - 100u);
    EXPECT_LT(sine[found - 1], 0.0f);
    EXPECT_GE(sine[found], 0.0f);

    // Never below -threshold: nothing arms, so the limit.
    const std::vector<float> positive(2000, 0.5f);
    EXPECT_EQ(scope_trigger(positive, 1024, 0.01f), 2000u - 1024u);
    std::vector<float> shallow(2000, 0.0f);
    for (size_t i = 0; i < shallow.size(); i += 2) shallow[i] = -0.005f;
    EXPECT_EQ(scope_trigger(shallow, 1024, 0.01f), 2000u - 1024u);
    // Short lists and empty windows.
    EXPECT_EQ(scope_trigger(positive, 4000, 0.01f), 0u);
    EXPECT_EQ(scope_trigger({}, 0, 0.01f), 0u);
    const std::vector<float> edge = {-1.0f, 1.0f};
    EXPECT_EQ(scope_trigger(edge, 0, 0.01f), 1u);
}

}  // namespace
}  // namespace tessiline::core
