/*
 * Tests the plain decimal form that presets use for numbers. The first test checks the text
 * written for single floats. The second checks that random finite bit patterns survive a write and
 * a read. The third checks rounding and refusals when reading decimals. The last checks reading
 * unsigned 32-bit integers.
 */
#include "tessiline/src/preset_number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace tessiline {
namespace {

// A float and the exact text the writer must give for it.
struct WriteCase {
    float value;
    const char* text;
};

TEST(PresetNumber, WritesTheShortestPlainText) {
    const WriteCase cases[] = {
        {0.5f, "0.5"},
        {1.0f, "1"},
        {15.0f, "15"},
        {0.1f, "0.1"},
        {0.0f, "0"},
        {-0.0f, "-0"},
        {-2.5f, "-2.5"},
        {0.16666667f, "0.16666667"},
        {4.2889624f, "4.2889624"},
        {1.5e-5f, "0.000015"},
        {10000000.0f, "10000000"},
        // Shortest digits, padded with zeros: not the float's exact decimal expansion.
        {123456789.0f, "123456790"},
        {FLT_MAX, "340282350000000000000000000000000000000"},
        {std::bit_cast<float>(1u), "0.000000000000000000000000000000000000000000001"},
        {FLT_MIN, "0.000000000000000000000000000000000000011754944"},
    };
    for (const WriteCase& c : cases) EXPECT_EQ(write_preset_number(c.value), c.text) << c.text;
}

TEST(PresetNumber, EveryFinitePatternReadsBackBitForBit) {
    // A fixed seed gives the same patterns on every run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    int checked = 0;
    for (int i = 0; i < 200000; ++i) {
        const uint32_t bits = static_cast<uint32_t>(rng());
        const float value = std::bit_cast<float>(bits);
        // Patterns with an all-ones exponent are infinities or NaNs, about 1 in 256, so roughly
        // 781 of the 200000 draws are skipped.
        if (!std::isfinite(value)) continue;
        const std::string text = write_preset_number(value);
        // The writer must never use exponent form, even for the extremes in the first test's
        // table, because the text is read back as a plain decimal.
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        const auto back = read_preset_number(text);
        ASSERT_TRUE(back.has_value()) << text;
        // Bits are compared, not values, so a lost sign on zero or a neighbouring float both fail.
        ASSERT_EQ(std::bit_cast<uint32_t>(*back), bits) << text;
        ++checked;
    }
    // With about 199219 finite draws expected, 190000 leaves room for chance while catching a
    // generator that mostly skips.
    EXPECT_GT(checked, 190000);
}

struct NumberReadCase {
    const char* text;
    std::optional<uint32_t> bits;  // none: refused
};

// Comparing bits lets EXPECT_EQ tell -0.0f from 0.0f, which compare equal as floats.
uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }

TEST(PresetNumber, ReadsDecimalsRoundedOnceToTheNearestFloat) {
    const NumberReadCase cases[] = {
        {"1", bits_of(1.0f)},
        {"+1", bits_of(1.0f)},
        {"-0", bits_of(-0.0f)},
        {".5", bits_of(0.5f)},
        {"5.", bits_of(5.0f)},
        {"1e3", bits_of(1000.0f)},
        {"1E-3", bits_of(0.001f)},
        {"2.5e+2", bits_of(250.0f)},
        {"0.1", bits_of(0.1f)},
        {"00012.50", bits_of(12.5f)},
        // Ties go to even.
        {"16777217", bits_of(16777216.0f)},
        {"16777219", bits_of(16777220.0f)},
        // Just above the halfway point between 1 and the next float: through a double this
        // lands on the halfway double and then rounds down to 1.
        {"1.00000005960464477550", bits_of(1.00000011920928955078125f)},
        // Too small for the range: a zero of the sign; too large: refused.
        {"1e-50", bits_of(0.0f)},
        {"-1e-50", bits_of(-0.0f)},
        {"0.0000000000000000000000000000000000000000000007", bits_of(0.0f)},
        {"1e-99999999999999999999", bits_of(0.0f)},
        {"0e999999", bits_of(0.0f)},
        {"3.4028235e38", bits_of(FLT_MAX)},
        {"3.4028236e38", std::nullopt},
        {"1e39", std::nullopt},
        {"-1e39", std::nullopt},
        {"1e99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1.2.3", std::nullopt},
        {"--1", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"Infinity", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"1 5", std::nullopt},
        {" 1", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const NumberReadCase& c : cases) {
        const auto value = read_preset_number(c.text);
        // An empty expectation means the text must be refused. Otherwise the exact float must come
        // back.
        if (!c.bits) {
            EXPECT_FALSE(value.has_value()) << c.text;
        } else {
            ASSERT_TRUE(value.has_value()) << c.text;
            EXPECT_EQ(bits_of(*value), *c.bits) << c.text;
        }
    }
}

// Only optional leading '+' and decimal digits are accepted, and only up to 4294967295. A minus
// sign, a decimal point, trailing space or overflow is refused.
TEST(PresetNumber, ReadsUnsigned32BitNumbers) {
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"1", 1u},          {"+1", 1u},
        {"01", 1u},         {"4294967295", 4294967295u},
        {"4294967296", {}}, {"99999999999999", {}},
        {"", {}},           {"+", {}},
        {"-1", {}},         {"1.0", {}},
        {"1 ", {}},
    };
    // An empty optional as the expected value means the text must be refused.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(read_preset_unsigned(text), expected) << text;
}

}  // namespace
}  // namespace tessiline
