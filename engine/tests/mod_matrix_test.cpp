/*
 * Checks the modulation matrix's parts against hand-worked numbers: how a slot field decodes a
 * plain parameter value, how the destination smoother steps its sums, and how routed sources add
 * into per-voice and engine-wide sums. The matrix tests set slots only through set_field, by way
 * of set_route, and then read voice_sums, global_sums, modulates_envelope and voice_source_mask,
 * so they pin down what callers of those methods rely on.
 */
#include "engine/src/mod_matrix.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

// One row of the decoding table: a field index and a plain value written into a default slot, and
// the whole slot expected afterwards.
struct FieldCase {
    uint32_t field;
    float value;
    ModSlot expected;
};

// Builds the expected slot from a default one plus an edit, so each row names only the fields it
// expects to change. Captureless lambdas convert to this function pointer.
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

// Fractional and out-of-range values are there on purpose. 0.5 turns the slot on, a source of 40
// ends at 15, a dest of 99 ends at 16, and a curve value of 12 leaves every field at its default.
INSTANTIATE_TEST_SUITE_P(
    Table, ModSlotField,
    ::testing::Values(
        FieldCase{0, 0.5f, with([](ModSlot& s) { s.on = 1; })},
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
    // The expected values fit two stages that each move halfway for pitch, and one stage that
    // moves a quarter for pan. After tick two, the first pitch stage is at 0.75 and the second at
    // 0.5, while pan is at 0.4375.
    smoother.update(target);
    EXPECT_DOUBLE_EQ(smoother.output()[DEST_PITCH], 0.25 + (0.75 - 0.25) * 0.5);
    EXPECT_DOUBLE_EQ(smoother.output()[DEST_PAN], 0.25 + 0.75 * 0.25);
}

// Back to 0 every destination ends in exact 0 (here from 1 in under 400 ticks), rather than
// standing on a tiny value (a pan sum that is not 0 moves the pan gains off 1 for good).
TEST(DestSmootherUpdate, EveryDestinationEndsInExactZero) {
    DestSmoother smoother;
    smoother.set_coefficients(0.4, 0.125);
    DestSums start{};
    start.fill(1.0);
    smoother.start(start);
    uint32_t ticks = 0;
    const auto at_zero = [&] {
        for (const double x : smoother.output()) {
            if (x != 0.0) return false;
        }
        return true;
    };
    // Plain geometric decay by 0.875 per tick would take thousands of ticks to underflow to 0.0,
    // so staying under 400 ticks needs exact zeros. The 100,000 cap only stops a failing run from
    // looping forever.
    while (!at_zero() && ticks < 100000) {
        smoother.update(DestSums{});
        ++ticks;
    }
    EXPECT_LT(ticks, 400u);
}

TEST(DestSmootherStart, JumpsBothStages) {
    DestSmoother smoother;
    smoother.set_coefficients(0.5, 0.5);
    DestSums t{};
    t[DEST_PITCH] = 3.0;
    // start has to set both pitch stages: if only the first jumped, the second would move halfway
    // to 1.5 rather than read exactly 3.0.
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

// Writes each field a route needs. A scale_by of 0 means no scaler, and the callers below name a
// scaler as 1 + SRC_..., as field 4 decodes it.
void set_route(ModMatrix& m, uint32_t slot, uint32_t source, uint32_t dest, float depth,
               uint32_t scale_by = 0) {
    m.set_field(slot, curves::SLOT_ON, 1.0f);
    m.set_field(slot, curves::SLOT_SOURCE, static_cast<float>(source));
    m.set_field(slot, curves::SLOT_DEST, static_cast<float>(dest));
    m.set_field(slot, curves::SLOT_SCALE_BY, static_cast<float>(scale_by));
    m.set_field(slot, curves::SLOT_DEPTH, depth);
}

// Gives each source its own value, base plus 0.05 per index, so a sum that read the wrong source
// would come out different.
ModSources sources_of(double base) {
    ModSources x{};
    for (uint32_t i = 0; i < SOURCE_COUNT; ++i) x[i] = base + 0.05 * i;
    x[SRC_CONSTANT] = 1.0;
    return x;
}

TEST(ModMatrixVoiceSums, SlotsAddAndTheEnvelopeDrivesTheAmpUnlessRouted) {
    ModMatrix m;
    set_route(m, 0, SRC_VELOCITY, DEST_CUTOFF, 0.5f);
    set_route(m, 3, SRC_KEY, DEST_CUTOFF, 0.25f);
    set_route(m, 5, SRC_CONSTANT, DEST_VIBRATO_SPEED, 1.0f);  // engine-wide: not a voice sum
    const ModSources x = sources_of(0.2);
    // Slots 0 and 3 both land on Cutoff and add. The Vibrato Speed route is engine-wide, so it
    // reads 0 here even from Constant.
    DestSums sums = m.voice_sums(x, true);
    EXPECT_DOUBLE_EQ(sums[DEST_CUTOFF], 4.0 * (0.5 * x[SRC_VELOCITY] + 0.25 * x[SRC_KEY]));
    EXPECT_EQ(sums[DEST_AMP], x[SRC_ENV]);
    EXPECT_EQ(sums[DEST_VIBRATO_SPEED], 0.0);

    set_route(m, 1, SRC_VELOCITY, DEST_AMP, 0.0f);  // a zero-depth route leaves the default
    EXPECT_EQ(m.voice_sums(x, true)[DEST_AMP], x[SRC_ENV]);
    set_route(m, 1, SRC_VELOCITY, DEST_AMP, 1.0f);
    EXPECT_DOUBLE_EQ(m.voice_sums(x, true)[DEST_AMP], x[SRC_VELOCITY]);
}

TEST(ModMatrixVoiceSums, AnInactiveVoiceFeedsItsAmpRoutesOnlyEnvelopeAndGate) {
    ModMatrix m;
    set_route(m, 0, SRC_CONSTANT, DEST_AMP, 1.0f);
    set_route(m, 1, SRC_CONSTANT, DEST_PAN, 0.5f);
    ModSources x = sources_of(0.1);
    x[SRC_ENV] = 0.0;
    x[SRC_GATE] = 0.0;
    // With Env and Gate at 0 and the voice inactive, a Constant to Amp route gives 0, so a
    // constant cannot keep a quiet voice sounding.
    const DestSums quiet = m.voice_sums(x, false);
    EXPECT_EQ(quiet[DEST_AMP], 0.0);
    EXPECT_EQ(quiet[DEST_PAN], 0.5);  // other destinations still read every source
    EXPECT_EQ(m.voice_sums(x, true)[DEST_AMP], 1.0);
}

TEST(ModMatrixGlobalSums, OnlyGlobalRoutesToEngineWideDestinations) {
    ModMatrix m;
    set_route(m, 0, SRC_MOD_WHEEL, DEST_VIBRATO_SPEED, 0.5f);
    set_route(m, 1, SRC_VELOCITY, DEST_VIBRATO_SPEED, 1.0f);                  // per-voice source
    set_route(m, 2, SRC_CONSTANT, DEST_REPEAT_RATE, 0.3f, 1 + SRC_VELOCITY);  // per-voice scale
    set_route(m, 3, SRC_CONSTANT, DEST_REPEAT_RATE, -0.2f, 1 + SRC_PITCH_BEND);
    set_route(m, 4, SRC_CONSTANT, DEST_PITCH, 1.0f);  // per voice: not here
    ModSources global{};
    global[SRC_MOD_WHEEL] = 0.8;
    global[SRC_PITCH_BEND] = 0.5;
    global[SRC_CONSTANT] = 1.0;
    global[SRC_VELOCITY] = 1.0;  // never set in the global record, and never read
    // Slot 0 gives 0.5 × 0.8 = 0.4. Slots 1 and 2 touch a per-voice source or scaler, add nothing,
    // and report themselves invalid.
    const DestSums sums = m.global_sums(global);
    EXPECT_DOUBLE_EQ(sums[DEST_VIBRATO_SPEED], 0.4);
    EXPECT_NEAR(sums[DEST_REPEAT_RATE], -0.2 * 0.75, 1e-7);  // Pitch Bend is bipolar: (0.5 + 1) / 2
    EXPECT_EQ(sums[DEST_PITCH], 0.0);
    for (const uint32_t slot : {1u, 2u}) EXPECT_FALSE(m.slot(slot).is_valid()) << slot;
}

TEST(ModMatrixEnvelope, OnlyLiveRoutesToTheEnvelopeTimesNeedThePreTickSums) {
    // For each envelope-time destination, a route counts only while it is on and has nonzero
    // depth.
    for (const uint32_t dest :
         {uint32_t{DEST_ATTACK}, uint32_t{DEST_DECAY}, uint32_t{DEST_ENV_LENGTH}}) {
        ModMatrix m;
        EXPECT_FALSE(m.modulates_envelope());
        set_route(m, 2, SRC_VELOCITY, dest, 0.0f);
        EXPECT_FALSE(m.modulates_envelope()) << dest;
        set_route(m, 2, SRC_VELOCITY, dest, -0.4f);
        EXPECT_TRUE(m.modulates_envelope()) << dest;
        m.set_field(2, curves::SLOT_ON, 0.0f);
        EXPECT_FALSE(m.modulates_envelope()) << dest;
    }
    ModMatrix m;
    set_route(m, 0, SRC_VELOCITY, DEST_AMP, 1.0f);
    EXPECT_FALSE(m.modulates_envelope());
}

// The engine leaves settled voices alone while the masked sources stay put, so a source outside
// the mask must never move a sum: every source, as the source and as the scaler, to every
// destination, for active and inactive voices.
TEST(ModMatrixSourceMask, SourcesOutsideTheMaskDoNotMoveTheSums) {
    for (uint32_t dest = 0; dest < DEST_COUNT; ++dest) {
        for (uint32_t source = 0; source < SOURCE_COUNT; ++source) {
            // The scaler is either none or one spread across the sources by (source·7 + 3) mod
            // SOURCE_COUNT. Slot 6 adds a second, offset route with a negative depth, so the mask
            // must cover both routes.
            for (const uint32_t scale_by : {0u, 1u + (source * 7 + 3) % SOURCE_COUNT}) {
                ModMatrix matrix;
                set_route(matrix, 0, source, dest, 0.8f, scale_by);
                set_route(matrix, 6, (source + 5) % SOURCE_COUNT, (dest + 3) % DEST_COUNT, -0.6f);
                const uint32_t mask = matrix.voice_source_mask();
                const ModSources x = sources_of(0.1);
                for (const bool active : {true, false}) {
                    const DestSums expected = matrix.voice_sums(x, active);
                    for (uint32_t i = 0; i < SOURCE_COUNT; ++i) {
                        // Only sources outside the mask move, to -0.9, which sources_of never
                        // gives, and the sums must then match exactly.
                        if ((mask >> i) & 1u) continue;
                        ModSources moved = x;
                        moved[i] = -0.9;
                        ASSERT_EQ(matrix.voice_sums(moved, active), expected)
                            << "source " << i << " route " << source << " to " << dest;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace engine
