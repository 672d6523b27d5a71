#pragma once
// The Width selector's help text: how the engine's sounding voices split into stacks. Main
// thread.
#include <optional>
#include <string>

#include "tessiline-model/src/model.hpp"

namespace polymobbet {

// "Width  2 stacks of 6 voices, 4 dark"; " (SOLO)" at the end in Solo mode.
std::optional<std::string> width_text(const tessiline::model::ParamModel& model);

}  // namespace polymobbet
