#pragma once
// The text of a number that reads back as the very same value. Any thread (it allocates).
#include <string>

namespace tessiline::base {

// The shortest such text, as std::to_chars writes it: "0.5", "12", "-0", "1e+20", "inf",
// "-inf", "nan".
std::string shortest_text(double value);
std::string shortest_text(float value);

// The same without an exponent for everyday magnitudes (0, and 1e-4 up to 1e15): "20000", not
// "2e+04"; an exponent beyond them ("1e+20"). NaN is "nan" whatever its sign.
std::string plain_shortest_text(double value);
std::string plain_shortest_text(float value);

}  // namespace tessiline::base
