#pragma once
// Where a user points in the editor's overlays, taken from their own geometry (logical points):
// the rows of a list or menu, and the preset browser's rows, close area and search field. For the
// tests that drive them by events or by script. Main thread.
#include <cstdint>

#include "tessiline-core/src/layout.hpp"
#include "tessiline/src/browser.hpp"
#include "tessiline/src/editor_view.hpp"
#include "tessiline/src/list.hpp"

namespace tessiline::testing {

// The middle of row `row` of an unscrolled list whose rectangle starts at y `top`.
inline float list_row_middle(float top, uint64_t row) {
    const List list({0.0f, top, 0.0f, 0.0f}, {}, {});
    return list.row_top(row) + List::ROW_HEIGHT / 2.0f;
}

// Row `row` of a menu whose top left corner is `corner` (a menu opened there), 20 points in.
inline core::Point menu_row(core::Point corner, uint64_t row) {
    return {corner.x + 20.0f, list_row_middle(corner.y, row)};
}

// The browser as the editor opens it over its whole area.
struct BrowserPoints {
    BrowserLayout layout;

    explicit BrowserPoints(const core::Layout& editor) : layout(modal_rect(editor)) {}

    // The middle of folder row `row`, unscrolled.
    core::Point folder_row(uint64_t row) const {
        const core::Rect& rows = layout.folder_rows;
        return {rows.x + rows.w / 2.0f, list_row_middle(layout.folder_list.y, row)};
    }
    // Preset row `row`, unscrolled, on its name: well left of the row's "more" icon.
    core::Point preset_row(uint64_t row) const {
        return {layout.preset_rows.x + 110.0f, list_row_middle(layout.preset_list.y, row)};
    }
    // Inside the close area, outside the painted box.
    core::Point close() const { return {layout.close_area.x + 1.0f, layout.close_area.y + 1.0f}; }
    // The middle of the search field.
    core::Point search() const {
        const core::Rect& f = layout.search_field;
        return {f.x + f.w / 2.0f, f.y + f.h / 2.0f};
    }
};

}  // namespace tessiline::testing
