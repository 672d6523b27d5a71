/*
 * Checks the product's parameter table as a host and a user see it: ids, kinds, labels, defaults,
 * names, the text each row writes and reads, and the pairs that map plain values to displayed
 * numbers and back. Every test walks param_table() or looks rows up through by_id, so a row's
 * 1-based id and its position always agree. The tables of cases (TEXT_CASES, PARSE_CASES,
 * TYPED_CASES) are plain data, each read by the one test after it. Expected typed values come from
 * the rows' own from_display where possible, so those cases pin unit handling rather than curve
 * numbers. Only the count test writes 117; the others read PARAM_COUNT or the table size.
 */
#include "src/src/param_table.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/tests/product_defaults.hpp"

namespace polymobbet {
namespace {

using tessiline::model::DisplayFn;
using tessiline::model::ParamKind;
using tessiline::model::ParamScale;
using tessiline::model::ParamSpec;

using enum curves::ParamIndex;

// Ids run from 1 in row order, which the first test checks, so id 1 reads row 0 and id 117 reads
// row 116.
const ParamSpec& by_id(uint32_t id) { return param_table()[id - 1]; }

// A displayed number back to a row's plain value, as the row's parser maps it.
float from_display(uint32_t index, float shown) { return PARAM_TABLE[index].from_display(shown); }

// The product's 117 parameters, the one place the count is written: every other test takes it from
// the table. Ids run 1 to the count in row order, as the id map needs; every row maps plainly or
// from the middle.
// A stepped row or a toggle names each of its values with a word that reads back as that value;
// a continuous row shows a number with its unit.
TEST(ParamTable, IdsAndKindsAsAHostSeesThem) {
    const auto table = param_table();
    // The literal count is written only here; the next line ties PARAM_COUNT to it.
    ASSERT_EQ(table.size(), 117u);
    ASSERT_EQ(table.size(), PARAM_COUNT);
    // param_table() views the same storage as PARAM_TABLE, so a ParamIndex lookup and an id lookup
    // land on the same row.
    EXPECT_EQ(table.data(), PARAM_TABLE.data());
    for (uint32_t i = 0; i < table.size(); ++i) {
        const ParamSpec& p = table[i];
        EXPECT_EQ(p.id, i + 1);
        EXPECT_EQ(p.centre, 0.0f) << p.name;
        EXPECT_TRUE(p.scale == ParamScale::Linear || p.scale == ParamScale::Bipolar) << p.name;
        if (p.kind == ParamKind::Continuous) {
            EXPECT_EQ(p.label_count(), 0u) << p.name;
            // A continuous row's default must end in its unit and hold a digit, or "inf" for texts
            // such as "inf s".
            const std::string text = p.format(p.default_value);
            EXPECT_TRUE(text.ends_with(p.unit)) << p.name << " \"" << text << "\"";
            EXPECT_TRUE(text.find_first_of("0123456789") != std::string::npos ||
                        text.find("inf") != std::string::npos)
                << p.name << " \"" << text << "\"";
            continue;
        }
        // Stepped and toggle rows run from 0 to max in whole steps, so they have max + 1 labels;
        // for example row 30 shows "1" to "16" for steps 0 to 15.
        EXPECT_EQ(p.label_count(), static_cast<uint32_t>(p.max) + 1) << p.name;
        std::set<std::string> words;
        for (uint32_t step = 0; step < p.label_count(); ++step) {
            const std::string text = p.format(static_cast<float>(step));
            EXPECT_EQ(text, p.label(step)) << p.name;
            EXPECT_EQ(p.parse(text), std::optional<float>(static_cast<float>(step))) << p.name;
            words.insert(text);
        }
        // If two steps shared a word, the set would be smaller than the label count, and parsing
        // that word could give back only one of the steps.
        EXPECT_EQ(words.size(), p.label_count()) << p.name;
    }
}

// The engine's tests play the product's defaults from the parameter rows: the table keeps them.
TEST(ParamTable, EngineTestsPlayTheseDefaults) {
    // PRODUCT_DEFAULTS is matched to the rows by position, so a reordered row shows up here as
    // well.
    ASSERT_EQ(engine::PRODUCT_DEFAULTS.size(), PARAM_COUNT);
    for (uint32_t i = 0; i < PARAM_COUNT; ++i)
        EXPECT_EQ(engine::PRODUCT_DEFAULTS[i], param_table()[i].default_value)
            << param_table()[i].name;
}

TEST(ParamTable, HiddenAndBipolarRows) {
    std::set<uint32_t> hidden, bipolar;
    for (const ParamSpec& p : param_table()) {
        if (!p.automatable) hidden.insert(p.id);
        if (p.scale == ParamScale::Bipolar) bipolar.insert(p.id);
    }
    std::set<uint32_t> want_hidden{117}, want_bipolar{7};
    // Eight mod slots of seven rows each follow id 36. Slot 0 covers ids 37 to 43: 37 to 42 are
    // hidden and 43 is bipolar. Slot 7 covers 86 to 92, with 92 bipolar.
    for (uint32_t slot = 0; slot < 8; ++slot) {
        for (uint32_t f = 1; f <= 6; ++f) want_hidden.insert(36 + 7 * slot + f);
        want_bipolar.insert(36 + 7 * slot + 7);
    }
    EXPECT_EQ(hidden, want_hidden);
    EXPECT_EQ(bipolar, want_bipolar);
}

TEST(ParamTable, NamesAreUniqueAndModSlotNamesAreStored) {
    std::set<std::string> names;
    for (const ParamSpec& p : param_table()) names.insert(std::string(p.name));
    EXPECT_EQ(names.size(), PARAM_COUNT);

    // The sampled names cover both ends of the table and of the mod slot block: id 37 is the first
    // slot row and id 92 the last.
    const std::pair<uint32_t, const char*> cases[] = {
        {1, "Scale"},           {36, "Dist"},        {37, "Mod 1 On"},
        {41, "Mod 1 Scale By"}, {54, "Mod 3 Curve"}, {91, "Mod 8 Scale Curve"},
        {92, "Mod 8 Depth"},    {93, "Trim"},        {108, "Delay Ping-Pong"},
        {117, "Fix"},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(by_id(id).name, name) << id;
}

TEST(ParamTable, DefaultsLieInRangeAndNeedNoRounding) {
    const auto table = param_table();
    const std::vector<float> defaults = tessiline::model::default_values(table);
    ASSERT_EQ(defaults.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const ParamSpec& p = table[i];
        EXPECT_LE(p.min, p.default_value) << p.name;
        EXPECT_LE(p.default_value, p.max) << p.name;
        // Bit patterns are compared because a float == would accept -0.0 for 0.0; the defaults
        // must come back exactly as stored.
        EXPECT_EQ(std::bit_cast<uint32_t>(defaults[i]), std::bit_cast<uint32_t>(p.default_value))
            << p.name;
        if (p.kind == ParamKind::Stepped) {
            // Stepped rows start at 0, so the label count alone sets their range.
            EXPECT_EQ(p.min, 0.0f) << p.name;
            EXPECT_EQ(p.max + 1.0f, static_cast<float>(p.label_count())) << p.name;
        }
    }
}

// A row id, a plain value and the exact text format must give for it.
struct TextCase {
    uint32_t id;
    float value;
    const char* text;
};

// Numbers follow each row's display curve. For example, row 10 shows 20 Hz × 2^value, so 5 gives
// 640 Hz and 10 gives 20480 Hz; row 29 at 0 gives "-inf dB".
const TextCase TEXT_CASES[] = {
    {1, 2, "8'"},
    {2, 3, "Chorus I"},
    {3, 4, "Pitched Noise"},
    {4, 0.5f, "50 %"},
    {5, 0, "0.00 st"},
    {5, 0.5f, "15.86 st"},
    {5, 1, "24.00 st"},
    {6, 0, "Off"},
    {6, 1, "On"},
    {7, -1, "-50.0 ct"},
    {7, 1, "50.0 ct"},
    {8, 1, "Just"},
    {9, 0, "20 Hz"},
    {10, 5, "640 Hz"},
    {10, 10, "20480 Hz"},
    {14, 0, "0.002 s"},
    {14, 0.5f, "0.045 s"},
    {14, 1, "1.000 s"},
    {15, 0, "0.150 s"},
    {15, 0.5f, "1.200 s"},
    {15, 1, "inf s"},
    {18, 0, "2.00 Hz"},
    {18, 1, "15.00 Hz"},
    {19, 0.5f, "2.70 Hz"},
    {19, 1, "27.00 Hz"},
    {23, 0.5f, "7.07 Hz"},
    {23, 1, "25.00 Hz"},
    {26, 0.5f, "0.200 s"},
    {26, 1, "2.000 s"},
    {29, 0, "-inf dB"},
    {29, 1, "0.0 dB"},
    {29, 2, "6.0 dB"},
    {30, 0, "1"},
    {30, 15, "16"},
    {31, 0, "Poly"},
    {31, 1, "Solo"},
    {33, 12, "12.0 ct"},
    {36, 2, "Rnd"},
    {37, 1, "On"},
    {38, 7, "Spread"},
    {38, 15, "Constant"},
    {39, 8, "Pan"},
    {39, 16, "Repeat Rate"},
    {40, 11, "Unipolar Log"},
    {41, 0, "None"},
    {41, 1, "Env"},
    {41, 16, "Constant"},
    {42, 4, "Bipolar Exp"},
    {43, -1, "-100 %"},
    {92, 0.5f, "50 %"},
    {93, -24, "-24.0 dB"},
    {95, 0, "I"},
    {95, 1, "II"},
    {96, 1, "1.00 \u00d7"},
    {103, 0.375f, "0.375 s"},
    {105, 0, "1/1"},
    {105, 10, "1/8."},
    {105, 17, "1/32T"},
    {106, 0.95f, "95 %"},
    {111, 0, "0.200 s"},
    {111, 0.5f, "2.000 s"},
    {111, 0.5693234f, "2.500 s"},
    {111, 1, "10.000 s"},
    {115, 0, "20 Hz"},
    {115, 0.515054f, "150 Hz"},
    {115, 1, "1000 Hz"},
    {116, -1, "-1.00"},
    {116, 0, "0.00"},
    {117, 1, "On"},
};

TEST(ParamTable, ValueTexts) {
    for (const auto& c : TEXT_CASES)
        EXPECT_EQ(by_id(c.id).format(c.value), c.text) << "id " << c.id;
}

// format → parse → format keeps the text at every row's min, default and max.
TEST(ParamTable, TextRoundTripsAtMinDefaultAndMax) {
    for (const ParamSpec& p : param_table()) {
        for (const float v : {p.min, p.default_value, p.max}) {
            const std::string text = p.format(v);
            const std::optional<float> back = p.parse(text);
            ASSERT_TRUE(back.has_value()) << p.name << " \"" << text << "\"";
            EXPECT_EQ(p.format(*back), text) << p.name;
        }
    }
}

// A missing value means the text must be refused; a tolerance of 0 asks for the exact float.
struct ParseCase {
    uint32_t id;
    const char* text;
    std::optional<float> value;
    float tolerance;
};

// Labels win over numbers on stepped rows, and continuous texts beyond a row's ends clamp. For
// example, "1 kHz" on row 10 gives log2(1000 / 20) ≈ 5.643856, and "6.0206" dB on row 29 gives
// about 2.
const ParseCase PARSE_CASES[] = {
    {4, "75", 0.75f, 0},
    {10, "1 kHz", 5.643856f, 1e-6f},  // log2(1000 / 20)
    {10, "20480", 10.0f, 1e-6f},
    {31, "Solo", 1.0f, 0},
    {31, "off", std::nullopt, 0},
    {105, "1/16T", 14.0f, 0},
    {105, "1/8", 9.0f, 0},  // the label, not the number 1
    {2, "3", 3.0f, 0},
    {30, "1", 0.0f, 0},  // label "1" is stack size 1 (index 0)
    {38, "mod wheel", 4.0f, 0},
    {7, "-50 ct", -1.0f, 0},
    {29, "-inf dB", 0.0f, 0},
    {29, "6.0206", 2.0f, 1e-4f},
    {15, "inf s", 1.0f, 0},
    {15, "1.2", 0.5f, 1e-6f},
    {14, "-inf", std::nullopt, 0},
    {14, "inf", std::nullopt, 0},
    {5, "24 st", 1.0f, 1e-6f},
    {18, "15 Hz", 1.0f, 1e-6f},
    {19, "2.7 Hz", 0.5f, 1e-6f},
    {23, "25", 1.0f, 1e-6f},
    {26, "0.2 s", 0.5f, 1e-6f},
    {26, "0", 0.0f, 1e-6f},
    {111, "2.5 s", 0.5693234f, 1e-6f},
    {111, "inf", 1.0f, 0},   // limited to 10 s
    {111, "0.01", 0.0f, 0},  // limited to 0.2 s
    {115, "150 Hz", 0.515054f, 1e-6f},
    {115, "5000", 1.0f, 0},
    {115, "-inf", 0.0f, 0},
    {96, "1.25 \u00d7", 1.25f, 0},
    {103, "3", 2.0f, 0},
    {116, "-0.5", -0.5f, 0},
    {116, "inf", std::nullopt, 0},  // no display functions: no infinity rule
};

TEST(ParamTable, ParseTexts) {
    for (const auto& c : PARSE_CASES) {
        const std::optional<float> got = by_id(c.id).parse(c.text);
        // ASSERT stops the case on a mismatch, so the value is dereferenced below only when both
        // sides hold one.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << "id " << c.id << " \"" << c.text << "\"";
        if (got) {
            EXPECT_NEAR(*got, *c.value, c.tolerance) << "id " << c.id << " \"" << c.text << "\"";
        }
    }
}

// What a user types into a host's value field. Each row's unit is read with or without a space
// and in any ASCII case, Hz rows also take "k"/"kHz" and s rows "ms"; any other text after the
// number is refused instead of being dropped.
struct TypedCase {
    uint32_t id;
    const char* text;
    std::optional<float> value;
};

// A named empty optional, so refused entries read plainly in the table below.
const std::optional<float> REFUSED = std::nullopt;

// Each group tries the unit with and without a space and in other cases, then the near misses that
// must fail: other units, a doubled unit, or words after the number.
const TypedCase TYPED_CASES[] = {
    // %
    {4, "50 %", 0.5f},
    {4, "50%", 0.5f},
    {4, "50 pct", REFUSED},
    // st
    {5, "12 st", from_display(VCO2, 12)},
    {5, "12ST", from_display(VCO2, 12)},
    {5, "12 semitones", REFUSED},
    // ct
    {7, "-25 ct", -0.5f},
    {7, "-25Ct", -0.5f},
    {7, "-25 cents", REFUSED},
    {33, "20 CT", 20.0f},
    // Hz and its scaled forms
    {10, "1000 Hz", from_display(LOW_PASS, 1000)},
    {10, "1000hz", from_display(LOW_PASS, 1000)},
    {10, "1 kHz", from_display(LOW_PASS, 1000)},
    {10, "1kHz", from_display(LOW_PASS, 1000)},
    {10, "1 KHZ", from_display(LOW_PASS, 1000)},
    {10, "1k", from_display(LOW_PASS, 1000)},
    {10, "1 K", from_display(LOW_PASS, 1000)},
    {10, ".5 khz", from_display(LOW_PASS, 500)},
    {10, "1 MHz", REFUSED},
    {10, "1 kHz Hz", REFUSED},
    {10, "1 k Hz", REFUSED},
    {10, "1 ms", REFUSED},
    {18, "0.004 kHz", from_display(VIBRATO_SPEED, 4)},
    {115, "0.15 kHz", from_display(REVERB_LOW_CUT, 150)},
    // s and ms
    {14, "0.02 s", from_display(ATTACK, 0.02f)},
    {14, "20 ms", from_display(ATTACK, 0.02f)},
    {14, "20ms", from_display(ATTACK, 0.02f)},
    {14, "20 MS", from_display(ATTACK, 0.02f)},
    {14, "20 msec", REFUSED},
    {14, "1 k", REFUSED},
    {14, "0.02 kHz", REFUSED},
    {15, "INF S", 1.0f},
    {103, "375 ms", 0.375f},
    {103, "0.375S", 0.375f},
    {111, "2500 ms", 0.5693234f},
    // dB
    {29, "-6 dB", from_display(GAIN, -6)},
    {29, "-inf DB", 0.0f},
    {93, "-6db", -6.0f},
    {93, "6 volts", REFUSED},
    {93, "-6 dB!", REFUSED},
    // ×, which has no ASCII case
    {96, "1.25\u00d7", 1.25f},
    {96, "1.25 x", REFUSED},
    // no unit
    {116, "-0.5", -0.5f},
    {116, "-0.5 %", REFUSED},
    // stepped and toggle rows take a bare number only
    {2, "3", 3.0f},
    {2, "3 st", REFUSED},
    {6, "1 Hz", REFUSED},
};

TEST(ParamTable, TypedValues) {
    for (const auto& c : TYPED_CASES) {
        const std::optional<float> got = by_id(c.id).parse(c.text);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << "id " << c.id << " \"" << c.text << "\"";
        if (got) {
            // One fixed tolerance is enough here, since expected values come from the same
            // from_display the parser uses.
            EXPECT_NEAR(*got, *c.value, 1e-6f) << "id " << c.id << " \"" << c.text << "\"";
        }
    }
}

// Only a to z and A to Z change, so the bytes of "×" and other non-ASCII text pass through
// untouched.
std::string ascii_cased(std::string text, bool upper) {
    for (char& ch : text) {
        if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}

// Every text the table writes reads back the same without the space before the unit and in
// other ASCII cases; the usual mistyped forms are refused on every row.
TEST(ParamTable, TypedValuesOnEveryRow) {
    for (const ParamSpec& p : param_table()) {
        for (const float v : {p.min, p.default_value, p.max}) {
            const std::string text = p.format(v);
            const std::optional<float> want = p.parse(text);
            ASSERT_TRUE(want.has_value()) << p.name << " \"" << text << "\"";
            std::vector<std::string> variants{ascii_cased(text, true), ascii_cased(text, false)};
            // Unsigned, and used only after the condition confirms the text is longer than the
            // unit; for "50 %" with unit "%" it gives 4 − 1 − 1 = 2, the space.
            const size_t space = text.size() - p.unit.size() - 1;
            if (!p.unit.empty() && text.ends_with(p.unit) && text.size() > p.unit.size() &&
                text[space] == ' ') {
                variants.push_back(text);
                // A third variant with the space before the unit removed, as in "50%".
                variants.back().erase(space, 1);
            }
            for (const std::string& variant : variants) {
                const std::optional<float> got = p.parse(variant);
                ASSERT_TRUE(got.has_value()) << p.name << " \"" << variant << "\"";
                // Exact equality: a case change or a missing space must not shift the parsed value
                // at all.
                EXPECT_EQ(*got, *want) << p.name << " \"" << variant << "\"";
            }
        }
        // Exponent notation, a comma decimal, an unknown unit and two numbers must fail on every
        // row, stepped or continuous.
        for (const char* refused : {"1e3", "0,5", "12 parsecs", "5 5"})
            EXPECT_FALSE(p.parse(refused).has_value()) << p.name << " \"" << refused << "\"";
    }
}

// Every display pair takes each row that uses it over the row's range and back.
TEST(DisplayPairs, FromDisplayInvertsToDisplayOnEveryRow) {
    // Counting rows keeps the test from passing when no row has a display pair.
    int rows = 0;
    for (const ParamSpec& p : param_table()) {
        // A row has both functions of a pair or neither, and only continuous rows have them.
        ASSERT_EQ(p.to_display == nullptr, p.from_display == nullptr) << p.name;
        if (p.to_display == nullptr) continue;
        EXPECT_EQ(p.kind, ParamKind::Continuous) << p.name;
        ++rows;
        for (int k = 0; k <= 20; ++k) {
            // Twenty-one evenly spaced points: k = 0 gives min and k = 20 gives max.
            const float x = p.min + (p.max - p.min) * static_cast<float>(k) / 20.0f;
            const float back = p.from_display(p.to_display(x));
            // The tolerance is absolute (2e-5) for values up to 1 in size and relative beyond, so
            // rows with large ranges get proportionally more room.
            EXPECT_NEAR(back, x, 2e-5f * std::max(1.0f, std::fabs(x))) << p.name << " x " << x;
        }
    }
    EXPECT_GT(rows, 0);
}

// index is a ParamIndex position in PARAM_TABLE, not a 1-based id.
struct EdgeCase {
    const char* what;
    uint32_t index;
    bool to;  // to_display, else from_display
    float in, out;
};

TEST(DisplayPairs, ClampingAtTheEnds) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    // Some rows clamp plain input outside 0 to 1, or text beyond their displayed ends; others
    // extend their curve. For example, LOW_PASS at 11 gives 20 × 2^11 = 40960 Hz and BALANCE at 2
    // gives 200 %.
    const EdgeCase cases[] = {
        {"attack below 0", ATTACK, true, -0.5f, 0.002f},
        {"attack above 1", ATTACK, true, 2.0f, 1.0f},
        {"decay below 0", DECAY, true, -1.0f, 0.15f},
        {"decay above 1", DECAY, true, 2.0f, INF},
        {"vibrato speed below 0", VIBRATO_SPEED, true, -1.0f, 2.0f},
        {"vibrato speed above 1", VIBRATO_SPEED, true, 2.0f, 15.0f},
        {"vco2 below 0", VCO2, true, -1.0f, 0.0f},
        {"vco2 above 1", VCO2, true, 2.0f, 24.0f},
        {"glide above 1", GLIDE_TIME, true, 2.0f, 2.0f},
        {"glide below 0", GLIDE_TIME, true, -1.0f, 0.0f},
        {"vibrato depth above 1", VIBRATO_DEPTH, true, 2.0f, 27.0f},
        {"repeat speed above 1", REPEAT_SPEED, true, 2.0f, 25.0f},
        {"reverb decay below 0", REVERB_DECAY, true, -1.0f, 0.2f},
        {"reverb decay above 1", REVERB_DECAY, true, 2.0f, 10.0f},
        {"reverb decay text above 10 s", REVERB_DECAY, false, 100.0f, 1.0f},
        {"reverb decay text below 0.2 s", REVERB_DECAY, false, 0.01f, 0.0f},
        {"low cut above 1", REVERB_LOW_CUT, true, 2.0f, 1000.0f},
        {"low cut text above 1000 Hz", REVERB_LOW_CUT, false, 5000.0f, 1.0f},
        {"low cut text below 20 Hz", REVERB_LOW_CUT, false, 1.0f, 0.0f},
        {"percent is not clamped", BALANCE, true, 2.0f, 200.0f},
        {"filter is not clamped", LOW_PASS, true, 11.0f, 40960.0f},
        {"gain is not clamped", GAIN, true, 10.0f, 20.0f},
        {"glide text of 0", GLIDE_TIME, false, 0.0f, 0.0f},
        {"vibrato depth text of 0", VIBRATO_DEPTH, false, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const ParamSpec& p = PARAM_TABLE[c.index];
        const float got = c.to ? p.to_display(c.in) : p.from_display(c.in);
        // EXPECT_NEAR cannot pass against infinity, since the difference of two infinities is NaN,
        // so an infinite result is compared for equality.
        if (std::isinf(c.out)) {
            EXPECT_EQ(got, c.out) << c.what;
        } else {
            // The tolerance scales with the expected value once it is larger than 1, as in the
            // round-trip test.
            EXPECT_NEAR(got, c.out, 1e-5f * std::max(1.0f, std::fabs(c.out))) << c.what;
        }
    }
}

}  // namespace
}  // namespace polymobbet
