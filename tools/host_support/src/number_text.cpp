/*
 * Turns numbers into text and back for the host's messages and options. Shortest formatting goes
 * to the base library; fixed output and parsing use std::to_chars and std::from_chars, which
 * ignore the locale.
 */
#include "tools/host_support/src/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "tessiline-base/src/number_text.hpp"

namespace polymobbet::host {

std::string format_number(double value) { return tessiline::base::plain_shortest_text(value); }

std::string format_number(float value) { return tessiline::base::plain_shortest_text(value); }

std::string format_fixed(double value, int decimals) {
    // Infinities and NaN fall back to the shortest form. So does any value whose fixed text
    // overflows the 512 bytes, such as one asked for with a huge decimal count.
    if (!std::isfinite(value)) return format_number(value);
    std::array<char, 512> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed, decimals);
    if (ec != std::errc()) return format_number(value);
    return std::string(buffer.data(), end);
}

std::optional<double> parse_number(std::string_view text) {
    // std::from_chars rejects a leading '+', so it is stripped here, and a lone "+" then becomes
    // empty and yields nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// No sign is accepted here, so "+5" and "-1" fail, and values past uint64_t fail as out of range.
std::optional<uint64_t> parse_unsigned(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace polymobbet::host
