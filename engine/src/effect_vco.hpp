#pragma once

#include <cstdint>
#include <string>

namespace engine {

enum class Tuning : uint8_t { Free = 0, Just = 1, Equal = 2 };

// The second oscillator's knob settings a voice carries.
struct Vco2Settings {
  double vco2 = 0.0;    // knob 0..1
  double fine = 0.0;    // -1..1, plus or minus 50 cents
  uint8_t tuning = 0;   // Tuning
};

// Free ratio 1..4 of the knob. Any thread.
double vco2_ratio(double x);
// The ratio after the Tuning's quantisation. Any thread.
double vco2_ratio_quantised(double x, Tuning tuning);
// Oscillator-2 frequency in Hz for a pitch in octaves above C2. Audio thread (pure).
double vco2_frequency(double pitch, const Vco2Settings& settings, bool times_four, bool fixed_base);
// The text shown for the VCO 2 control, e.g. "x1.500, 5th (3/2)". Main thread (allocates).
std::string vco2_ratio_text(double x, Tuning tuning);

}  // namespace engine
