#include "src/src/param_table.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "curves/src/control_curves.hpp"
#include "curves/src/mod_routes.hpp"
#include "curves/src/param_index.hpp"
#include "curves/src/vco2_ratio.hpp"

namespace polymobbet {

using tessiline::model::DisplayFn;
using tessiline::model::ParamKind;
using tessiline::model::ParamScale;
using tessiline::model::ParamSpec;

// ---- display pairs ----
// The numbers a host shows are the engine's own: each pair calls the shared curve, in 64-bit
// floats as the engine does, and narrows the result.

namespace {

// A NaN value still reads "nan", whatever the curve would make of it.
template <double (*F)(double)>
float shown(float x) {
    if (std::isnan(x)) return x;
    return static_cast<float>(F(static_cast<double>(x)));
}

double vibrato_depth_hz(double x) { return curves::VIBRATO_DEPTH_HZ * curves::taper81(x); }
double vibrato_depth_from_hz(double hz) {
    return curves::taper81_inverse(hz / curves::VIBRATO_DEPTH_HZ);
}
double fine_cents(double x) { return curves::FINE_CENTS * x; }
double fine_from_cents(double cents) { return cents / curves::FINE_CENTS; }
double vco2_from_semitones(double st) { return (std::exp2(st / 12.0) - 1.0) / 3.0; }
double repeat_rate_hz(double x) { return curves::free_repeat_rate(x, 0.0); }

}  // namespace

float percent_to_display(float x) { return 100.0f * x; }
float percent_from_display(float y) { return y / 100.0f; }

float cents_to_display(float x) { return shown<fine_cents>(x); }
float cents_from_display(float y) { return shown<fine_from_cents>(y); }

float filter_to_display(float x) { return shown<curves::octave_to_hz>(x); }
float filter_from_display(float y) { return shown<curves::hz_to_octave>(y); }

float attack_to_display(float x) { return shown<curves::attack_seconds>(x); }
float attack_from_display(float y) { return shown<curves::attack_from_seconds>(y); }

float decay_to_display(float x) { return shown<curves::decay_seconds>(x); }
float decay_from_display(float y) { return shown<curves::decay_from_seconds>(y); }

float vibrato_speed_to_display(float x) { return shown<curves::vibrato_rate_hz>(x); }
float vibrato_speed_from_display(float y) { return shown<curves::vibrato_from_rate_hz>(y); }

float gain_to_display(float x) { return shown<curves::gain_to_db>(x); }
float gain_from_display(float y) { return shown<curves::db_to_gain>(y); }

float vco2_to_display(float x) { return shown<curves::vco2_semitones>(x); }
float vco2_from_display(float y) { return shown<vco2_from_semitones>(y); }

float glide_to_display(float x) { return shown<curves::glide_seconds>(x); }
float glide_from_display(float y) { return shown<curves::glide_from_seconds>(y); }

float vibrato_depth_to_display(float x) { return shown<vibrato_depth_hz>(x); }
float vibrato_depth_from_display(float y) { return shown<vibrato_depth_from_hz>(y); }

float repeat_speed_to_display(float x) { return shown<repeat_rate_hz>(x); }
float repeat_speed_from_display(float y) { return shown<curves::repeat_speed_from_rate>(y); }

float reverb_decay_to_display(float x) { return shown<curves::reverb_decay_seconds>(x); }
float reverb_decay_from_display(float y) { return shown<curves::reverb_decay_from_seconds>(y); }

float low_cut_to_display(float x) { return shown<curves::low_cut_hz>(x); }
float low_cut_from_display(float y) { return shown<curves::low_cut_from_hz>(y); }

// ---- the table ----

namespace {

struct DisplayPair {
    DisplayFn to;
    DisplayFn from;
};

constexpr DisplayPair NO_DISPLAY{nullptr, nullptr};
constexpr DisplayPair PERCENT{percent_to_display, percent_from_display};
constexpr DisplayPair CENTS{cents_to_display, cents_from_display};
constexpr DisplayPair FILTER{filter_to_display, filter_from_display};
constexpr DisplayPair ATTACK{attack_to_display, attack_from_display};
constexpr DisplayPair DECAY{decay_to_display, decay_from_display};
constexpr DisplayPair VIBRATO_SPEED{vibrato_speed_to_display, vibrato_speed_from_display};
constexpr DisplayPair GAIN{gain_to_display, gain_from_display};
constexpr DisplayPair VCO2{vco2_to_display, vco2_from_display};
constexpr DisplayPair GLIDE{glide_to_display, glide_from_display};
constexpr DisplayPair VIBRATO_DEPTH{vibrato_depth_to_display, vibrato_depth_from_display};
constexpr DisplayPair REPEAT_SPEED{repeat_speed_to_display, repeat_speed_from_display};
constexpr DisplayPair REVERB_DECAY{reverb_decay_to_display, reverb_decay_from_display};
constexpr DisplayPair LOW_CUT{low_cut_to_display, low_cut_from_display};

constexpr std::string_view SCALE_LABELS[] = {"32'", "16'", "8'", "4'", "2'"};
constexpr std::string_view WAVE_LABELS[] = {"Triangle", "Square", "Sawtooth", "Chorus I",
                                            "Chorus II"};
constexpr std::string_view SELECT_LABELS[] = {"Duet",     "Ring Lo",       "Ring Hi",
                                              "Ring Fix", "Pitched Noise", "White Noise"};
constexpr std::string_view TUNING_LABELS[] = {"Free", "Just", "Equal"};
constexpr std::string_view WIDTH_LABELS[] = {"1", "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                             "9", "10", "11", "12", "13", "14", "15", "16"};
constexpr std::string_view MODE_LABELS[] = {"Poly", "Solo"};
constexpr std::string_view DIST_LABELS[] = {"Lin", "Geo", "Rnd"};
constexpr std::string_view CHORUS_MODE_LABELS[] = {"I", "II"};
constexpr std::string_view DIVISION_LABELS[] = {"1/1",  "1/1.",  "1/1T",  "1/2",  "1/2.",  "1/2T",
                                                "1/4",  "1/4.",  "1/4T",  "1/8",  "1/8.",  "1/8T",
                                                "1/16", "1/16.", "1/16T", "1/32", "1/32.", "1/32T"};

constexpr std::string_view SOURCE_LABELS[] = {
    "Env",         "LFO",        "Velocity",  "Key",     "Mod Wheel",   "Aftertouch",
    "Note Random", "Spread",     "Stack Pos", "Gate",    "Voice Index", "Delay",
    "Pitch Bend",  "Chorus LFO", "S&H",       "Constant"};
constexpr std::string_view DEST_LABELS[] = {
    "Pitch",         "VCO 2 Pitch", "Balance",     "Low Pass",      "High Pass",  "Cutoff",
    "Reso",          "Amp",         "Pan",         "Attack",        "Decay",      "Env Length",
    "Vibrato Depth", "Filter Env",  "VCO 1 Pitch", "Vibrato Speed", "Repeat Rate"};
constexpr std::string_view CURVE_LABELS[] = {
    "Lin", "Exp",     "Log",     "Bipolar",  "Bipolar Exp",  "Bipolar Log",
    "Abs", "Abs Exp", "Abs Log", "Unipolar", "Unipolar Exp", "Unipolar Log"};

constexpr size_t SOURCE_COUNT = std::size(SOURCE_LABELS);
static_assert(SOURCE_COUNT == curves::SOURCE_COUNT &&
              std::size(DEST_LABELS) == curves::DEST_COUNT &&
              std::size(CURVE_LABELS) == curves::CURVE_COUNT);

// "None", then the sources.
constexpr std::array<std::string_view, SOURCE_COUNT + 1> SCALE_BY_LABELS = [] {
    std::array<std::string_view, SOURCE_COUNT + 1> labels{};
    labels[0] = "None";
    for (size_t i = 0; i < SOURCE_COUNT; ++i) labels[i + 1] = SOURCE_LABELS[i];
    return labels;
}();

constexpr ParamSpec continuous(uint32_t id, std::string_view name, float min, float max,
                               float default_value, std::string_view unit, uint8_t decimals,
                               DisplayPair display, ParamScale scale = ParamScale::Linear) {
    return ParamSpec{ParamKind::Continuous, {},  scale, 0.0f,          name, unit, display.to,
                     display.from,          min, max,   default_value, id,   true, decimals};
}

constexpr ParamSpec bipolar(uint32_t id, std::string_view name, float min, float max,
                            float default_value, std::string_view unit, uint8_t decimals,
                            DisplayPair display) {
    return continuous(id, name, min, max, default_value, unit, decimals, display,
                      ParamScale::Bipolar);
}

constexpr ParamSpec stepped(uint32_t id, std::string_view name,
                            std::span<const std::string_view> labels, float default_value,
                            bool automatable = true) {
    return ParamSpec{ParamKind::Stepped,
                     labels,
                     ParamScale::Linear,
                     0.0f,
                     name,
                     {},
                     nullptr,
                     nullptr,
                     0.0f,
                     static_cast<float>(labels.size() - 1),
                     default_value,
                     id,
                     automatable,
                     0};
}

constexpr ParamSpec toggle(uint32_t id, std::string_view name, float default_value,
                           std::span<const std::string_view> labels = {}, bool automatable = true) {
    return ParamSpec{
        ParamKind::Toggle, labels, ParamScale::Linear, 0.0f, name, {}, nullptr, nullptr, 0.0f, 1.0f,
        default_value,     id,     automatable,        0};
}

constexpr bool HIDDEN = false;

// Modulation slots: eight slots of seven fields, ids 37 to 92.
constexpr uint32_t MOD_SLOTS = curves::SLOT_COUNT;
constexpr uint32_t MOD_FIELDS = curves::SLOT_FIELD_COUNT;
constexpr uint32_t MOD_FIRST_ID = curves::param_id(curves::MOD_FIRST);

// Storage for "Mod {slot} {field}".
struct ModNames {
    static constexpr size_t WIDTH = 24;
    std::array<std::array<char, WIDTH>, MOD_SLOTS * MOD_FIELDS> text{};
    std::array<size_t, MOD_SLOTS * MOD_FIELDS> length{};
};

constexpr ModNames MOD_NAMES = [] {
    ModNames names{};
    for (uint32_t slot = 0; slot < MOD_SLOTS; ++slot) {
        for (uint32_t field = 0; field < MOD_FIELDS; ++field) {
            const uint32_t k = slot * MOD_FIELDS + field;
            size_t n = 0;
            for (const char c : std::string_view("Mod ")) names.text[k][n++] = c;
            names.text[k][n++] = static_cast<char>('1' + slot);
            names.text[k][n++] = ' ';
            for (const char c : curves::SLOT_FIELD_NAMES[field]) names.text[k][n++] = c;
            names.length[k] = n;
        }
    }
    return names;
}();

constexpr std::string_view mod_name(uint32_t slot, uint32_t field) {
    const uint32_t k = slot * MOD_FIELDS + field;
    return std::string_view(MOD_NAMES.text[k].data(), MOD_NAMES.length[k]);
}

constexpr void add_mod_slot(std::array<ParamSpec, PARAM_COUNT>& table, uint32_t slot) {
    const bool first = slot == 0;
    const uint32_t id = MOD_FIRST_ID + MOD_FIELDS * slot;
    table[id - 1] = toggle(id, mod_name(slot, 0), first ? 1.0f : 0.0f, {}, HIDDEN);
    table[id] = stepped(id + 1, mod_name(slot, 1), SOURCE_LABELS, first ? 7.0f : 0.0f, HIDDEN);
    table[id + 1] = stepped(id + 2, mod_name(slot, 2), DEST_LABELS, first ? 8.0f : 0.0f, HIDDEN);
    table[id + 2] = stepped(id + 3, mod_name(slot, 3), CURVE_LABELS, 0.0f, HIDDEN);
    table[id + 3] = stepped(id + 4, mod_name(slot, 4), SCALE_BY_LABELS, 0.0f, HIDDEN);
    table[id + 4] = stepped(id + 5, mod_name(slot, 5), CURVE_LABELS, 0.0f, HIDDEN);
    table[id + 5] =
        bipolar(id + 6, mod_name(slot, 6), -1.0f, 1.0f, first ? 1.0f : 0.0f, "%", 0, PERCENT);
}

constexpr std::array<ParamSpec, PARAM_COUNT> make_table() {
    std::array<ParamSpec, PARAM_COUNT> t{};
    t[0] = stepped(1, "Scale", SCALE_LABELS, 2);
    t[1] = stepped(2, "Wave", WAVE_LABELS, 2);
    t[2] = stepped(3, "Select", SELECT_LABELS, 0);
    t[3] = continuous(4, "Balance", 0, 1, 0, "%", 0, PERCENT);
    t[4] = continuous(5, "VCO 2", 0, 1, 0, "st", 2, VCO2);
    t[5] = toggle(6, "Effect", 1);
    t[6] = bipolar(7, "Fine", -1, 1, 0, "ct", 1, CENTS);
    t[7] = stepped(8, "Tuning", TUNING_LABELS, 0);
    t[8] = continuous(9, "High Pass", 0, 10, 0, "Hz", 0, FILTER);
    t[9] = continuous(10, "Low Pass", 0, 10, 10, "Hz", 0, FILTER);
    t[10] = toggle(11, "Stop", 1);
    t[11] = continuous(12, "Reso", 0, 1, 0, "%", 0, PERCENT);
    t[12] = continuous(13, "Env", 0, 1, 0, "%", 0, PERCENT);
    t[13] = continuous(14, "Attack", 0, 1, 0, "s", 3, ATTACK);
    t[14] = continuous(15, "Decay", 0, 1, 1, "s", 3, DECAY);
    t[15] = toggle(16, "Sustain", 0);
    t[16] = toggle(17, "Long", 0);
    t[17] = continuous(18, "Vibrato Speed", 0, 1, 0.5f, "Hz", 2, VIBRATO_SPEED);
    t[18] = continuous(19, "Vibrato Depth", 0, 1, 0.5f, "Hz", 2, VIBRATO_DEPTH);
    t[19] = toggle(20, "Vibrato", 0);
    t[20] = toggle(21, "Delay Vibrato", 0);
    t[21] = toggle(22, "Cutoff Vibrato", 0);
    t[22] = continuous(23, "Repeat Speed", 0, 1, 0.5f, "Hz", 2, REPEAT_SPEED);
    t[23] = toggle(24, "Repeat", 0);
    t[24] = toggle(25, "Sync", 0);
    t[25] = continuous(26, "Glide Time", 0, 1, 0.5f, "s", 3, GLIDE);
    t[26] = toggle(27, "Portamento", 0);
    t[27] = toggle(28, "Bender", 0);
    t[28] = continuous(29, "Gain", 0, 2, 1, "dB", 1, GAIN);
    t[29] = stepped(30, "Width", WIDTH_LABELS, 0);
    t[30] = toggle(31, "Mode", 0, MODE_LABELS);
    t[31] = toggle(32, "Legato", 0);
    t[32] = continuous(33, "Detune", 0, 50, 12, "ct", 1, NO_DISPLAY);
    t[33] = continuous(34, "Spread", 0, 1, 0, "%", 0, PERCENT);
    t[34] = continuous(35, "Phase", 0, 1, 1, "%", 0, PERCENT);
    t[35] = stepped(36, "Dist", DIST_LABELS, 0);

    for (uint32_t slot = 0; slot < MOD_SLOTS; ++slot) add_mod_slot(t, slot);

    t[92] = continuous(93, "Trim", -24, 12, 0, "dB", 1, NO_DISPLAY);
    t[93] = toggle(94, "Chorus On", 0);
    t[94] = toggle(95, "Chorus Mode", 0, CHORUS_MODE_LABELS);
    t[95] = continuous(96, "Chorus Rate", 0.5f, 1.5f, 1, "\u00d7", 2, NO_DISPLAY);
    t[96] = continuous(97, "Chorus Depth", 0, 1, 1, "%", 0, PERCENT);
    t[97] = continuous(98, "Chorus Mix", 0, 1, 0.5f, "%", 0, PERCENT);
    t[98] = continuous(99, "Chorus Hiss", 0, 1, 0, "%", 0, PERCENT);
    t[99] = continuous(100, "Chorus Drift", 0, 1, 0, "%", 0, PERCENT);
    t[100] = continuous(101, "Chorus Ripple", 0, 1, 0, "%", 0, PERCENT);
    t[101] = toggle(102, "Delay On", 0);
    t[102] = continuous(103, "Delay Time", 0.01f, 2, 0.375f, "s", 3, NO_DISPLAY);
    t[103] = toggle(104, "Delay Sync", 0);
    t[104] = stepped(105, "Delay Division", DIVISION_LABELS, 10);
    t[105] = continuous(106, "Delay Feedback", 0, 0.95f, 0.45f, "%", 0, PERCENT);
    t[106] = continuous(107, "Delay Mix", 0, 1, 0.25f, "%", 0, PERCENT);
    t[107] = toggle(108, "Delay Ping-Pong", 1);
    t[108] = toggle(109, "Reverb On", 0);
    t[109] = continuous(110, "Reverb Size", 0, 1, 0.5f, "%", 0, PERCENT);
    t[110] = continuous(111, "Reverb Decay", 0, 1, 0.5693234f, "s", 3, REVERB_DECAY);
    t[111] = continuous(112, "Reverb Damp", 0, 1, 0.4f, "%", 0, PERCENT);
    t[112] = continuous(113, "Reverb Mix", 0, 1, 0.3f, "%", 0, PERCENT);
    t[113] = toggle(114, "Limit", 0);
    t[114] = continuous(115, "Reverb Low Cut", 0, 1, 0.515054f, "Hz", 0, LOW_CUT);
    t[115] = continuous(116, "Delay Colour", -1, 1, 0, "", 2, NO_DISPLAY);
    t[116] = toggle(117, "Fix", 0, {}, HIDDEN);
    return t;
}

// A broken row fails the build, not a session.
constexpr bool table_is_sound(const std::array<ParamSpec, PARAM_COUNT>& table) {
    for (uint32_t row = 0; row < PARAM_COUNT; ++row) {
        const ParamSpec& p = table[row];
        if (p.id != row + 1 || p.name.empty()) return false;
        if (!(p.min <= p.max) || p.default_value < p.min || p.default_value > p.max) return false;
        if (p.kind == ParamKind::Stepped &&
            (p.min != 0.0f || p.max + 1.0f != static_cast<float>(p.labels.size())))
            return false;
        if (p.kind != ParamKind::Continuous &&
            p.default_value != static_cast<float>(static_cast<int>(p.default_value)))
            return false;
        if ((p.to_display == nullptr) != (p.from_display == nullptr)) return false;
    }
    return true;
}

// The shared index list names the rows it numbers.
constexpr bool names_match(const std::array<ParamSpec, PARAM_COUNT>& table) {
    for (const curves::ParamName& p : curves::PARAM_NAMES) {
        if (p.index >= PARAM_COUNT || table[p.index].name != p.name) return false;
    }
    for (uint32_t slot = 0; slot < MOD_SLOTS; ++slot) {
        for (uint32_t field = 0; field < MOD_FIELDS; ++field) {
            const uint32_t index = curves::mod_param(slot, static_cast<curves::SlotField>(field));
            if (table[index].name != mod_name(slot, field)) return false;
        }
    }
    return true;
}

}  // namespace

constinit const std::array<ParamSpec, PARAM_COUNT> PARAM_TABLE = make_table();
static_assert(table_is_sound(make_table()));
static_assert(names_match(make_table()));

std::span<const ParamSpec> param_table() { return PARAM_TABLE; }

}  // namespace polymobbet
