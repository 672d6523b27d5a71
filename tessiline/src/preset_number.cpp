/*
 * Converts preset numbers between floats and text. The writer takes the shortest round-trip digits
 * from the scientific form of to_chars and lays them out in plain notation. The reader checks the
 * grammar by hand, then lets from_chars round; when that is out of range, the position of the
 * first non-zero digit tells overflow from underflow. The unsigned reader adds digits with an
 * overflow check at each step.
 */
#include "tessiline/src/preset_number.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace tessiline {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string write_preset_number(float value) {
    // Non-finite values are handled first because the layout below needs an 'e', which only the
    // finite forms have.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0.0f ? "-inf" : "inf";

    // The shortest round-trip digits come from the scientific form: "-d.ddde±xx".
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc{}) return "nan";
    const std::string_view sci(buffer, static_cast<size_t>(end - buffer));

    const bool negative = sci.front() == '-';
    const size_t e_at = sci.find('e');
    std::string digits;
    // The sign and the point are dropped: "-1.25e+02" gives digits "125" and exponent 2.
    for (const char c : sci.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0)))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    // from_chars takes a '-' but not a '+', so a '+' is skipped.
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exponent);

    // Digit k (from 0) stands for 10^(exponent - k); lay them out around the point.
    std::string text = negative ? "-" : "";
    const int count = static_cast<int>(digits.size());
    // Example: 1.25e-03 gives "0.", then 2 zeros, then "125": "0.00125".
    if (exponent < 0) {
        text += "0.";
        text.append(static_cast<size_t>(-exponent - 1), '0');
        text += digits;
    } else if (exponent + 1 >= count) {
        text += digits;
        text.append(static_cast<size_t>(exponent + 1 - count), '0');
    } else {
        text += digits.substr(0, static_cast<size_t>(exponent + 1));
        text += '.';
        text += digits.substr(static_cast<size_t>(exponent + 1));
    }
    return text;
}

std::optional<float> read_preset_number(std::string_view text) {
    // The grammar first: from_chars alone would also take "inf", "nan" and hexadecimal.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t mantissa_at = i;
    size_t whole = 0, fraction = 0;
    bool nonzero = false;
    int64_t lead_exponent = 0;  // decimal exponent of the first non-zero digit, before the 'e'
    bool lead_found = false;
    // lead_exponent counts the whole digits from the first non-zero one: "0123.4" gives 3.
    while (i < text.size() && is_digit(text[i])) {
        if (text[i] != '0' && !lead_found) lead_found = true;
        if (lead_found) ++lead_exponent;
        nonzero = nonzero || text[i] != '0';
        ++whole;
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            // Zeros before the first non-zero fraction digit lower it: "0.005" gives -2.
            if (!lead_found) {
                if (text[i] != '0')
                    lead_found = true;
                else
                    --lead_exponent;
            }
            nonzero = nonzero || text[i] != '0';
            ++fraction;
            ++i;
        }
    }
    // Text with no digits at all, such as "", "." or "-e5", is refused; "5." and ".5" are
    // accepted.
    if (whole == 0 && fraction == 0) return std::nullopt;
    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            exponent_negative = text[i] == '-';
            ++i;
        }
        const size_t digits_at = i;
        while (i < text.size() && is_digit(text[i])) {
            // Saturates far beyond any float: only the sign of the magnitude matters there.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        // An 'e' needs at least one digit: "1e" and "1e+" are refused.
        if (i == digits_at) return std::nullopt;
        if (exponent_negative) exponent = -exponent;
    }
    // Any trailing character, a space included, is refused.
    if (i != text.size()) return std::nullopt;

    // Straight to the nearest float (from_chars rounds correctly); it takes no "+".
    const char* first = text.data() + (negative ? mantissa_at - 1 : mantissa_at);
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // An all-zero mantissa is a zero of its sign, whatever the exponent.
        if (!nonzero) return negative ? -0.0f : 0.0f;
        // Out of range: too large when the first digit stands above 10^0, else too small.
        if (lead_exponent + exponent > 0) return std::nullopt;
        return negative ? -0.0f : 0.0f;
    }
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<uint32_t> read_preset_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // The check runs after each digit, so value stays below 2^32 before the next multiply and
        // never wraps; "4294967296" gives nothing.
        if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace tessiline
