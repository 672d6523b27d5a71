#pragma once
// The number texts of preset lines. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace tessiline {

// The shortest decimal text that reads back to the same float, in plain notation: no exponent,
// no point for whole numbers, "-" for negatives ("-0" included). Non-finite values give
// "nan", "inf" or "-inf", which the reader refuses.
std::string write_preset_number(float value);

// A decimal number (optional sign, digits with an optional point and digits on at least one
// side of it, an optional exponent) rounded straight to the nearest float. Nothing for any
// other text and for a value beyond the float range; a value too small for the range reads as
// a zero of its sign.
std::optional<float> read_preset_number(std::string_view text);

// An unsigned decimal number of at most 32 bits: an optional "+" and one or more digits.
std::optional<uint32_t> read_preset_unsigned(std::string_view text);

}  // namespace tessiline
