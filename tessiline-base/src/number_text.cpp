/*
 * Turns floats and doubles into text that reads back as the same value, through std::to_chars.
 * shortest_text writes to_chars' shortest form. plain_shortest_text spells NaN and the infinities
 * itself, and writes fixed notation for 0 and for magnitudes from 1e-4 up to below 1e15.
 */
#include "tessiline-base/src/number_text.hpp"

#include <charconv>
#include <cmath>

namespace tessiline::base {

namespace {

// 64 bytes hold any shortest float or double, and any plain one below 1e15.
template <class Float>
std::string write(Float value, bool plain) {
    char buffer[64];
    const auto [end, ec] =
        plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
              : std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc{} ? std::string(buffer, end) : std::string("?");
}

template <class Float>
std::string plain_text(Float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const Float magnitude = std::fabs(value);
    // Fixed notation without a precision still gives the shortest digits that read back: 500000
    // comes out as "500000", not "5e+05", and 1e15 falls outside, so it stays "1e+15".
    return write(value, magnitude == 0 || (magnitude >= Float(1e-4) && magnitude < Float(1e15)));
}

}  // namespace

std::string shortest_text(double value) { return write(value, false); }
std::string shortest_text(float value) { return write(value, false); }
std::string plain_shortest_text(double value) { return plain_text(value); }
std::string plain_shortest_text(float value) { return plain_text(value); }

}  // namespace tessiline::base
