#pragma once
// The modulation slots as the editor sees them: a slot decoded from its seven parameters, how many
// slots act on the sound, the matrix button's lamp and help text, and how slot edits are judged
// and reset. Apart from the page that shows them (mod_page): the faceplate's matrix button reads
// them without it. Main thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "curves/src/mod_routes.hpp"
#include "tessiline-model/src/model.hpp"

namespace polymobbet {

// Slot n (0..7) from the full value list (one plain value per parameter).
curves::ModSlot decode_mod_slot(std::span<const float> values, uint32_t n);
// The slots that are on, have a depth and route validly: 0..8.
uint32_t count_active_slots(const tessiline::model::ParamModel& model);
// The matrix button's lamp: some slot is active.
bool mod_slots_active(const tessiline::model::ParamModel& model);
// "Matrix  1 slot active", "Matrix  0 slots active".
std::optional<std::string> matrix_tooltip(const tessiline::model::ParamModel& model);

// All seven parameters of slot n to 0 (On off, Depth 0; not their defaults) as one undo group.
// The caller flushes.
void reset_mod_slot(tessiline::model::ParamModel& model, uint32_t n);
// The Source menu's setter: sets Source; a blank slot (all seven at 0) is switched on with it.
// Run inside one undo group.
void set_mod_source(tessiline::model::ParamModel& model, uint32_t n, float value);
// Whether giving parameter p of slot n the value v would make the slot route invalidly (only
// Source, Dest and Scale By can).
bool mod_slot_edit_blocked(const tessiline::model::ParamModel& model, uint32_t n, uint32_t p,
                           float v);
// The slot does not act: off, no depth, or an invalid route.
bool mod_slot_inactive(const tessiline::model::ParamModel& model, uint32_t n);

}  // namespace polymobbet
