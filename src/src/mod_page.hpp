#pragma once
// The modulation page: the eight slots as a parameter table over the faceplate, opened by the
// matrix button; a slot decoded from its seven parameters, how many slots act on the sound, the
// button's lamp and help text, and how slot edits are judged and reset. Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "curves/src/mod_routes.hpp"
#include "tessiline-core/src/layout.hpp"
#include "tessiline-model/src/model.hpp"
#include "tessiline/src/table.hpp"

namespace tessiline {
class EditorState;
class Overlay;
}  // namespace tessiline

namespace polymobbet {

// The page's size in points: the columns fill its width inside a 1-point border.
inline constexpr float MOD_PAGE_WIDTH = 626.0f;
inline constexpr float MOD_PAGE_HEIGHT = 182.0f;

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

// The nine columns: On, #, Source, Dest, Depth, Curve, Scale By, Scale Curve and the reset.
std::vector<tessiline::TableColumn> table_columns();
// Slot n's row: its toggle, number, menus, depth slider and reset button.
tessiline::TableRow mod_matrix_row(uint32_t n);
// The page, 626 x 182, centred on the faceplate just above the matrix button, with a close box.
std::unique_ptr<tessiline::Table> build_mod_matrix_page(const tessiline::EditorState& state);
// The matrix button's panel factory: always the page.
std::unique_ptr<tessiline::Overlay> open_mod_matrix(tessiline::EditorState& state,
                                                    tessiline::core::ControlId control);

}  // namespace polymobbet
