/*
 * Holds every parameter's plain description in one compile-time table indexed by ParamIndex,
 * together with the label lists that stepped and toggle rows show. make_rows assigns each row by
 * index and builds the eight modulation slots in a loop, using names from MOD_NAMES. It then sets
 * every stepped row's max from its label count. rows_are_sound checks the finished table inside a
 * static_assert, and display formatting appears here only as a RowDisplay tag.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "curves/src/mod_routes.hpp"
#include "curves/src/param_index.hpp"

// The product's parameter rows, each written once by its named index: what the product's table
// (which adds the display functions) and the engine's tests (which play the defaults) both read.
namespace curves {

// Continuous rows carry a number (a unit, decimals or a display tag); stepped and toggle rows
// carry whole-number values, as rows_are_sound requires.
enum class RowKind : uint8_t { Continuous, Stepped, Toggle };

// The pair of display functions a continuous row's number goes through; the product's table
// holds the functions.
enum class RowDisplay : uint8_t {
    // None is the only tag that leaves a row counted as number-free by rows_are_sound.
    None,
    Percent,
    Cents,
    Filter,
    Attack,
    Decay,
    VibratoSpeed,
    Gain,
    Vco2,
    Glide,
    VibratoDepth,
    RepeatSpeed,
    ReverbDecay,
    LowCut,
};
// Sized from the last enumerator, so a new tag belongs before LowCut, or this line must name the
// new last one.
inline constexpr size_t ROW_DISPLAY_COUNT = static_cast<size_t>(RowDisplay::LowCut) + 1;

// One parameter as plain data. A stepped row's max is its label count less one.
struct ParamRow {
    std::string_view name;
    RowKind kind = RowKind::Continuous;
    // A stepped row's value here is overwritten in make_rows with its label count less one.
    float min = 0.0f;
    float max = 1.0f;
    // Must lie within min..max, and must be a whole number for stepped and toggle rows.
    float default_value = 0.0f;
    std::string_view unit = {};
    // Any nonzero count makes the row a number for rows_are_sound.
    uint8_t decimals = 0;
    RowDisplay display = RowDisplay::None;
    // A toggle may give exactly two labels; a stepped row must give at least one.
    std::span<const std::string_view> labels = {};  // none: a toggle reads "Off"/"On"
    bool bipolar = false;                           // controls draw their arc from the middle
    bool hidden = false;                            // not automatable
};

namespace param_rows_detail {

// Five labels, so Scale's max becomes 4; its default 2 reads "8'".
inline constexpr std::string_view SCALE_LABELS[] = {"32'", "16'", "8'", "4'", "2'"};
inline constexpr std::string_view WAVE_LABELS[] = {"Triangle", "Square", "Sawtooth", "Chorus I",
                                                   "Chorus II"};
inline constexpr std::string_view SELECT_LABELS[] = {"Duet",     "Ring Lo",       "Ring Hi",
                                                     "Ring Fix", "Pitched Noise", "White Noise"};
inline constexpr std::string_view TUNING_LABELS[] = {"Free", "Just", "Equal"};
// Sixteen labels give Width a range of 0..15.
inline constexpr std::string_view WIDTH_LABELS[] = {"1", "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                                    "9", "10", "11", "12", "13", "14", "15", "16"};
inline constexpr std::string_view MODE_LABELS[] = {"Poly", "Solo"};
inline constexpr std::string_view DIST_LABELS[] = {"Lin", "Geo", "Rnd"};
inline constexpr std::string_view CHORUS_MODE_LABELS[] = {"I", "II"};
// Ordered differently from SYNC_DIVISIONS; Delay Division's default 10 reads "1/8.".
inline constexpr std::string_view DIVISION_LABELS[] = {
    "1/1", "1/1.", "1/1T", "1/2",  "1/2.",  "1/2T",  "1/4",  "1/4.",  "1/4T",
    "1/8", "1/8.", "1/8T", "1/16", "1/16.", "1/16T", "1/32", "1/32.", "1/32T"};

// Label i belongs to Source number i, so a stored source step shows under its own name.
inline constexpr std::string_view SOURCE_LABELS[] = {
    "Env",         "LFO",        "Velocity",  "Key",     "Mod Wheel",   "Aftertouch",
    "Note Random", "Spread",     "Stack Pos", "Gate",    "Voice Index", "Delay",
    "Pitch Bend",  "Chorus LFO", "S&H",       "Constant"};
// Label i belongs to Dest number i.
inline constexpr std::string_view DEST_LABELS[] = {
    "Pitch",         "VCO 2 Pitch", "Balance",     "Low Pass",      "High Pass",  "Cutoff",
    "Reso",          "Amp",         "Pan",         "Attack",        "Decay",      "Env Length",
    "Vibrato Depth", "Filter Env",  "VCO 1 Pitch", "Vibrato Speed", "Repeat Rate"};
// Label r is polarity x 3 + shape, the split that set_curve makes: 4 is Bipolar (1) with Exp (1).
inline constexpr std::string_view CURVE_LABELS[] = {
    "Lin", "Exp",     "Log",     "Bipolar",  "Bipolar Exp",  "Bipolar Log",
    "Abs", "Abs Exp", "Abs Log", "Unipolar", "Unipolar Exp", "Unipolar Log"};
// A count changed in mod_routes.hpp without its labels stops the build.
static_assert(std::size(SOURCE_LABELS) == SOURCE_COUNT && std::size(DEST_LABELS) == DEST_COUNT &&
              std::size(CURVE_LABELS) == CURVE_COUNT);

// "None", then the sources.
inline constexpr std::array<std::string_view, SOURCE_COUNT + 1> SCALE_BY_LABELS = [] {
    std::array<std::string_view, SOURCE_COUNT + 1> labels{};
    labels[0] = "None";
    // Label i + 1 is source i, so Scale By step r shows the source r - 1 that set_field stores.
    for (size_t i = 0; i < SOURCE_COUNT; ++i) labels[i + 1] = SOURCE_LABELS[i];
    return labels;
}();

// Storage for "Mod {slot} {field}".
struct ModNames {
    // The longest name, "Mod 8 Scale Curve", has 17 chars; a longer one would write past the array
    // during constant evaluation, which fails the build.
    static constexpr size_t CAPACITY = 24;
    // Names carry no terminating null; length[k] holds each size, with k = slot x 7 + field.
    std::array<std::array<char, CAPACITY>, SLOT_COUNT * SLOT_FIELD_COUNT> text{};
    std::array<size_t, SLOT_COUNT * SLOT_FIELD_COUNT> length{};
};

// Built at compile time, so rows can keep string_views into this static storage.
inline constexpr ModNames MOD_NAMES = [] {
    ModNames names{};
    for (uint32_t slot = 0; slot < SLOT_COUNT; ++slot) {
        for (uint32_t field = 0; field < SLOT_FIELD_COUNT; ++field) {
            const uint32_t k = slot * SLOT_FIELD_COUNT + field;
            size_t n = 0;
            for (const char c : std::string_view("Mod ")) names.text[k][n++] = c;
            // Slots are shown 1-based, and a single digit covers all eight of them.
            names.text[k][n++] = static_cast<char>('1' + slot);
            names.text[k][n++] = ' ';
            for (const char c : SLOT_FIELD_NAMES[field]) names.text[k][n++] = c;
            names.length[k] = n;
        }
    }
    return names;
}();

// The returned view points into MOD_NAMES, so it lives as long as the program.
constexpr std::string_view mod_name(uint32_t slot, uint32_t field) {
    const uint32_t k = slot * SLOT_FIELD_COUNT + field;
    return std::string_view(MOD_NAMES.text[k].data(), MOD_NAMES.length[k]);
}

using enum RowKind;
using enum RowDisplay;

// Any index left unassigned keeps an empty name, which rows_are_sound rejects.
constexpr std::array<ParamRow, PARAM_INDEX_COUNT> make_rows() {
    std::array<ParamRow, PARAM_INDEX_COUNT> r{};
    r[SCALE] = {.name = "Scale", .kind = Stepped, .default_value = 2, .labels = SCALE_LABELS};
    r[WAVE] = {.name = "Wave", .kind = Stepped, .default_value = 2, .labels = WAVE_LABELS};
    r[SELECT] = {.name = "Select", .kind = Stepped, .labels = SELECT_LABELS};
    // Continuous rows that set no min or max take 0..1 from ParamRow.
    r[BALANCE] = {.name = "Balance", .unit = "%", .display = Percent};
    r[VCO2] = {.name = "VCO 2", .unit = "st", .decimals = 2, .display = Vco2};
    // Toggles keep the default max of 1, which rows_are_sound demands.
    r[EFFECT] = {.name = "Effect", .kind = Toggle, .default_value = 1};
    // A min of -1 with the default max of 1 centres Fine on zero, so its arc is drawn from the
    // middle.
    r[FINE] = {
        .name = "Fine", .min = -1, .unit = "ct", .decimals = 1, .display = Cents, .bipolar = true};
    r[TUNING] = {.name = "Tuning", .kind = Stepped, .labels = TUNING_LABELS};
    // A max of 10 matches clamp_octave's 0..10 octaves; Low Pass starts fully open at 10.
    r[HIGH_PASS] = {.name = "High Pass", .max = 10, .unit = "Hz", .display = Filter};
    r[LOW_PASS] = {
        .name = "Low Pass", .max = 10, .default_value = 10, .unit = "Hz", .display = Filter};
    r[STOP] = {.name = "Stop", .kind = Toggle, .default_value = 1};
    r[RESO] = {.name = "Reso", .unit = "%", .display = Percent};
    r[ENV] = {.name = "Env", .unit = "%", .display = Percent};
    r[ATTACK] = {.name = "Attack", .unit = "s", .decimals = 3, .display = Attack};
    // The default 1 is the top of the range, where decay_seconds returns infinity.
    r[DECAY] = {.name = "Decay", .default_value = 1, .unit = "s", .decimals = 3, .display = Decay};
    r[SUSTAIN] = {.name = "Sustain", .kind = Toggle};
    r[LONG] = {.name = "Long", .kind = Toggle};
    r[VIBRATO_SPEED] = {.name = "Vibrato Speed",
                        .default_value = 0.5f,
                        .unit = "Hz",
                        .decimals = 2,
                        .display = VibratoSpeed};
    r[VIBRATO_DEPTH] = {.name = "Vibrato Depth",
                        .default_value = 0.5f,
                        .unit = "Hz",
                        .decimals = 2,
                        .display = VibratoDepth};
    r[VIBRATO] = {.name = "Vibrato", .kind = Toggle};
    r[DELAY_VIBRATO] = {.name = "Delay Vibrato", .kind = Toggle};
    r[CUTOFF_VIBRATO] = {.name = "Cutoff Vibrato", .kind = Toggle};
    r[REPEAT_SPEED] = {.name = "Repeat Speed",
                       .default_value = 0.5f,
                       .unit = "Hz",
                       .decimals = 2,
                       .display = RepeatSpeed};
    r[REPEAT] = {.name = "Repeat", .kind = Toggle};
    r[SYNC] = {.name = "Sync", .kind = Toggle};
    r[GLIDE_TIME] = {
        .name = "Glide Time", .default_value = 0.5f, .unit = "s", .decimals = 3, .display = Glide};
    r[PORTAMENTO] = {.name = "Portamento", .kind = Toggle};
    r[BENDER] = {.name = "Bender", .kind = Toggle};
    r[GAIN] = {
        .name = "Gain", .max = 2, .default_value = 1, .unit = "dB", .decimals = 1, .display = Gain};
    r[WIDTH] = {.name = "Width", .kind = Stepped, .labels = WIDTH_LABELS};
    // A toggle with labels shows them for 0 and 1 in place of Off and On.
    r[MODE] = {.name = "Mode", .kind = Toggle, .labels = MODE_LABELS};
    r[LEGATO] = {.name = "Legato", .kind = Toggle};
    // The unit alone makes Detune a number; it has no display tag.
    r[DETUNE] = {.name = "Detune", .max = 50, .default_value = 12, .unit = "ct", .decimals = 1};
    r[SPREAD] = {.name = "Spread", .unit = "%", .display = Percent};
    r[PHASE] = {.name = "Phase", .default_value = 1, .unit = "%", .display = Percent};
    r[DIST] = {.name = "Dist", .kind = Stepped, .labels = DIST_LABELS};

    // Eight modulation slots; slot 1 routes Spread to Pan at full depth.
    for (uint32_t slot = 0; slot < SLOT_COUNT; ++slot) {
        // Only slot 1 defaults on, routing Spread to Pan at depth 1; the other slots default to
        // zeros.
        const bool first = slot == 0;
        const auto name = [slot](SlotField field) { return mod_name(slot, field); };
        // Every slot field except Depth is hidden, so Depth is the only one that can be automated.
        r[mod_param(slot, SLOT_ON)] = {.name = name(SLOT_ON),
                                       .kind = Toggle,
                                       .default_value = first ? 1.0f : 0.0f,
                                       .hidden = true};
        r[mod_param(slot, SLOT_SOURCE)] = {
            .name = name(SLOT_SOURCE),
            .kind = Stepped,
            .default_value = first ? static_cast<float>(SRC_SPREAD) : 0.0f,
            .labels = SOURCE_LABELS,
            .hidden = true};
        r[mod_param(slot, SLOT_DEST)] = {
            .name = name(SLOT_DEST),
            .kind = Stepped,
            .default_value = first ? static_cast<float>(DEST_PAN) : 0.0f,
            .labels = DEST_LABELS,
            .hidden = true};
        r[mod_param(slot, SLOT_CURVE)] = {
            .name = name(SLOT_CURVE), .kind = Stepped, .labels = CURVE_LABELS, .hidden = true};
        // SCALE_BY_LABELS has 17 entries, so this row runs 0..16 with 0 meaning None.
        r[mod_param(slot, SLOT_SCALE_BY)] = {.name = name(SLOT_SCALE_BY),
                                             .kind = Stepped,
                                             .labels = SCALE_BY_LABELS,
                                             .hidden = true};
        r[mod_param(slot, SLOT_SCALE_CURVE)] = {.name = name(SLOT_SCALE_CURVE),
                                                .kind = Stepped,
                                                .labels = CURVE_LABELS,
                                                .hidden = true};
        // Runs -1..1; ModSlot::value cubes it for the pitch destinations.
        r[mod_param(slot, SLOT_DEPTH)] = {.name = name(SLOT_DEPTH),
                                          .min = -1,
                                          .default_value = first ? 1.0f : 0.0f,
                                          .unit = "%",
                                          .display = Percent,
                                          .bipolar = true};
    }

    r[TRIM] = {.name = "Trim", .min = -24, .max = 12, .unit = "dB", .decimals = 1};
    r[CHORUS_ON] = {.name = "Chorus On", .kind = Toggle};
    r[CHORUS_MODE] = {.name = "Chorus Mode", .kind = Toggle, .labels = CHORUS_MODE_LABELS};
    r[CHORUS_RATE] = {.name = "Chorus Rate",
                      .min = 0.5f,
                      .max = 1.5f,
                      .default_value = 1,
                      .unit = "\u00d7",
                      .decimals = 2};
    r[CHORUS_DEPTH] = {.name = "Chorus Depth", .default_value = 1, .unit = "%", .display = Percent};
    r[CHORUS_MIX] = {.name = "Chorus Mix", .default_value = 0.5f, .unit = "%", .display = Percent};
    r[CHORUS_HISS] = {.name = "Chorus Hiss", .unit = "%", .display = Percent};
    r[CHORUS_DRIFT] = {.name = "Chorus Drift", .unit = "%", .display = Percent};
    r[CHORUS_RIPPLE] = {.name = "Chorus Ripple", .unit = "%", .display = Percent};
    r[DELAY_ON] = {.name = "Delay On", .kind = Toggle};
    r[DELAY_TIME] = {.name = "Delay Time",
                     .min = 0.01f,
                     .max = 2,
                     .default_value = 0.375f,
                     .unit = "s",
                     .decimals = 3};
    r[DELAY_SYNC] = {.name = "Delay Sync", .kind = Toggle};
    r[DELAY_DIVISION] = {
        .name = "Delay Division", .kind = Stepped, .default_value = 10, .labels = DIVISION_LABELS};
    r[DELAY_FEEDBACK] = {.name = "Delay Feedback",
                         .max = 0.95f,
                         .default_value = 0.45f,
                         .unit = "%",
                         .display = Percent};
    r[DELAY_MIX] = {.name = "Delay Mix", .default_value = 0.25f, .unit = "%", .display = Percent};
    r[DELAY_PING_PONG] = {.name = "Delay Ping-Pong", .kind = Toggle, .default_value = 1};
    r[REVERB_ON] = {.name = "Reverb On", .kind = Toggle};
    r[REVERB_SIZE] = {
        .name = "Reverb Size", .default_value = 0.5f, .unit = "%", .display = Percent};
    r[REVERB_DECAY] = {.name = "Reverb Decay",
                       .default_value = 0.5693234f,
                       .unit = "s",
                       .decimals = 3,
                       .display = ReverbDecay};
    r[REVERB_DAMP] = {
        .name = "Reverb Damp", .default_value = 0.4f, .unit = "%", .display = Percent};
    r[REVERB_MIX] = {.name = "Reverb Mix", .default_value = 0.3f, .unit = "%", .display = Percent};
    r[LIMIT] = {.name = "Limit", .kind = Toggle};
    r[REVERB_LOW_CUT] = {
        .name = "Reverb Low Cut", .default_value = 0.515054f, .unit = "Hz", .display = LowCut};
    r[DELAY_COLOUR] = {.name = "Delay Colour", .min = -1, .decimals = 2};
    r[FIX] = {
        .name = "Fix", .kind = Toggle, .hidden = true};  // the editor's High Pass and Low Pass link

    // Runs after every assignment, so stepped rows never set max by hand; toggles keep their max
    // of 1.
    for (ParamRow& row : r) {
        if (row.kind == Stepped) row.max = static_cast<float>(row.labels.size()) - 1.0f;
    }
    return r;
}

// A broken row fails the build, not a session: every index has a name, a default within its
// range, and a kind its other fields agree with (a number has a unit or decimals, a step or a
// toggle shows words).
constexpr bool rows_are_sound(const std::array<ParamRow, PARAM_INDEX_COUNT>& rows) {
    for (const ParamRow& p : rows) {
        // An empty name is how an unassigned index shows up.
        if (p.name.empty()) return false;
        // Written with ! so that a NaN bound also fails.
        if (!(p.min <= p.max) || p.default_value < p.min || p.default_value > p.max) return false;
        // A unit, a decimal count or a display tag each make the row a number.
        const bool number = !p.unit.empty() || p.decimals > 0 || p.display != RowDisplay::None;
        switch (p.kind) {
            case Continuous:
                if (!number || !p.labels.empty()) return false;
                break;
            case Stepped:
                // A stepped row must be number-free, start at 0 and have labels.
                if (number || p.min != 0.0f || p.labels.empty()) return false;
                break;
            case Toggle:
                // A toggle runs 0..1 with either no labels or exactly two.
                if (number || p.min != 0.0f || p.max != 1.0f ||
                    (!p.labels.empty() && p.labels.size() != 2))
                    return false;
                break;
        }
        // Stepped and toggle defaults must be whole numbers: 0.5 on a toggle would fail here.
        if (p.kind != Continuous &&
            p.default_value != static_cast<float>(static_cast<int>(p.default_value)))
            return false;
    }
    return true;
}

}  // namespace param_rows_detail

// Row i is the parameter with index i (id i + 1).
inline constexpr std::array<ParamRow, PARAM_INDEX_COUNT> PARAM_ROWS =
    param_rows_detail::make_rows();
// Evaluated at compile time, so any broken row stops the build.
static_assert(param_rows_detail::rows_are_sound(PARAM_ROWS));

}  // namespace curves
