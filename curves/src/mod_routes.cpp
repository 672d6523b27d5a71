/*
 * Fills a matrix slot from its plain parameter values and decides whether its route may run.
 * set_field rounds each value to a step and clamps source, destination and Scale By into their
 * tables, so ModSlot::value reads only valid entries. is_valid rejects only engine-wide
 * destinations that have a per-voice source or Scale By.
 */
#include "curves/src/mod_routes.hpp"

#include <algorithm>
#include <cmath>

#include "curves/src/control_curves.hpp"
#include "curves/src/param_index.hpp"

namespace curves {

namespace {

// Anything past the last curve is plain Lin.
void set_curve(uint8_t& shape, uint8_t& polarity, uint32_t r) {
    // Curve 7 gives shape 1 (Exp) and polarity 2 (Abs), the "Abs Exp" label.
    shape = r < CURVE_COUNT ? static_cast<uint8_t>(r % 3) : 0;
    polarity = r < CURVE_COUNT ? static_cast<uint8_t>(r / 3) : 0;
}

}  // namespace

void ModSlot::set_field(uint32_t field, float value) {
    // Rounded once for every field, although On and Depth read the raw value.
    const uint32_t r = step_index(value);
    switch (field) {
        case SLOT_ON:
            on = toggle_on(value) ? 1 : 0;
            break;
        case SLOT_SOURCE:
            source = static_cast<uint8_t>(std::min<uint32_t>(r, SOURCE_COUNT - 1));
            break;
        case SLOT_DEST:
            dest = static_cast<uint8_t>(std::min<uint32_t>(r, DEST_COUNT - 1));
            break;
        case SLOT_CURVE:
            set_curve(curve_shape, curve_polarity, r);
            break;
        case SLOT_SCALE_BY:
            // Step 0 is None; any other step r names source r - 1, clamped to the last source.
            scale_by = r == 0 ? SCALE_BY_NONE
                              : static_cast<uint8_t>(std::min<uint32_t>(r - 1, SOURCE_COUNT - 1));
            break;
        case SLOT_SCALE_CURVE:
            set_curve(scale_shape, scale_polarity, r);
            break;
        case SLOT_DEPTH:
            depth = value;
            break;
        default:
            break;
    }
}

bool ModSlot::is_valid() const {
    // Per-voice destinations accept every source and Scale By.
    if (!is_global_dest(dest)) return true;
    return is_global_source(source) && (scale_by == SCALE_BY_NONE || is_global_source(scale_by));
}

}  // namespace curves
