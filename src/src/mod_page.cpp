#include "src/src/mod_page.hpp"

#include "curves/src/param_index.hpp"

namespace polymobbet {

curves::ModSlot decode_mod_slot(std::span<const float> values, uint32_t n) {
    curves::ModSlot slot;
    for (uint32_t field = 0; field < curves::SLOT_FIELD_COUNT; ++field)
        slot.set_field(field, values[curves::mod_param(n, curves::SlotField(field))]);
    return slot;
}

uint32_t count_active_slots(const tessiline::model::ParamModel& model) {
    uint32_t active = 0;
    for (uint32_t n = 0; n < curves::SLOT_COUNT; ++n) {
        const curves::ModSlot slot = decode_mod_slot(model.values(), n);
        if (slot.on != 0 && slot.depth != 0.0 && slot.is_valid()) ++active;
    }
    return active;
}

bool mod_slots_active(const tessiline::model::ParamModel& model) {
    return count_active_slots(model) > 0;
}

std::optional<std::string> matrix_tooltip(const tessiline::model::ParamModel& model) {
    const uint32_t n = count_active_slots(model);
    return "Matrix  " + std::to_string(n) + " slot" + (n == 1 ? "" : "s") + " active";
}

}  // namespace polymobbet
