#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace polymobbet::host {

// Shortest text that reads back to the same double ("0.5", "1e+20", "-inf", "nan").
std::string format_number(double value);
std::string format_number(float value);

// Fixed-point text with the given number of decimals ("12.50").
std::string format_fixed(double value, int decimals);

// The whole text as a number; a leading '+' is accepted. Nothing for any trailing byte.
std::optional<double> parse_number(std::string_view text);

// The whole text as an unsigned decimal integer.
std::optional<uint64_t> parse_unsigned(std::string_view text);

}  // namespace polymobbet::host
