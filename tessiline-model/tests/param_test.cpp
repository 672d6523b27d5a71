/*
 * Tests how ParamSpec clamps, maps to and from the normalized 0..1 range, formats, parses and
 * labels values, and how default_values and values_from_pairs build value vectors from a table of
 * specs. The helper builders fill ParamSpec aggregates positionally, so their argument order must
 * follow the struct's field order. The shared specs below are reused by table-driven cases. Each
 * case carries a "what" string that is streamed into the failure message, so a failing row names
 * itself.
 */
#include "tessiline-model/src/param.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "tessiline-model/tests/comma_locale.hpp"

namespace tessiline::model {
namespace {

// Non-finite inputs probe how clamp, mapping, formatting and pair filtering treat values outside
// any range.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Display pairs: "to" turns a stored value into the shown one and "from" inverts it, e.g. percent
// 0.5 shows as 50.
float percent_to(float x) { return 100.0f * x; }
float percent_from(float y) { return y / 100.0f; }
// gain_to(0) is -inf, and gain_from(-inf) is 0, a finite value, which is why "-inf dB" parses on
// the GAIN row.
float gain_to(float x) { return 20.0f * std::log10(x); }
float gain_from(float y) { return std::pow(10.0f, y / 20.0f); }

// Eighteen labels; STEPPED_18 pairs them with max 63, so indices 18..63 have no label and show as
// numbers.
constexpr std::string_view EIGHTEEN[] = {"L0",  "L1",  "L2",  "L3",  "L4",  "L5",
                                         "L6",  "L7",  "L8",  "L9",  "L10", "L11",
                                         "L12", "L13", "L14", "L15", "L16", "L17"};
constexpr std::string_view WAVE_NAMES[] = {"Triangle", "Square", "Sawtooth", "Chorus I",
                                           "Chorus II"};
constexpr std::string_view POLY_SOLO[] = {"Poly", "Solo"};

// Positional fill: kind, labels, scale, centre, a one-letter tag, unit, display pair, min, max,
// default (set to min), id 1, a flag, decimals.
ParamSpec continuous(float min, float max, std::string_view unit = "", uint8_t decimals = 2,
                     DisplayFn to = nullptr, DisplayFn from = nullptr) {
    return ParamSpec{ParamKind::Continuous,
                     {},
                     ParamScale::Linear,
                     0.0f,
                     "C",
                     unit,
                     to,
                     from,
                     min,
                     max,
                     min,
                     1,
                     true,
                     decimals};
}

// Starts from a linear continuous spec, then swaps in the scale and the centre. For Skewed, the
// centre is the plain value that normalized 0.5 maps to.
ParamSpec scaled(ParamScale scale, float min, float max, float centre) {
    ParamSpec s = continuous(min, max);
    s.scale = scale;
    s.centre = centre;
    return s;
}

// Stepped rows run from index 0 to max with default 0, id 2 and no decimals; labels may be fewer
// than the indices.
ParamSpec stepped(std::span<const std::string_view> labels, float max) {
    return ParamSpec{ParamKind::Stepped,
                     labels,
                     ParamScale::Linear,
                     0.0f,
                     "S",
                     "",
                     nullptr,
                     nullptr,
                     0.0f,
                     max,
                     0.0f,
                     2,
                     true,
                     0};
}

// With no labels, a toggle falls back to "Off"/"On", as the label and format tests expect.
ParamSpec toggle(std::span<const std::string_view> labels = {}) {
    return ParamSpec{ParamKind::Toggle,
                     labels,
                     ParamScale::Linear,
                     0.0f,
                     "T",
                     "",
                     nullptr,
                     nullptr,
                     0.0f,
                     1.0f,
                     0.0f,
                     3,
                     true,
                     0};
}

const ParamSpec UNIT = continuous(0, 1);
const ParamSpec WIDE = continuous(0, 100, "Hz", 1);
const ParamSpec MS = continuous(0, 10, "ms", 2);
const ParamSpec SECONDS = continuous(0, 10, "s", 3);
// Stored as 0..1 but shown as 0..100 with no decimals, so the tests can check that clamping
// happens before the display function.
const ParamSpec PERCENT = continuous(0, 1, "%", 0, percent_to, percent_from);
// Stored as a linear gain 0..2 and shown in dB with one decimal; 0 shows as -inf.
const ParamSpec GAIN = continuous(0, 2, "dB", 1, gain_to, gain_from);
const ParamSpec BIPOLAR = scaled(ParamScale::Bipolar, -1, 1, 0);
const ParamSpec STEPPED_5 = stepped(WAVE_NAMES, 4);
const ParamSpec STEPPED_18 = stepped(EIGHTEEN, 63);  // more indices than labels
// A stepped range that crosses zero, used to check that negative halves round away from zero.
const ParamSpec SIGNED_STEPS = ParamSpec{
    ParamKind::Stepped, {}, ParamScale::Linear, 0, "N", "", nullptr, nullptr, -3, 3, 0, 4, true, 0};
const ParamSpec TOGGLE = toggle();
const ParamSpec MODE = toggle(POLY_SOLO);
// The quarter points expected below are geometric means: 20·√50 = √(20·1000) ≈ 141.4 and 1000·√20
// = √(1000·20000) ≈ 4472.
const ParamSpec SKEWED = scaled(ParamScale::Skewed, 20, 20000, 1000);
// With min 0, the quarter point is not geometric; the table expects 0.25·(√3−1)/2 ≈ 0.0915.
const ParamSpec SKEWED_FROM_ZERO = scaled(ParamScale::Skewed, 0, 1, 0.25f);
const ParamSpec SYMMETRIC = scaled(ParamScale::SymmetricSkew, -1, 1, 0.25f);
const ParamSpec SYMMETRIC_LINEAR =
    scaled(ParamScale::SymmetricSkew, -1, 1, 0.6f);  // centre ≥ max/2
// min equals max, so to_normalized has no span to divide by; the tests expect 0 for any input.
const ParamSpec EMPTY_RANGE = continuous(3, 3);

struct ClampCase {
    const char* what;
    const ParamSpec* spec;
    float in, out;
};

// Clamp limits to [min, max] first and only then rounds Stepped and Toggle kinds, halves away from
// zero; 4.6 on a 0..4 row is 4, not 5.
TEST(ParamSpecClamp, LimitsAndRoundsSteppedKinds) {
    const ClampCase cases[] = {
        {"inside", &UNIT, 0.3f, 0.3f},
        {"below", &UNIT, -1.0f, 0.0f},
        {"above", &UNIT, 2.0f, 1.0f},
        {"+inf", &UNIT, INF, 1.0f},
        {"-inf", &UNIT, -INF, 0.0f},
        {"continuous keeps fractions", &WIDE, 12.5f, 12.5f},
        {"stepped half rounds up", &STEPPED_5, 2.5f, 3.0f},
        {"stepped below half", &STEPPED_5, 2.49f, 2.0f},
        {"stepped clamped before rounding", &STEPPED_5, 4.6f, 4.0f},
        {"negative half rounds away from zero", &SIGNED_STEPS, -1.5f, -2.0f},
        {"toggle", &TOGGLE, 0.7f, 1.0f},
        {"toggle below half", &TOGGLE, 0.3f, 0.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(c.spec->clamp(c.in), c.out) << c.what;
    // NaN is passed through by clamp, not replaced by a bound.
    EXPECT_TRUE(std::isnan(UNIT.clamp(NaN)));
    EXPECT_TRUE(std::isnan(STEPPED_5.clamp(NaN)));
}

struct MapCase {
    const char* what;
    const ParamSpec* spec;
    float normalized, plain;
};

// Cases that map both ways.
const MapCase MAP_CASES[] = {
    {"linear 0", &WIDE, 0.0f, 0.0f},
    {"linear mid", &WIDE, 0.5f, 50.0f},
    {"linear 1", &WIDE, 1.0f, 100.0f},
    {"bipolar ends", &BIPOLAR, 0.0f, -1.0f},
    {"bipolar middle", &BIPOLAR, 0.5f, 0.0f},
    {"bipolar quarter", &BIPOLAR, 0.75f, 0.5f},
    {"skewed min", &SKEWED, 0.0f, 20.0f},
    {"skewed centre", &SKEWED, 0.5f, 1000.0f},
    {"skewed quarter", &SKEWED, 0.25f, 20.0f * std::sqrt(50.0f)},
    {"skewed three quarters", &SKEWED, 0.75f, 1000.0f * std::sqrt(20.0f)},
    {"skewed max", &SKEWED, 1.0f, 20000.0f},
    {"skewed from zero: 0", &SKEWED_FROM_ZERO, 0.0f, 0.0f},
    {"skewed from zero: centre", &SKEWED_FROM_ZERO, 0.5f, 0.25f},
    {"skewed from zero: quarter", &SKEWED_FROM_ZERO, 0.25f,
     0.25f * (std::sqrt(3.0f) - 1.0f) / 2.0f},
    {"skewed from zero: max", &SKEWED_FROM_ZERO, 1.0f, 1.0f},
    {"symmetric middle", &SYMMETRIC, 0.5f, 0.0f},
    {"symmetric +centre", &SYMMETRIC, 0.75f, 0.25f},
    {"symmetric -centre", &SYMMETRIC, 0.25f, -0.25f},
    {"symmetric bottom", &SYMMETRIC, 0.0f, -1.0f},
    {"symmetric top", &SYMMETRIC, 1.0f, 1.0f},
    {"symmetric falls back to linear", &SYMMETRIC_LINEAR, 0.75f, 0.5f},
    {"stepped", &STEPPED_5, 0.5f, 2.0f},
    {"stepped top", &STEPPED_5, 1.0f, 4.0f},
};

// The tolerance is relative for large values: 20000 allows 0.2, while anything of magnitude 1 or
// less allows 1e-5.
TEST(ParamSpecNormalized, FromNormalizedFollowsEachScale) {
    for (const auto& c : MAP_CASES) {
        const float tolerance = 1e-5f * std::max(1.0f, std::fabs(c.plain));
        EXPECT_NEAR(c.spec->from_normalized(c.normalized), c.plain, tolerance) << c.what;
    }
}

// Normalized values lie in 0..1, so an absolute tolerance is enough here.
TEST(ParamSpecNormalized, ToNormalizedInvertsEachScale) {
    for (const auto& c : MAP_CASES)
        EXPECT_NEAR(c.spec->to_normalized(c.plain), c.normalized, 1e-5f) << c.what;
}

TEST(ParamSpecNormalized, OutOfRangeAndDegenerateInputs) {
    // from_normalized clamps its input: below 0 gives min, above 1 gives max, and NaN gives min.
    EXPECT_EQ(WIDE.from_normalized(-0.5f), 0.0f);
    EXPECT_EQ(WIDE.from_normalized(1.5f), 100.0f);
    EXPECT_EQ(WIDE.from_normalized(NaN), 0.0f);
    EXPECT_EQ(STEPPED_5.from_normalized(0.6f), 2.0f);  // 2.4 rounds down
    // to_normalized clamps the same way: values outside the range go to 0 or 1, NaN goes to 0, and
    // with an empty range every input goes to 0.
    EXPECT_EQ(WIDE.to_normalized(-10.0f), 0.0f);
    EXPECT_EQ(WIDE.to_normalized(1000.0f), 1.0f);
    EXPECT_EQ(WIDE.to_normalized(NaN), 0.0f);
    EXPECT_EQ(SKEWED.to_normalized(1.0f), 0.0f);  // below min
    EXPECT_EQ(EMPTY_RANGE.to_normalized(3.0f), 0.0f);
    EXPECT_EQ(EMPTY_RANGE.to_normalized(7.0f), 0.0f);
}

// Round-trips 21 evenly spaced points, 0, 0.05, …, 1, through each non-linear scale.
TEST(ParamSpecNormalized, SkewedScalesRoundTripAcrossTheRange) {
    for (const ParamSpec* spec : {&SKEWED, &SKEWED_FROM_ZERO, &SYMMETRIC}) {
        for (int k = 0; k <= 20; ++k) {
            const float x = static_cast<float>(k) / 20.0f;
            EXPECT_NEAR(spec->to_normalized(spec->from_normalized(x)), x, 1e-4f) << "x " << x;
        }
    }
}

// Centres that leave the skew formulas undefined must still give finite values.
TEST(ParamSpecNormalized, DegenerateSkewsNeverGiveNaN) {
    // Each entry breaks a precondition of the skew maths, such as a zero, negative or out-of-range
    // centre, a centre at half the span, or an empty range.
    const ParamSpec specs[] = {
        scaled(ParamScale::Skewed, 0, 1, 0.5f),   // max = 2·centre
        scaled(ParamScale::Skewed, 0, 1, 0.0f),   // no centre
        scaled(ParamScale::Skewed, 0, 1, -1.0f),  // negative centre
        scaled(ParamScale::Skewed, 0, 1, 2.0f),   // centre above max
        scaled(ParamScale::Skewed, -1, 1, 0.25f),
        scaled(ParamScale::SymmetricSkew, -1, 1, 0.0f),
        scaled(ParamScale::SymmetricSkew, -1, 1, 0.5f),
        scaled(ParamScale::SymmetricSkew, 0, 0, 0.0f),
    };
    for (size_t s = 0; s < std::size(specs); ++s) {
        for (int k = 0; k <= 10; ++k) {
            const float x = static_cast<float>(k) / 10.0f;
            const float v = specs[s].from_normalized(x);
            EXPECT_FALSE(std::isnan(v)) << "spec " << s << " x " << x;
            // from_normalized must stay inside [min, max] even when the skew formula is undefined.
            EXPECT_GE(v, specs[s].min) << "spec " << s << " x " << x;
            EXPECT_LE(v, specs[s].max) << "spec " << s << " x " << x;
            const float n = specs[s].to_normalized(v);
            // Written as one conjunction because NaN fails both comparisons, so a NaN n also fails
            // the check.
            EXPECT_TRUE(n >= 0.0f && n <= 1.0f) << "spec " << s << " x " << x << " n " << n;
        }
    }
}

struct FormatCase {
    const char* what;
    const ParamSpec* spec;
    float value;
    const char* text;
};

// These texts fix the sign rules: a value that rounds to zero shows no minus, e.g.
// 20·log10(0.9953) ≈ −0.04 shows as "0.0 dB", while −0.0996 keeps its sign as "-0.1". 2.675f is
// stored just below 2.675, so it gives "2.67". Non-finite values print as inf, -inf and nan,
// followed by the unit.
const FormatCase FORMAT_CASES[] = {
    {"toggle off", &TOGGLE, 0.0f, "Off"},
    {"toggle rounds up", &TOGGLE, 0.7f, "On"},
    {"toggle labels", &MODE, 1.0f, "Solo"},
    {"toggle NaN is the first label", &TOGGLE, NaN, "Off"},
    {"stepped rounds to a label", &STEPPED_18, 3.4f, "L3"},
    {"stepped past its labels shows the number", &STEPPED_18, 40.0f, "40"},
    {"stepped negative", &STEPPED_5, -3.0f, "Triangle"},
    {"stepped above max", &STEPPED_5, 9.0f, "Chorus II"},
    {"unit and decimals", &MS, 0.5f, "0.50 ms"},
    {"no unit", &UNIT, 0.25f, "0.25"},
    {"no decimals, no point", &PERCENT, 0.5f, "50 %"},
    {"rounded from the 32-bit value", &MS, 2.675f, "2.67 ms"},
    {"no display: unclamped", &UNIT, 5.0f, "5.00"},
    {"display: clamped", &PERCENT, 1.5f, "100 %"},
    {"negative with ASCII minus", &WIDE, -12.34f, "-12.3 Hz"},
    {"negative zero has no sign", &WIDE, -0.0f, "0.0 Hz"},
    {"a negative that rounds to zero has no sign", &WIDE, -0.04f, "0.0 Hz"},
    {"a gain just below unity reads as unity", &GAIN, 0.9953f, "0.0 dB"},
    {"a gain that rounds to -0.1 keeps its sign", &GAIN, 0.9886f, "-0.1 dB"},
    {"minus infinity", &GAIN, 0.0f, "-inf dB"},
    {"infinity", &MS, INF, "inf ms"},
    {"NaN", &MS, NaN, "nan ms"},
    {"display of NaN", &PERCENT, NaN, "nan %"},
    {"gain unity", &GAIN, 1.0f, "0.0 dB"},
};

TEST(ParamSpecFormat, Texts) {
    for (const auto& c : FORMAT_CASES) EXPECT_EQ(c.spec->format(c.value), c.text) << c.what;
}

// 0.3f is exactly 0.30000001192…, so nine decimals show "0.300000012"; the same digits taken from
// the double 0.3 would read "0.300000000".
TEST(ParamSpecFormat, DigitsComeFromTheFloatNotADouble) {
    ParamSpec nine = continuous(0, 1, "", 9);
    EXPECT_EQ(nine.format(0.3f), "0.300000012");
}

TEST(ParamSpecFormat, ExtremeDecimalsAndMagnitudes) {
    // An infinite range keeps the largest float unclamped, and 255 decimals is the most a uint8_t
    // decimals field holds.
    ParamSpec wide = continuous(-INF, INF, "u", 255);
    const std::string big = wide.format(std::numeric_limits<float>::max());
    EXPECT_EQ(big.substr(0, 9), "340282346");
    // Float max has 39 integer digits, plus the point, 255 decimals and the two characters " u";
    // the negative value adds one for the minus.
    EXPECT_EQ(big.size(), 39u + 1u + 255u + 2u);
    EXPECT_EQ(wide.format(-std::numeric_limits<float>::max()).size(), big.size() + 1);
}

struct ParseCase {
    const char* what;
    const ParamSpec* spec;
    std::string text;
    std::optional<float> value;
};

const std::optional<float> NONE = std::nullopt;

// Per these rows: labels match whole, case-insensitively and after trimming, and a toggle's own
// labels replace Off/On. The unit is optional and any case. "k" scales by 1000 only on Hz rows and
// "ms" divides by 1000 only on s rows. Exponents, commas, NaN and a bare inf are rejected.
// Infinity passes only when the display's inverse makes it finite (gain_from(-inf) = 0,
// percent_from(inf) = inf). Overflow gives no value, underflow gives 0, and long fractions round
// to the nearest float.
const ParseCase PARSE_CASES[] = {
    {"toggle label any case", &TOGGLE, "ON", 1.0f},
    {"toggle label trimmed", &TOGGLE, " off ", 0.0f},
    {"toggle label tabs", &TOGGLE, "\tOn\n", 1.0f},
    {"toggle number", &TOGGLE, "0.7", 1.0f},
    {"toggle own labels", &MODE, "solo", 1.0f},
    {"toggle own labels replace Off/On", &MODE, "On", NONE},
    {"stepped label", &STEPPED_5, "chorus i", 3.0f},
    {"stepped number is the index", &STEPPED_5, "3", 3.0f},
    {"stepped number rounds", &STEPPED_5, "2.6", 3.0f},
    {"stepped number clamps", &STEPPED_5, "40", 4.0f},
    {"stepped label must match whole", &STEPPED_5, "Chorus", NONE},
    {"the unit", &WIDE, "12.5 Hz", 12.5f},
    {"the unit without a space, any case", &WIDE, "12.5hZ", 12.5f},
    {"the unit with spaces around", &WIDE, "\t12.5  Hz  ", 12.5f},
    {"kHz on an Hz row", &WIDE, "0.05 kHz", 50.0f},
    {"k on an Hz row", &WIDE, "0.05K", 50.0f},
    {"kHz then clamp", &WIDE, "1 kHz", 100.0f},
    {"ms on an s row", &SECONDS, "20 ms", 0.02f},
    {"ms in capitals", &SECONDS, "1500MS", 1.5f},
    {"another unit", &WIDE, "12 parsecs", NONE},
    {"the unit twice", &WIDE, "12 Hz Hz", NONE},
    {"ms on an Hz row", &WIDE, "12 ms", NONE},
    {"k on an s row", &SECONDS, "1 k", NONE},
    {"a unit where there is none", &UNIT, "0.5 Hz", NONE},
    {"a unit on a stepped row", &STEPPED_5, "3 st", NONE},
    {"stepped number with spaces", &STEPPED_5, " 3 ", 3.0f},
    {"plus and point first", &WIDE, "+.5", 0.5f},
    {"trailing point", &WIDE, "5.", 5.0f},
    {"no exponent", &WIDE, "1e3", NONE},
    {"no huge exponent", &WIDE, "1e999", NONE},
    {"two minus signs", &WIDE, "--2", NONE},
    {"sign then space", &WIDE, "- 5", NONE},
    {"sign inside the number", &WIDE, "3-2", NONE},
    {"two points", &WIDE, "1.2.3", NONE},
    {"lone point", &WIDE, ".", NONE},
    {"lone sign", &WIDE, "+", NONE},
    {"empty", &WIDE, "", NONE},
    {"spaces only", &WIDE, "   ", NONE},
    {"leading spaces", &WIDE, "  +3", 3.0f},
    {"letters", &WIDE, "abc", NONE},
    {"comma is not a point", &WIDE, "0,5", NONE},
    {"clamped", &WIDE, "150", 100.0f},
    {"clamped below", &WIDE, "-5", 0.0f},
    {"nearest float", &UNIT, "0.1", 0.1f},
    {"nan", &WIDE, "nan", NONE},
    {"nan with display", &GAIN, "NaN", NONE},
    {"inf without display", &WIDE, "inf", NONE},
    {"-inf through display", &GAIN, "-inf dB", 0.0f},
    {"-INF any case", &GAIN, "  -INF", 0.0f},
    {"-infinity and the unit", &GAIN, "-Infinity dB", 0.0f},
    {"-inf and another unit", &GAIN, "-inf volts", NONE},
    {"infinity to a non-finite display value", &PERCENT, "inf", NONE},
    {"+inf to a non-finite display value", &PERCENT, "+Infinity", NONE},
    {"inf after a number", &GAIN, "1inf", NONE},
    {"display maps back", &PERCENT, "75", 0.75f},
    {"display then clamp", &PERCENT, "250 %", 1.0f},
    {"gain display", &GAIN, "0.0 dB", 1.0f},
    {"invalid UTF-8", &WIDE, "\xff\xfe\x80", NONE},
    {"invalid UTF-8 after a number", &WIDE, "7\xff", NONE},
    {"overflow has no value", &GAIN, "1" + std::string(60, '0'), NONE},
    {"underflow is zero", &WIDE, "0." + std::string(80, '0') + "1", 0.0f},
    {"long text of digits", &WIDE, std::string(10000, '9'), NONE},
    {"long text of zeros", &WIDE, std::string(10000, '0') + "7", 7.0f},
    {"long text of letters", &STEPPED_5, std::string(10000, 'x'), NONE},
    {"long fraction", &UNIT, "0." + std::string(10000, '5'), 0.5555556f},
};

TEST(ParamSpecParse, Texts) {
    for (const auto& c : PARSE_CASES) {
        const std::optional<float> got = c.spec->parse(c.text);
        // Presence is asserted first so that the dereference below only runs when both sides hold
        // a value; EXPECT_FLOAT_EQ then allows 4 ULPs.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.what;
        if (got) {
            EXPECT_FLOAT_EQ(*got, *c.value) << c.what;
        }
    }
}

// A display function whose inverse of −∞ is finite turns "-inf" into a value; one that
// is not stays without a value. Either way no infinity comes back.
TEST(ParamSpecParse, NeverReturnsNonFinite) {
    // Every mix of spec and non-finite or overflowing text is tried; a missing value is fine, but
    // a present one must be finite.
    for (const ParamSpec* spec : {&UNIT, &WIDE, &PERCENT, &GAIN, &STEPPED_5, &TOGGLE, &SYMMETRIC}) {
        for (const char* text : {"inf", "-inf", "+inf", "nan", "-nan", "1e40",
                                 "99999999999999999999999999999999999999999"}) {
            const auto v = spec->parse(text);
            if (v) {
                EXPECT_TRUE(std::isfinite(*v)) << text;
            }
        }
    }
}

TEST(ParamSpecLabels, CountsAndFallbacks) {
    // A toggle without labels still reports two, and any index past the last label gives an empty
    // string.
    EXPECT_EQ(TOGGLE.label_count(), 2u);
    EXPECT_EQ(TOGGLE.label(0), "Off");
    EXPECT_EQ(TOGGLE.label(1), "On");
    EXPECT_EQ(TOGGLE.label(2), "");
    EXPECT_EQ(MODE.label(1), "Solo");
    EXPECT_EQ(STEPPED_18.label_count(), 18u);
    EXPECT_EQ(STEPPED_18.label(18), "");
    EXPECT_EQ(UNIT.label_count(), 0u);
}

TEST(ParamSpecText, IndependentOfTheLocale) {
    // Captured under the starting locale so the comparison below shows that the comma locale
    // changed nothing.
    const std::string before_format = MS.format(1234.5f);
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The name is copied, because the string setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string saved = old ? old : "C";
    SWITCH_TO_COMMA_LOCALE_OR_SKIP();
    const std::string in_german = MS.format(1234.5f);
    const auto parsed = MS.parse("2.5 ms");
    const auto comma = MS.parse("2,5 ms");
    // The locale is restored before any assertion, so a failing ASSERT cannot leave the comma
    // locale active for later tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(in_german, before_format);
    EXPECT_EQ(in_german, "1234.50 ms");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, 2.5f);
    EXPECT_FALSE(comma.has_value());
}

// Three rows with ids 10, 20 and 30. The stepped default 2.6 is deliberately not a whole index, to
// show where defaults are rounded.
const ParamSpec VECTOR_TABLE[] = {
    ParamSpec{ParamKind::Continuous,
              {},
              ParamScale::Linear,
              0,
              "A",
              "",
              nullptr,
              nullptr,
              0,
              1,
              0.25f,
              10,
              true,
              2},
    ParamSpec{ParamKind::Stepped, WAVE_NAMES, ParamScale::Linear, 0, "B", "", nullptr, nullptr, 0,
              4, 2.6f, 20, true, 0},
    ParamSpec{ParamKind::Toggle,
              {},
              ParamScale::Linear,
              0,
              "C",
              "",
              nullptr,
              nullptr,
              0,
              1,
              1,
              30,
              false,
              0},
};

TEST(ParamVectors, DefaultValuesAreClampedAndRounded) {
    // default_values clamps and rounds each default, so the stepped 2.6 becomes 3.
    EXPECT_EQ(default_values(VECTOR_TABLE), (std::vector<float>{0.25f, 3.0f, 1.0f}));
}

struct PairsCase {
    const char* what;
    std::vector<std::pair<uint32_t, float>> pairs;
    std::vector<float> values;
};

TEST(ParamVectors, ValuesFromPairs) {
    // values_from_pairs, per these rows: with no pairs it returns the defaults unrounded (2.6
    // stays). A matching pair is clamped and rounded (1.5 on the stepped row becomes 2). Unknown
    // ids are skipped. For each id, the first finite pair wins, so NaN and infinities are passed
    // over in favour of a later pair for the same id.
    const PairsCase cases[] = {
        {"no pairs: defaults as stored", {}, {0.25f, 2.6f, 1.0f}},
        {"each row", {{30, 0.0f}, {10, 0.5f}, {20, 1.0f}}, {0.5f, 1.0f, 0.0f}},
        {"first pair wins", {{10, 0.75f}, {10, 0.1f}}, {0.75f, 2.6f, 1.0f}},
        {"clamped and rounded", {{10, 7.0f}, {20, 1.5f}, {30, -2.0f}}, {1.0f, 2.0f, 0.0f}},
        {"unknown ids ignored", {{0, 0.9f}, {11, 0.9f}, {NO_PARAM_ID, 0.9f}}, {0.25f, 2.6f, 1.0f}},
        {"NaN is no value", {{10, NaN}, {10, 0.5f}, {20, NaN}}, {0.5f, 2.6f, 1.0f}},
        {"infinities are no values",
         {{10, INFINITY}, {20, -INFINITY}, {20, 1.0f}},
         {0.25f, 1.0f, 1.0f}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(values_from_pairs(VECTOR_TABLE, c.pairs), c.values) << c.what;
}

}  // namespace
}  // namespace tessiline::model
