#pragma once

#include <cstdint>
#include <tuple>

#include "curves/src/vco2_ratio.hpp"

namespace engine {

using curves::Tuning;

// The second oscillator's knob settings a voice carries.
struct Vco2Settings {
    double vco2 = 0.0;   // knob 0..1
    double fine = 0.0;   // -1..1, plus or minus 50 cents
    uint8_t tuning = 0;  // Tuning

    auto bit_fields() const { return std::tie(vco2, fine, tuning); }
};

// Oscillator-2 frequency in Hz for a pitch in octaves above C2. Audio thread (pure).
double vco2_frequency(double pitch, const Vco2Settings& settings, bool times_four, bool fixed_base);

}  // namespace engine
