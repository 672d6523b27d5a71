/*
 * Checks the value a mod slot yields for each curve, scaler, depth and destination scale. Also
 * checks which source, Scale By and destination combinations a slot accepts. route builds slots by
 * writing every field as a float through set_field, and with builds the source values.
 */
#include "curves/src/mod_routes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "curves/src/param_index.hpp"

namespace curves {
namespace {

ModSlot route(uint32_t source, uint32_t dest, double depth, uint32_t curve = 0,
              uint32_t scale_by = 0, uint32_t scale_curve = 0) {
    ModSlot slot;
    slot.set_field(SLOT_ON, 1.0f);
    slot.set_field(SLOT_SOURCE, static_cast<float>(source));
    slot.set_field(SLOT_DEST, static_cast<float>(dest));
    slot.set_field(SLOT_CURVE, static_cast<float>(curve));
    slot.set_field(SLOT_SCALE_BY, static_cast<float>(scale_by));
    slot.set_field(SLOT_SCALE_CURVE, static_cast<float>(scale_curve));
    slot.set_field(SLOT_DEPTH, static_cast<float>(depth));
    return slot;
}

// other is written first, so when source equals other, the source's value wins. By default
// SRC_CONSTANT reads 1. That is why routes from the constant source see 1, and why the scaled rows
// come out as 1 times the scale.
SourceValues with(uint32_t source, double v, uint32_t other = SRC_CONSTANT, double w = 1.0) {
    SourceValues x{};
    x[other] = w;
    x[source] = v;
    return x;
}

struct ValueCase {
    const char* what;
    ModSlot slot;
    SourceValues x;
    double expected;
};

TEST(ModSlotValue, CurvesScalersDepthsAndScales) {
    const double s = std::sqrt(0.36);
    // The curve index is polarity x 3 + shape: 3 is Bipolar Lin, 6 is Abs Lin and 9 is Unipolar
    // Lin. Exp squares and Log takes the square root, both keeping the sign. Bipolar maps 0..1 to
    // -1..1: 0.25 becomes -0.5, or -0.25 once squared. Unipolar maps -1..1 to 0..1: -0.5 becomes
    // 0.25, and 0.2 becomes 0.6, or 0.36 once squared.
    const ValueCase cases[] = {
        // The main curve: polarity (plain, Bipolar, Abs, Unipolar) then shape (Lin, Exp, Log).
        {"Lin", route(SRC_VELOCITY, DEST_BALANCE, 1.0, 0), with(SRC_VELOCITY, 0.36), 0.36},
        {"Exp", route(SRC_VELOCITY, DEST_BALANCE, 1.0, 1), with(SRC_VELOCITY, 0.6), 0.36},
        {"Log", route(SRC_VELOCITY, DEST_BALANCE, 1.0, 2), with(SRC_VELOCITY, 0.36), s},
        {"Exp keeps the sign", route(SRC_KEY, DEST_BALANCE, 1.0, 1), with(SRC_KEY, -0.6), -0.36},
        {"Log keeps the sign", route(SRC_KEY, DEST_BALANCE, 1.0, 2), with(SRC_KEY, -0.36), -s},
        {"Bipolar", route(SRC_VELOCITY, DEST_BALANCE, 1.0, 3), with(SRC_VELOCITY, 0.25), -0.5},
        {"Bipolar Exp", route(SRC_VELOCITY, DEST_BALANCE, 1.0, 4), with(SRC_VELOCITY, 0.25), -0.25},
        {"Abs", route(SRC_LFO, DEST_BALANCE, 1.0, 6), with(SRC_LFO, -0.7), 0.7},
        {"Abs Log", route(SRC_LFO, DEST_BALANCE, 1.0, 8), with(SRC_LFO, -0.36), s},
        {"Unipolar", route(SRC_LFO, DEST_BALANCE, 1.0, 9), with(SRC_LFO, -0.5), 0.25},
        {"Unipolar Exp", route(SRC_LFO, DEST_BALANCE, 1.0, 10), with(SRC_LFO, 0.2), 0.36},
        {"curve past the table is Lin", route(SRC_VELOCITY, DEST_BALANCE, 1.0, 40),
         with(SRC_VELOCITY, 0.3), 0.3},
        // Depth and the destination's scale: pitches cube the depth and scale by 12.
        {"Depth 0.5 on Pitch", route(SRC_CONSTANT, DEST_PITCH, 0.5), with(SRC_CONSTANT, 1.0), 1.5},
        {"Depth -0.5 on VCO 1 Pitch", route(SRC_CONSTANT, DEST_VCO1_PITCH, -0.5),
         with(SRC_CONSTANT, 1.0), -1.5},
        {"Depth 0.5 on VCO 2 Pitch", route(SRC_CONSTANT, DEST_VCO2_PITCH, 0.5),
         with(SRC_CONSTANT, 1.0), 1.5},
        {"Depth 0.5 on Cutoff", route(SRC_CONSTANT, DEST_CUTOFF, 0.5), with(SRC_CONSTANT, 1.0),
         2.0},
        {"Depth 0.5 on Low Pass", route(SRC_CONSTANT, DEST_LOW_PASS, 0.5), with(SRC_CONSTANT, 1.0),
         2.0},
        {"Depth 0.5 on Pan", route(SRC_CONSTANT, DEST_PAN, 0.5), with(SRC_CONSTANT, 1.0), 0.5},
        // Scale By (None, then source k - 1) and its curve; the factor is held to 0..1.
        {"scaled by Velocity", route(SRC_CONSTANT, DEST_BALANCE, 1.0, 0, 1 + SRC_VELOCITY),
         with(SRC_VELOCITY, 0.4), 0.4},
        {"plain scale of a bipolar source maps -1..1 to 0..1",
         route(SRC_CONSTANT, DEST_BALANCE, 1.0, 0, 1 + SRC_KEY), with(SRC_KEY, -0.5), 0.25},
        {"scale held to 0..1", route(SRC_CONSTANT, DEST_BALANCE, 1.0, 0, 1 + SRC_KEY, 6),
         with(SRC_KEY, -3.0), 1.0},
        {"Bipolar scale", route(SRC_CONSTANT, DEST_BALANCE, 1.0, 0, 1 + SRC_VELOCITY, 3),
         with(SRC_VELOCITY, 0.75), 0.5},
        {"Exp scale", route(SRC_CONSTANT, DEST_BALANCE, 1.0, 0, 1 + SRC_VELOCITY, 1),
         with(SRC_VELOCITY, 0.5), 0.25},
        {"Log scale", route(SRC_CONSTANT, DEST_BALANCE, 1.0, 0, 1 + SRC_VELOCITY, 2),
         with(SRC_VELOCITY, 0.25), 0.5},
        {"Unipolar scale", route(SRC_CONSTANT, DEST_BALANCE, 1.0, 0, 1 + SRC_LFO, 9),
         with(SRC_LFO, 0.0), 0.5},
    };
    // Worked rows: depth 0.5 on Pitch is 0.5^3 x 12 = 1.5, while Pan passes 0.5 unchanged. For the
    // scales, Abs of -3 is 3, held to 1; Exp of 0.5 is 0.25; Log of 0.25 is 0.5; Unipolar of an
    // LFO at 0 is 0.5.
    for (const ValueCase& c : cases) EXPECT_NEAR(c.slot.value(c.x), c.expected, 1e-12) << c.what;
}

// Only Vibrato Speed and Repeat Rate count as engine-wide. A route to either is allowed only from
// the LFO, mod wheel, pitch bend or the constant. A slot on them is valid only if its Scale By is
// None or another of those sources. Every other destination accepts every pair.
TEST(ModRoutes, EngineWideDestinationsTakeOnlyGlobalSources) {
    for (uint32_t dest = 0; dest < DEST_COUNT; ++dest) {
        EXPECT_EQ(is_global_dest(dest), dest == DEST_VIBRATO_SPEED || dest == DEST_REPEAT_RATE)
            << dest;
        for (uint32_t source = 0; source < SOURCE_COUNT; ++source) {
            const bool global_source = source == SRC_LFO || source == SRC_MOD_WHEEL ||
                                       source == SRC_PITCH_BEND || source == SRC_CONSTANT;
            EXPECT_EQ(mod_route_allowed(dest, source), !is_global_dest(dest) || global_source)
                << dest << " " << source;
            // Scale By must be None or global too.
            for (const uint32_t scale_by : {0u, 1u + SRC_VELOCITY, 1u + SRC_MOD_WHEEL}) {
                const ModSlot slot = route(source, dest, 1.0, 0, scale_by);
                const bool scale_ok = scale_by != 1u + SRC_VELOCITY;
                EXPECT_EQ(slot.is_valid(), !is_global_dest(dest) || (global_source && scale_ok))
                    << dest << " " << source << " " << scale_by;
            }
        }
    }
}

}  // namespace
}  // namespace curves
