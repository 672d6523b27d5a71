#pragma once

#include <array>
#include <cstdint>

namespace engine {

inline constexpr uint32_t SOURCE_COUNT = 16;
inline constexpr uint32_t DEST_COUNT = 17;
inline constexpr uint32_t SLOT_COUNT = 8;
inline constexpr uint32_t SLOT_FIELD_COUNT = 7;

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

inline constexpr uint8_t SCALE_BY_NONE = 16;

// Sources that exist once for the whole engine: LFO, Mod Wheel, Pitch Bend, Constant.
inline constexpr uint32_t GLOBAL_SOURCE_MASK = 0x9012;

constexpr bool is_global_source(uint32_t source) {
    return source < SOURCE_COUNT && ((GLOBAL_SOURCE_MASK >> source) & 1u) != 0;
}
// Vibrato Speed and Repeat Rate act on the whole engine, not on one voice.
constexpr bool is_global_dest(uint32_t dest) { return dest > DEST_VCO1_PITCH; }
// An engine-wide destination takes only global sources.
constexpr bool mod_route_allowed(uint32_t dest, uint32_t source) {
    return !is_global_dest(dest) || is_global_source(source);
}

using ModSources = std::array<double, SOURCE_COUNT>;
using DestSums = std::array<double, DEST_COUNT>;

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

    // Stores one of the seven slot fields from its plain parameter value. Audio thread.
    void set_field(uint32_t field, float value);
};

class ModMatrix {
public:
    // Audio thread.
    void set_field(uint32_t slot, uint32_t field, float value) { slots_[slot].set_field(field, value); }
    const ModSlot& slot(uint32_t i) const { return slots_[i]; }

    // Sums for the engine-wide destinations. Audio thread.
    DestSums global_sums(const ModSources& sources) const;
    // Sums for one voice's destinations. Audio thread.
    DestSums voice_sums(const ModSources& sources, bool active) const;
    // Whether envelope settings need this tick's modulation before the envelope runs.
    bool modulates_envelope() const;
    // Bit per source number: the sources voice_sums may read with the current slots. The engine
    // leaves a settled voice alone while these stay the same, so voice_sums must read no other.
    uint32_t voice_source_mask() const;

private:
    std::array<ModSlot, SLOT_COUNT> slots_{};
};

// Per-voice (or engine-wide) smoothing of the destination sums.
class DestSmoother {
public:
    void set_coefficients(double a, double b) {
        a_ = a;
        b_ = b;
    }
    // Jumps to t. Audio thread.
    void start(const DestSums& t);
    // One control tick towards t; returns the smoothed sums. Audio thread.
    const DestSums& update(const DestSums& t);
    const DestSums& output() const { return out_; }

private:
    double a_ = 1.0;
    double b_ = 1.0;
    std::array<double, 3> first_{};
    DestSums out_{};
};

}  // namespace engine
