/*
 * Builds the modulation page, a table with one row per slot that floats above the matrix button.
 * table_columns and mod_matrix_row supply the columns and rows, and each row's cells are bound to
 * that slot's parameters. build_mod_matrix_page places the table using the layout, and
 * open_mod_matrix adapts it to the panel-factory signature. The row callbacks hand work to the
 * mod_slots functions: setting the source, resetting the slot, greying an inactive slot and
 * refusing invalid routes.
 */
#include "src/src/mod_page.hpp"

#include <cmath>

#include "curves/src/param_index.hpp"
#include "src/src/product_editor.hpp"
#include "tessiline-base/src/rule_error.hpp"
#include "tessiline/src/controller.hpp"
#include "tessiline/src/editor_state.hpp"

namespace polymobbet {

using tessiline::TableCell;
using tessiline::model::ParamModel;

namespace {

// A column's header text and its width in points.
struct ColumnSpec {
    std::string_view name;
    float width;
};

// The widths add up to the page's inner width.
constexpr ColumnSpec MOD_COLUMNS[] = {
    {"On", 26},    {"#", 20},        {"Source", 86},      {"Dest", 100}, {"Depth", 110},
    {"Curve", 86}, {"Scale By", 86}, {"Scale Curve", 86}, {"", 24},
};
// Checked at compile time that the widths 26+20+86+100+110+86+86+86+24 sum to 624, which is 626 −
// 2 for the 1-point border on each side. Changing a width or MOD_PAGE_WIDTH alone fails the build.
static_assert([] {
    float sum = 0;
    for (const ColumnSpec& c : MOD_COLUMNS) sum += c.width;
    return sum == MOD_PAGE_WIDTH - 2;
}());

// The reset button's label, U+00D7.
constexpr std::string_view RESET_LABEL = "\u00D7";

uint32_t slot_param(uint32_t n, curves::SlotField field) { return curves::mod_param(n, field); }

}  // namespace

std::vector<tessiline::TableColumn> table_columns() {
    std::vector<tessiline::TableColumn> columns;
    // Columns keep MOD_COLUMNS order, which mod_matrix_row's cells must follow one for one.
    for (const ColumnSpec& c : MOD_COLUMNS) columns.emplace_back(c.name, c.width);
    return columns;
}

tessiline::TableRow mod_matrix_row(uint32_t n) {
    using curves::SlotField;
    tessiline::TableRow row;
    // The cells follow the column order. The number cell shows n + 1, so slot 0 reads "1". Source
    // uses a setter rather than a plain menu, so that choosing a source in a blank slot also turns
    // the slot on.
    row.cells = {
        TableCell::toggle(slot_param(n, curves::SLOT_ON)),
        TableCell::text_cell(std::to_string(n + 1)),
        TableCell::menu_with_setter(
            [n](ParamModel& model, float value) { set_mod_source(model, n, value); },
            slot_param(n, curves::SLOT_SOURCE)),
        TableCell::menu(slot_param(n, curves::SLOT_DEST)),
        TableCell::slider(slot_param(n, curves::SLOT_DEPTH)),
        TableCell::menu(slot_param(n, curves::SLOT_CURVE)),
        TableCell::menu(slot_param(n, curves::SLOT_SCALE_BY)),
        TableCell::menu(slot_param(n, curves::SLOT_SCALE_CURVE)),
        TableCell::button(std::string(RESET_LABEL),
                          [n](tessiline::EditorState& state) {
                              // reset_mod_slot leaves flushing to its caller, so the button
                              // flushes right after the reset.
                              reset_mod_slot(state.model(), n);
                              state.flush_edits();
                          }),
    };
    // Greys the row when the slot does not act.
    row.inactive = [n](const ParamModel& model) { return mod_slot_inactive(model, n); };
    // The menu label index is passed as the candidate plain value, so a menu entry is refused when
    // picking it would make the route invalid.
    row.incompatible = [n](const ParamModel& model, uint32_t param, uint32_t label) {
        return mod_slot_edit_blocked(model, n, param, static_cast<float>(label));
    };
    return row;
}

std::unique_ptr<tessiline::Table> build_mod_matrix_page(const tessiline::EditorState& state) {
    const tessiline::core::Layout& layout = state.layout();
    const tessiline::core::ControlSpec* button = layout.find_control(MATRIX_BUTTON);
    // The page is placed relative to the matrix button, so a layout without that button is a rule
    // error rather than a misplaced page.
    if (!button)
        throw tessiline::base::RuleError(
            "the modulation page opens above the matrix button, which the layout lacks");
    std::vector<tessiline::TableRow> rows;
    for (uint32_t n = 0; n < curves::SLOT_COUNT; ++n) rows.push_back(mod_matrix_row(n));
    // x centres the page, rounded to a whole point: a layout 1000 wide gives round(374 / 2) = 187.
    // y puts the page's bottom 4 points above the button: a button at y 500 gives 500 − 4 − 182 =
    // 314.
    const tessiline::core::Rect rect{std::round((layout.width - MOD_PAGE_WIDTH) / 2.0f),
                                     button->rect.y - 4.0f - MOD_PAGE_HEIGHT, MOD_PAGE_WIDTH,
                                     MOD_PAGE_HEIGHT};
    auto page = std::make_unique<tessiline::Table>(rect, table_columns(), std::move(rows), state);
    page->set_close_box(true);
    return page;
}

std::unique_ptr<tessiline::Overlay> open_mod_matrix(tessiline::EditorState& state,
                                                    tessiline::core::ControlId) {
    // The control id is ignored; every call builds a fresh page.
    return build_mod_matrix_page(state);
}

}  // namespace polymobbet
