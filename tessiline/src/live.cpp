/*
 * Builds the editor's live store from a layout, giving each meter control an empty slot, and finds
 * a control's slot by a linear search over those slots.
 */
#include "tessiline/src/live.hpp"

namespace tessiline {

LiveState::LiveState(const core::Layout& layout) : scope_buffer(bridge::SCOPE_LEN, 0.0f) {
    for (const core::ControlSpec& c : layout.controls)
        if (c.kind == core::ControlKind::Meter) {
            MeterSlot slot;
            slot.control = c.id;
            meters.push_back(slot);
        }
    scope_snapshot.reserve(SCOPE_WINDOW);
}

MeterSlot* LiveState::meter_for(core::ControlId control) {
    for (MeterSlot& slot : meters)
        if (slot.control == control) return &slot;
    // Null for a control that is not a meter.
    return nullptr;
}

const MeterSlot* LiveState::meter_for(core::ControlId control) const {
    return const_cast<LiveState*>(this)->meter_for(control);
}

}  // namespace tessiline
