#pragma once

#include <cstdint>
#include <string_view>

// Parameter indices (id - 1) by name: the engine's intake, the parameter rows (param_rows.hpp)
// and every test use these.
namespace curves {

enum ParamIndex : uint32_t {
    SCALE = 0,
    WAVE = 1,
    SELECT = 2,
    BALANCE = 3,
    VCO2 = 4,
    EFFECT = 5,
    FINE = 6,
    TUNING = 7,
    HIGH_PASS = 8,
    LOW_PASS = 9,
    STOP = 10,
    RESO = 11,
    ENV = 12,
    ATTACK = 13,
    DECAY = 14,
    SUSTAIN = 15,
    LONG = 16,
    VIBRATO_SPEED = 17,
    VIBRATO_DEPTH = 18,
    VIBRATO = 19,
    DELAY_VIBRATO = 20,
    CUTOFF_VIBRATO = 21,
    REPEAT_SPEED = 22,
    REPEAT = 23,
    SYNC = 24,
    GLIDE_TIME = 25,
    PORTAMENTO = 26,
    BENDER = 27,
    GAIN = 28,
    WIDTH = 29,
    MODE = 30,
    LEGATO = 31,
    DETUNE = 32,
    SPREAD = 33,
    PHASE = 34,
    DIST = 35,
    MOD_FIRST = 36,  // eight slots of seven fields: mod_param
    TRIM = 92,
    CHORUS_ON = 93,
    CHORUS_MODE = 94,
    CHORUS_RATE = 95,
    CHORUS_DEPTH = 96,
    CHORUS_MIX = 97,
    CHORUS_HISS = 98,
    CHORUS_DRIFT = 99,
    CHORUS_RIPPLE = 100,
    DELAY_ON = 101,
    DELAY_TIME = 102,
    DELAY_SYNC = 103,
    DELAY_DIVISION = 104,
    DELAY_FEEDBACK = 105,
    DELAY_MIX = 106,
    DELAY_PING_PONG = 107,
    REVERB_ON = 108,
    REVERB_SIZE = 109,
    REVERB_DECAY = 110,
    REVERB_DAMP = 111,
    REVERB_MIX = 112,
    LIMIT = 113,
    REVERB_LOW_CUT = 114,
    DELAY_COLOUR = 115,
    FIX = 116,
};

inline constexpr uint32_t PARAM_INDEX_COUNT = 117;
inline constexpr uint32_t SLOT_COUNT = 8;
inline constexpr uint32_t SLOT_FIELD_COUNT = 7;
static_assert(MOD_FIRST + SLOT_COUNT * SLOT_FIELD_COUNT == TRIM);

// The fields of a modulation slot, in parameter order.
enum SlotField : uint32_t {
    SLOT_ON = 0,
    SLOT_SOURCE = 1,
    SLOT_DEST = 2,
    SLOT_CURVE = 3,
    SLOT_SCALE_BY = 4,
    SLOT_SCALE_CURVE = 5,
    SLOT_DEPTH = 6,
};

// The index of field f of slot s (0-based).
constexpr uint32_t mod_param(uint32_t slot, SlotField field) {
    return MOD_FIRST + SLOT_FIELD_COUNT * slot + field;
}

// The CLAP parameter id of an index.
constexpr uint32_t param_id(uint32_t index) { return index + 1; }

// The slot rows are named "Mod {slot} {field}" with these field names.
inline constexpr std::string_view SLOT_FIELD_NAMES[SLOT_FIELD_COUNT] = {
    "On", "Source", "Dest", "Curve", "Scale By", "Scale Curve", "Depth"};

}  // namespace curves
