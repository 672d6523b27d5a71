#include "tessiline-core/src/telemetry.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-core/tests/test_images.hpp"

namespace tessiline::core {
namespace {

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
    n.update(1, {NAN, 0}, 50.0, STYLE);  // a peak that is not a number, a clock run backwards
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

// A canvas over a fresh transparent pixmap at scale 1.
using testing::Canvas;

bool bright(text::Rgba8 c) { return std::max({c.r, c.g, c.b}) > 120; }

// A meter whose segments are 10 pixels high and its columns 20 wide (gap 0.8, 27 segments of
// 2 dB from -48 to +6): which segments of each column are lit, probed at their centres.
std::array<std::set<int>, 2> lit_segments(const MeterLevels& levels) {
    MeterStyle style;
    style.gap = 0.8f;
    const Rect rect{0, 0, 40.8f, 27 * 10 + 26 * 0.8f};
    Canvas c(41, 292);
    draw_meter(c.cr, style, levels, rect, {});
    cairo_surface_flush(c.pixmap.surface());
    std::array<std::set<int>, 2> lit;
    for (int col = 0; col < 2; ++col)
        for (int k = 0; k < 27; ++k) {
            const float top = rect.h - float(k + 1) * 10.0f - float(k) * 0.8f;
            const text::Rgba8 p = c.pixmap.pixel(col * 21 + 10, static_cast<int>(top + 5.0f));
            EXPECT_EQ(p.a, 255) << "every segment is filled, lit or not";
            if (bright(p)) lit[col].insert(k);
        }
    return lit;
}

std::set<int> range(int from, int to) {
    std::set<int> s;
    for (int k = from; k <= to; ++k) s.insert(k);
    return s;
}

TEST(MeterDrawing, SegmentsLightUpToTheLevelAndAtThePeak) {
    struct Case {
        const char* what;
        MeterLevels levels;
        std::set<int> left, right;
    };
    std::set<int> with_peak = range(0, 8);
    with_peak.insert(21);  // -5 dB lies in (-6, -4]
    const Case cases[] = {
        {"silence", {}, {}, {}},
        {"-17 dB: the 16 segments whose bottoms lie below it",
         {2, {-17.0f, SILENT_DB}, {-17.0f, SILENT_DB}},
         range(0, 15),
         {}},
        {"a held peak above the level",
         {2, {-30.0f, 0.5f}, {-5.0f, 0.5f}},
         with_peak,
         range(0, 24)},
        {"a mono source fills both columns",
         {1, {-17.0f, SILENT_DB}, {-17.0f, SILENT_DB}},
         range(0, 15),
         range(0, 15)},
        {"over the top", {2, {20.0f, 20.0f}, {20.0f, 20.0f}}, range(0, 26), range(0, 26)},
    };
    for (const Case& c : cases) {
        const auto lit = lit_segments(c.levels);
        EXPECT_EQ(lit[0], c.left) << c.what;
        EXPECT_EQ(lit[1], c.right) << c.what;
    }
}

TEST(ScopeDrawing, AFlatCentreTraceWithoutSamplesAndATraceThroughThem) {
    ScopeStyle style;
    style.range = 1.0f;
    style.trace_width = 2.0f;
    const Rect rect{0, 0, 100, 40};
    const auto column = [](const Canvas& c, int x) {
        std::vector<int> ys;
        for (int y = 0; y < 40; ++y)
            if (c.pixmap.pixel(x, y).a > 128) ys.push_back(y);
        return ys;
    };
    Canvas empty(100, 40);
    draw_scope(empty.cr, style, {}, rect, {});
    cairo_surface_flush(empty.pixmap.surface());
    EXPECT_EQ(column(empty, 50), (std::vector<int>{19, 20}));

    // A ramp from -1 to 1: high values are drawn high, kept inside the rectangle by the width.
    std::vector<float> ramp(101);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = -1.0f + 2.0f * float(i) / 100.0f;
    ramp[100] = 5.0f;  // clamped to the range
    Canvas traced(100, 40);
    draw_scope(traced.cr, style, ramp, rect, {});
    cairo_surface_flush(traced.pixmap.surface());
    const std::vector<int> left = column(traced, 2), right = column(traced, 97);
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    EXPECT_GT(left.front(), 30);
    EXPECT_LT(right.back(), 10);
    EXPECT_GE(right.front(), 1);

    style.range = -1.0f;
    EXPECT_THROW(draw_scope(traced.cr, style, ramp, rect, {}), base::RuleError);
}

}  // namespace
}  // namespace tessiline::core
