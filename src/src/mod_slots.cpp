/*
 * Reads and edits the modulation slots through the parameter model. decode_mod_slot gathers a
 * slot's fields from the flat value list, and the count, lamp, tooltip and inactive checks all
 * decode each slot anew and test it with acts. reset_mod_slot and set_mod_source write through the
 * model. mod_slot_edit_blocked tries a candidate value on a decoded copy, so the model is never
 * touched.
 */
#include "src/src/mod_slots.hpp"

#include "curves/src/param_index.hpp"
#include "tessiline/src/controller.hpp"

namespace polymobbet {

using tessiline::model::EditSource;
using tessiline::model::ParamModel;

namespace {

uint32_t slot_param(uint32_t n, curves::SlotField field) { return curves::mod_param(n, field); }

// On, with a depth, and routed validly.
bool acts(const curves::ModSlot& slot) {
    // A slot acts only if all three hold; depth is compared exactly with 0.
    return slot.on != 0 && slot.depth != 0.0 && slot.is_valid();
}

}  // namespace

curves::ModSlot decode_mod_slot(std::span<const float> values, uint32_t n) {
    curves::ModSlot slot;
    for (uint32_t field = 0; field < curves::SLOT_FIELD_COUNT; ++field)
        slot.set_field(field, values[slot_param(n, curves::SlotField(field))]);
    return slot;
}

uint32_t count_active_slots(const ParamModel& model) {
    uint32_t active = 0;
    for (uint32_t n = 0; n < curves::SLOT_COUNT; ++n)
        if (acts(decode_mod_slot(model.values(), n))) ++active;
    return active;
}

bool mod_slots_active(const ParamModel& model) { return count_active_slots(model) > 0; }

std::optional<std::string> matrix_tooltip(const ParamModel& model) {
    const uint32_t n = count_active_slots(model);
    // The word is singular only for exactly one slot.
    return "Matrix  " + std::to_string(n) + " slot" + (n == 1 ? "" : "s") + " active";
}

void reset_mod_slot(ParamModel& model, uint32_t n) {
    // Each field gets its own begin/set/end gesture under the Editor source. The surrounding
    // history group makes the seven edits one undo step.
    auto editor = model.handle(EditSource::Editor);
    model.history().begin_group();
    for (uint32_t field = 0; field < curves::SLOT_FIELD_COUNT; ++field) {
        const uint32_t p = slot_param(n, curves::SlotField(field));
        editor.begin_gesture(p);
        editor.set(p, 0.0f);
        editor.end_gesture(p);
    }
    model.history().end_group();
}

void set_mod_source(ParamModel& model, uint32_t n, float value) {
    // Blankness is judged before Source is written; after the write, a non-zero source would
    // always make the slot look used.
    bool blank = true;
    for (uint32_t field = 0; field < curves::SLOT_FIELD_COUNT; ++field)
        if (model.value(slot_param(n, curves::SlotField(field))) != 0.0f) blank = false;
    tessiline::gesture_plain(model, slot_param(n, curves::SLOT_SOURCE), value);
    // Only a slot whose seven fields were all 0 is switched on; an existing slot that is off stays
    // off.
    if (blank) tessiline::gesture_plain(model, slot_param(n, curves::SLOT_ON), 1.0f);
}

bool mod_slot_edit_blocked(const ParamModel& model, uint32_t n, uint32_t p, float v) {
    const uint32_t base = slot_param(n, curves::SLOT_ON);
    // Parameters outside slot n are never blocked. This relies on slot n's fields being contiguous
    // from SLOT_ON. The p < base test comes first, so the unsigned subtraction cannot wrap.
    if (p < base || p - base >= curves::SLOT_FIELD_COUNT) return false;
    const uint32_t field = p - base;
    if (field != curves::SLOT_SOURCE && field != curves::SLOT_DEST &&
        field != curves::SLOT_SCALE_BY)
        return false;
    // The candidate value is tried on a copy.
    curves::ModSlot slot = decode_mod_slot(model.values(), n);
    slot.set_field(field, v);
    switch (field) {
        case curves::SLOT_SOURCE:
            // For Source, only the route to the current Dest is checked.
            return !curves::mod_route_allowed(slot.dest, slot.source);
        case curves::SLOT_SCALE_BY:
            // Scale By set to none is always allowed; any other value must route to Dest.
            return slot.scale_by != curves::SCALE_BY_NONE &&
                   !curves::mod_route_allowed(slot.dest, slot.scale_by);
        default:
            // Dest is judged by the whole slot's validity.
            return !slot.is_valid();
    }
}

bool mod_slot_inactive(const ParamModel& model, uint32_t n) {
    return !acts(decode_mod_slot(model.values(), n));
}

}  // namespace polymobbet
