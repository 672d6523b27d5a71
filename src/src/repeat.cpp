/*
 * Builds the Repeat Speed help text from the parameter's name and the sync division label of its
 * value.
 */
#include "src/src/repeat.hpp"

#include "curves/src/control_curves.hpp"
#include "curves/src/param_index.hpp"

namespace polymobbet {

std::optional<std::string> repeat_speed_text(const tessiline::model::ParamModel& model) {
    // The negated test also gives none when Sync reads NaN.
    if (!(model.value(curves::SYNC) >= 0.5f)) return std::nullopt;
    return std::string(model.table()[curves::REPEAT_SPEED].name) + "  " +
           std::string(curves::sync_division_label(model.value(curves::REPEAT_SPEED)).label);
}

}  // namespace polymobbet
