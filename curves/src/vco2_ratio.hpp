#pragma once

#include <cstdint>
#include <string>

namespace curves {

enum class Tuning : uint8_t { Free = 0, Just = 1, Equal = 2 };

// Free ratio 1..4 of the VCO 2 knob. Any thread.
double vco2_ratio(double x);
// The ratio after the Tuning's quantisation. Any thread.
double vco2_ratio_quantised(double x, Tuning tuning);
// The free ratio in semitones, 0 to 24. Any thread.
double vco2_semitones(double x);
// The text shown for the VCO 2 control, e.g. "x1.500, 5th (3/2)". Main thread (allocates).
std::string vco2_ratio_text(double x, Tuning tuning);

}  // namespace curves
