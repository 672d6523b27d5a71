/*
 * Builds the VCO 2 help text: the parameter's name and the ratio text for its value under the
 * current Tuning mode.
 */
#include "src/src/vco2.hpp"

#include <cmath>

#include "curves/src/param_index.hpp"
#include "curves/src/vco2_ratio.hpp"

namespace polymobbet {

std::optional<std::string> vco2_text(const tessiline::model::ParamModel& model) {
    // Rounded first, so 1.6 counts as 2 and picks Equal, and anything that rounds below 1 picks
    // Free.
    const float tuning = std::round(model.value(curves::TUNING));
    const auto mode = tuning >= 2.0f   ? curves::Tuning::Equal
                      : tuning >= 1.0f ? curves::Tuning::Just
                                       : curves::Tuning::Free;
    return std::string(model.table()[curves::VCO2].name) + "  " +
           curves::vco2_ratio_text(model.value(curves::VCO2), mode);
}

}  // namespace polymobbet
