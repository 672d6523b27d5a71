#pragma once
// The Repeat Speed fader's help text while the repeat clock follows the host's tempo. Main
// thread.
#include <optional>
#include <string>

#include "tessiline-model/src/model.hpp"

namespace polymobbet {

// "Repeat Speed  1/8T" with Sync on; none with Sync off (the value text says it all then).
std::optional<std::string> repeat_speed_text(const tessiline::model::ParamModel& model);

}  // namespace polymobbet
