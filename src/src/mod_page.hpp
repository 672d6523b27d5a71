#pragma once
// The modulation page: the eight slots as a parameter table over the faceplate, opened by the
// matrix button. Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/src/mod_slots.hpp"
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
