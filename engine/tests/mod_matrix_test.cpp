#include "engine/src/mod_matrix.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

struct FieldCase {
    uint32_t field;
    float value;
    ModSlot expected;
};

ModSlot with(void (*edit)(ModSlot&)) {
    ModSlot s;
    edit(s);
    return s;
}

class ModSlotField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ModSlotField, DecodesThePlainValue) {
    const FieldCase& c = GetParam();
    ModSlot slot;
    slot.set_field(c.field, c.value);
    const ModSlot& e = c.expected;
    EXPECT_EQ(slot.on, e.on);
    EXPECT_EQ(slot.source, e.source);
    EXPECT_EQ(slot.dest, e.dest);
    EXPECT_EQ(slot.curve_shape, e.curve_shape);
    EXPECT_EQ(slot.curve_polarity, e.curve_polarity);
    EXPECT_EQ(slot.scale_by, e.scale_by);
    EXPECT_EQ(slot.scale_shape, e.scale_shape);
    EXPECT_EQ(slot.scale_polarity, e.scale_polarity);
    EXPECT_EQ(slot.depth, e.depth);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModSlotField,
    ::testing::Values(FieldCase{0, 0.5f, with([](ModSlot& s) { s.on = 1; })},
                      FieldCase{1, 7.0f, with([](ModSlot& s) { s.source = 7; })},
                      FieldCase{1, 40.0f, with([](ModSlot& s) { s.source = 15; })},
                      FieldCase{2, 99.0f, with([](ModSlot& s) { s.dest = 16; })},
                      FieldCase{3, 8.0f, with([](ModSlot& s) { s.curve_shape = 2, s.curve_polarity = 2; })},
                      FieldCase{3, 12.0f, with([](ModSlot&) {})},
                      FieldCase{4, 0.0f, with([](ModSlot& s) { s.scale_by = SCALE_BY_NONE; })},
                      FieldCase{4, 1.0f, with([](ModSlot& s) { s.scale_by = SRC_ENV; })},
                      FieldCase{4, 16.0f, with([](ModSlot& s) { s.scale_by = SRC_CONSTANT; })},
                      FieldCase{5, 10.0f, with([](ModSlot& s) { s.scale_shape = 1, s.scale_polarity = 3; })},
                      FieldCase{6, -0.25f, with([](ModSlot& s) { s.depth = -0.25; })}));

TEST(DestSmootherUpdate, PitchDestinationsTakeTwoStagesAndAmpIsNotSmoothed) {
    DestSmoother smoother;
    smoother.set_coefficients(0.5, 0.25);
    smoother.start(DestSums{});
    DestSums target{};
    target.fill(1.0);
    const DestSums& out = smoother.update(target);
    // With these coefficients both kinds land on 0.25 after one tick; they part at the second.
    for (uint32_t d = 0; d < DEST_COUNT; ++d) {
        EXPECT_DOUBLE_EQ(out[d], d == DEST_AMP ? 1.0 : 0.25) << d;
    }
    smoother.update(target);
    EXPECT_DOUBLE_EQ(smoother.output()[DEST_PITCH], 0.25 + (0.75 - 0.25) * 0.5);
    EXPECT_DOUBLE_EQ(smoother.output()[DEST_PAN], 0.25 + 0.75 * 0.25);
}

TEST(DestSmootherStart, JumpsBothStages) {
    DestSmoother smoother;
    smoother.set_coefficients(0.5, 0.5);
    DestSums t{};
    t[DEST_PITCH] = 3.0;
    smoother.start(t);
    EXPECT_EQ(smoother.update(t)[DEST_PITCH], 3.0);
}

TEST(ModMatrixDefaults, EnvelopeDrivesTheAmp) {
    ModMatrix matrix;
    ModSources x{};
    x[SRC_ENV] = 0.7;
    const DestSums sums = matrix.voice_sums(x, true);
    EXPECT_EQ(sums[DEST_AMP], 0.7);
    EXPECT_EQ(sums[DEST_PITCH], 0.0);
}


// The engine leaves settled voices alone while the masked sources stay put, so a source outside
// the mask must never move a sum.
TEST(ModMatrixSourceMask, SourcesOutsideTheMaskDoNotMoveTheSums) {
    struct Route {
        float source, dest, scale_by;
    };
    const Route routes[] = {{1, 0, 0}, {7, 8, 0}, {13, 5, 2}, {15, 7, 0}, {14, 2, 10}, {3, 14, 4}, {0, 7, 16}};
    for (const Route& route : routes) {
        ModMatrix matrix;
        matrix.set_field(0, 0, 1.0f);
        matrix.set_field(0, 1, route.source);
        matrix.set_field(0, 2, route.dest);
        matrix.set_field(0, 4, route.scale_by);
        matrix.set_field(0, 6, 0.8f);
        const uint32_t mask = matrix.voice_source_mask();
        ModSources x{};
        for (uint32_t i = 0; i < SOURCE_COUNT; ++i) x[i] = 0.1 * (i + 1);
        for (const bool active : {true, false}) {
            const DestSums expected = matrix.voice_sums(x, active);
            for (uint32_t i = 0; i < SOURCE_COUNT; ++i) {
                if ((mask >> i) & 1u) continue;
                ModSources moved = x;
                moved[i] = -0.9;
                EXPECT_EQ(matrix.voice_sums(moved, active), expected) << "source " << i << " route " << route.source;
            }
        }
    }
}

}  // namespace
}  // namespace engine
