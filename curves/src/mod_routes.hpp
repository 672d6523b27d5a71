#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "curves/src/control_curves.hpp"

// The modulation numbering and routing rules that the engine's matrix, the editor's modulation
// page and table and the random patches share. Pure; any thread.
namespace curves {

inline constexpr uint32_t SOURCE_COUNT = 16;  // a power of two: source numbers are masked
inline constexpr uint32_t DEST_COUNT = 17;
inline constexpr uint32_t CURVE_COUNT = 12;

// Source numbers.
enum Source : uint32_t {
    SRC_ENV = 0,
    SRC_LFO = 1,
    SRC_VELOCITY = 2,
    SRC_KEY = 3,
    SRC_MOD_WHEEL = 4,
    SRC_AFTERTOUCH = 5,
    SRC_NOTE_RANDOM = 6,
    SRC_SPREAD = 7,
    SRC_STACK_POS = 8,
    SRC_GATE = 9,
    SRC_VOICE_INDEX = 10,
    SRC_DELAY = 11,
    SRC_PITCH_BEND = 12,
    SRC_CHORUS_LFO = 13,
    SRC_SAMPLE_HOLD = 14,
    SRC_CONSTANT = 15,
};

// Destination numbers.
enum Dest : uint32_t {
    DEST_PITCH = 0,
    DEST_VCO2_PITCH = 1,
    DEST_BALANCE = 2,
    DEST_LOW_PASS = 3,
    DEST_HIGH_PASS = 4,
    DEST_CUTOFF = 5,
    DEST_RESO = 6,
    DEST_AMP = 7,
    DEST_PAN = 8,
    DEST_ATTACK = 9,
    DEST_DECAY = 10,
    DEST_ENV_LENGTH = 11,
    DEST_VIBRATO_DEPTH = 12,
    DEST_FILTER_ENV = 13,
    DEST_VCO1_PITCH = 14,
    DEST_VIBRATO_SPEED = 15,
    DEST_REPEAT_RATE = 16,
};

// Sources valid for the engine-wide destinations: LFO, Mod Wheel, Pitch Bend, Constant.
inline constexpr uint32_t GLOBAL_SOURCE_MASK = 0x9012;
// Sources that swing -1..1: LFO, Key, Spread, Stack Pos, Pitch Bend, Chorus LFO.
inline constexpr uint32_t BIPOLAR_SOURCE_MASK = 0x318A;
// Destinations whose depth is cubed: Pitch, VCO 2 Pitch, VCO 1 Pitch.
inline constexpr uint32_t PITCH_DEST_MASK = 0x4003;
// The engine's Scale By "None".
inline constexpr uint8_t SCALE_BY_NONE = 16;

// One value per source number, as the matrix reads them.
using SourceValues = std::array<double, SOURCE_COUNT>;

// The sum's scale per destination.
inline constexpr std::array<double, DEST_COUNT> DEST_SCALES = {12, 12, 1, 4, 4, 4,  1, 1, 1,
                                                               1,  1,  1, 1, 1, 12, 1, 1};

inline constexpr bool is_global_source(uint32_t source) {
    return source < SOURCE_COUNT && ((GLOBAL_SOURCE_MASK >> source) & 1u) != 0;
}
inline constexpr bool is_bipolar_source(uint32_t source) {
    return source < SOURCE_COUNT && ((BIPOLAR_SOURCE_MASK >> source) & 1u) != 0;
}
// Whether a destination is engine-wide (Vibrato Speed, Repeat Rate).
inline constexpr bool is_global_dest(uint32_t dest) { return dest > 14; }
// Whether a source may drive a destination: any source for a per-voice one, else a global one.
inline constexpr bool mod_route_allowed(uint32_t dest, uint32_t source) {
    return !is_global_dest(dest) || is_global_source(source);
}

// Curve numbers 0..11 are polarity x 3 + shape.
enum class CurveShape : uint8_t { Lin = 0, Exp = 1, Log = 2 };
enum class CurvePolarity : uint8_t { Plain = 0, Bipolar = 1, Abs = 2, Unipolar = 3 };

// One slot of the matrix as the engine stores it.
struct ModSlot {
    double depth = 0.0;
    uint8_t curve_shape = 0;
    uint8_t curve_polarity = 0;
    uint8_t scale_shape = 0;
    uint8_t scale_polarity = 0;
    uint8_t dest = 0;
    uint8_t scale_by = SCALE_BY_NONE;
    uint8_t source = 0;
    uint8_t on = 0;

    // Stores one of the seven slot fields (SlotField) from its plain parameter value.
    void set_field(uint32_t field, float value);
    // The slot's contribution to its destination's sum: the source through its curve, times the
    // scale factor, the depth (cubed for the pitch destinations) and the destination's scale.
    // Audio thread: inline, as the matrix runs it for every voice at every tick.
    double value(const SourceValues& x) const;
    // True for a per-voice destination; for an engine-wide one only when the source is global
    // and Scale By is None or global.
    bool is_valid() const;
};

namespace mod_routes_detail {

// A source value through a polarity; the plain one leaves it, or maps -1..1 onto 0..1.
inline double polarised(double v, uint8_t polarity, bool plain_to_unit) {
    switch (static_cast<CurvePolarity>(polarity)) {
        case CurvePolarity::Bipolar:
            return 2.0 * v - 1.0;
        case CurvePolarity::Abs:
            return std::fabs(v);
        case CurvePolarity::Unipolar:
            return (v + 1.0) / 2.0;
        default:
            return plain_to_unit ? (v + 1.0) / 2.0 : v;
    }
}

inline double shaped(double v, uint8_t shape) {
    switch (static_cast<CurveShape>(shape)) {
        case CurveShape::Exp:
            return v * std::fabs(v);
        case CurveShape::Log:
            return std::copysign(std::sqrt(std::fabs(v)), v);
        default:
            return v;
    }
}

}  // namespace mod_routes_detail

inline double ModSlot::value(const SourceValues& x) const {
    using mod_routes_detail::polarised;
    using mod_routes_detail::shaped;
    double k = 1.0;
    if (scale_by != SCALE_BY_NONE) {
        // The plain scale curve maps a bipolar source onto 0..1; the factor is held to 0..1, so
        // its shapes need no sign: Exp squares, Log takes the root.
        const uint32_t s = scale_by & (SOURCE_COUNT - 1);
        k = shaped(clamp_unit(polarised(x[s], scale_polarity, is_bipolar_source(s))), scale_shape);
    }
    const double m =
        shaped(polarised(x[source & (SOURCE_COUNT - 1)], curve_polarity, false), curve_shape);
    const uint32_t d = dest < DEST_COUNT ? dest : DEST_COUNT - 1;
    const double depth_used = ((PITCH_DEST_MASK >> d) & 1u) != 0 ? depth * depth * depth : depth;
    return k * m * depth_used * DEST_SCALES[d];
}

}  // namespace curves
