#pragma once
// The modulation slots as the faceplate's matrix button sees them: a slot decoded from its seven
// parameters, how many slots act on the sound, the button's lamp and its help text. Main thread.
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

}  // namespace polymobbet
