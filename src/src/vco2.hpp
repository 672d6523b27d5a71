#pragma once
// The VCO 2 fader's help text: the ratio the second oscillator plays at the current Tuning.
// Main thread.
#include <optional>
#include <string>

#include "tessiline-model/src/model.hpp"

namespace polymobbet {

// "VCO 2  x1.500, 5th (3/2)": the parameter's name and its ratio text.
std::optional<std::string> vco2_text(const tessiline::model::ParamModel& model);

}  // namespace polymobbet
