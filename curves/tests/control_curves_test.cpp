/*
 * Table tests of the control curves: sync-division rows and rates, the 81 taper, the free repeat
 * rate, cutoff octaves and step indices, including NaN, out-of-range and saturating inputs.
 */
#include "curves/src/control_curves.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace curves {
namespace {

struct SyncCase {
    double x;
    double tempo;
    const char* label;
    double hz;
};

class SyncRate : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncRate, RowAndRate) {
    const SyncCase c = GetParam();
    EXPECT_EQ(sync_division_label(c.x).label, c.label);
    EXPECT_NEAR(sync_rate_hz(c.x, c.tempo), c.hz, 1e-12);
}

// Each expected rate is tempo/60 divided by the row's beats. At 120 bpm, 1/4 is one beat, so 2 Hz,
// and 1/8. is 0.75 beat, so 2/0.75 Hz. Knob values below 0 and NaN land on the first row. The 1
// and 1000 bpm rows expect the rates that 48 and 300 bpm would give (0.8/16 and 5 x 12 Hz).
INSTANTIATE_TEST_SUITE_P(
    Table, SyncRate,
    ::testing::Values(SyncCase{0.0, 120.0, "4/1", 0.125}, SyncCase{1.0, 120.0, "1/32T", 24.0},
                      SyncCase{0.45, 120.0, "1/4", 2.0}, SyncCase{0.4999, 120.0, "1/4", 2.0},
                      SyncCase{0.5, 120.0, "1/8.", 2.0 / 0.75 * 1.0},
                      SyncCase{0.25, 90.0, "1/1T", 1.5 / (8.0 / 3.0)},
                      SyncCase{-3.0, 120.0, "4/1", 0.125},
                      SyncCase{std::nan(""), 120.0, "4/1", 0.125}, SyncCase{0.0, 1.0, "4/1", 0.05},
                      SyncCase{1.0, 1000.0, "1/32T", 60.0}));

// The table must run from the longest division to the shortest, with each row strictly shorter
// than the row before it.
TEST(SyncTable, BeatsFallAlongTheRows) {
    for (uint32_t i = 1; i < SYNC_DIVISION_COUNT; ++i) {
        EXPECT_LT(SYNC_DIVISIONS[i].beats, SYNC_DIVISIONS[i - 1].beats) << SYNC_DIVISIONS[i].label;
    }
}

TEST(Taper81, EndsAndMiddle) {
    EXPECT_NEAR(taper81(0.0), 0.0, 1e-9);
    // The curve is (81^x - 1)/80, so 0.5 gives (9 - 1)/80 = 0.1. Values above 1 hold at 1, and NaN
    // gives 0.
    EXPECT_NEAR(taper81(0.5), 0.1, 1e-9);
    EXPECT_EQ(taper81(1.0), 1.0);
    EXPECT_EQ(taper81(3.0), 1.0);
    EXPECT_NEAR(taper81(std::nan("")), 0.0, 1e-9);
    EXPECT_NEAR(taper81(0.3), (std::pow(81.0, 0.3) - 1.0) / 80.0, 1e-9);
}

TEST(FreeRepeatRate, TwoToTwentyFiveHertz) {
    EXPECT_DOUBLE_EQ(free_repeat_rate(0.0, 0.0), 2.0);
    EXPECT_DOUBLE_EQ(free_repeat_rate(1.0, 0.0), 25.0);
    EXPECT_DOUBLE_EQ(free_repeat_rate(1.0, 1.0), 50.0);
}

TEST(CutoffOctaves, Table) {
    EXPECT_DOUBLE_EQ(octave_to_hz(0.0), 20.0);
    // The result is 20 Hz times 2 to the power of the octave, so 10 octaves is 20 x 1024 = 20480
    // Hz. Octaves are held to 0..10, and NaN gives 0.
    EXPECT_DOUBLE_EQ(octave_to_hz(10.0), 20480.0);
    EXPECT_DOUBLE_EQ(octave_to_hz(std::nan("")), 20.0);
    EXPECT_DOUBLE_EQ(clamp_octave(-3.0), 0.0);
    EXPECT_DOUBLE_EQ(clamp_octave(12.0), 10.0);
    EXPECT_DOUBLE_EQ(clamp_octave(std::nan("")), 0.0);
}

struct StepCase {
    double value;
    uint32_t index;
};

class StepIndex : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepIndex, RoundsHalfAwayFromZeroWithNegativesAtZero) {
    EXPECT_EQ(step_index(GetParam().value), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Table, StepIndex,
                         ::testing::Values(StepCase{0.0, 0}, StepCase{0.49, 0}, StepCase{0.5, 1},
                                           StepCase{2.5, 3}, StepCase{-0.7, 0}, StepCase{-3.0, 0},
                                           StepCase{std::nan(""), 0}, StepCase{1e20, 4294967295u},
                                           StepCase{std::numeric_limits<double>::infinity(),
                                                    4294967295u}));

}  // namespace
}  // namespace curves
