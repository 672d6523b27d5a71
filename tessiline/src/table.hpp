#pragma once
// The framework's grid of parameter cells, a modal overlay: columns under a header band, rows of
// 20 points whose cells show and edit one parameter each (a toggle, a value menu, a horizontal
// value slider), or show a text, or are a button. The table caches the values it shows, re-reads
// them from the model at every update and damages only the rows that changed; every edit goes
// through the editor's gesture helpers, so it reaches the host and the undo history. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessiline-model/src/model.hpp"
#include "tessiline-model/src/param.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/list.hpp"
#include "tessiline/src/overlay.hpp"

namespace tessiline {

struct TableColumn {
    TableColumn(std::string_view column_name, float column_width)
        : name(column_name), width(column_width) {}
    std::string name;
    float width;
};

struct TableCell {
    enum class Kind : uint8_t {
        Text = 0,
        Toggle = 1,
        Menu = 2,
        MenuWithSetter = 3,
        MenuWithIcons = 4,
        Slider = 5,
        Button = 6,
        Message = 7,
    };
    // What a press on a button does.
    using Action = std::function<void(EditorState&)>;

    Kind kind = Kind::Text;
    std::string text;  // Text: the text; Button: the label
    uint32_t param = 0;
    EditorState::GroupedSetter setter;  // MenuWithSetter: takes the chosen plain value
    List::RowIcon icon;                 // MenuWithIcons: paints a label's icon
    Action action;                      // Button

    static TableCell text_cell(std::string text);
    static TableCell toggle(uint32_t param);
    static TableCell menu(uint32_t param);
    static TableCell menu_with_setter(EditorState::GroupedSetter setter, uint32_t param);
    static TableCell menu_with_icons(List::RowIcon icon, uint32_t param);
    static TableCell slider(uint32_t param);
    static TableCell button(std::string label, Action action);
    static TableCell message();

    // Kinds 1 to 5 show and edit a parameter.
    bool has_param() const { return kind >= Kind::Toggle && kind <= Kind::Slider; }
    bool is_menu() const { return kind >= Kind::Menu && kind <= Kind::MenuWithIcons; }
};

struct TableRow {
    // True draws the row dim.
    using Inactive = std::function<bool(const model::ParamModel&)>;
    // True marks a label of a cell's value menu as not fitting the row (it stays choosable).
    using Incompatible =
        std::function<bool(const model::ParamModel&, uint32_t param, uint32_t label)>;
    // A row message, shown by message cells and colouring the row.
    using Message = std::function<std::optional<std::string>(const model::ParamModel&)>;

    std::vector<TableCell> cells;  // one per column, in column order
    Inactive inactive;
    Incompatible incompatible;
    Message message;
};

class Table final : public Overlay {
public:
    static constexpr float ROW_HEIGHT = 20.0f;
    // Points of travel that cover a slider's whole range.
    static constexpr float SLIDER_SPAN = 300.0f;
    static constexpr float FINE = 0.1f;
    static constexpr float WHEEL_STEP = 0.01f;
    // A value menu shows at most this many rows and scrolls beyond.
    static constexpr uint64_t MENU_ROWS = 10;

    // Takes the parameter table from the editor's model and fills the caches. RuleError when a
    // row's cells do not match the columns or a cell names a parameter beyond the table. No
    // hover, no drag, scroll 0, no close box.
    Table(core::Rect rect, std::vector<TableColumn> columns, std::vector<TableRow> rows,
          const EditorState& state);

    void set_close_box(bool shown) { close_box_ = shown; }

    // The cached value of a parameter, normalised by its spec (0 before it is read).
    float value_at(uint32_t param) const;
    // Refreshes the caches from the model; the rows whose values, inactive answers or messages
    // changed, in row order.
    std::vector<size_t> rebuild_rows(const model::ParamModel& model);
    // The value menu of a menu cell, placed under or over the cell; none for a cell that is no
    // menu.
    std::unique_ptr<List> open_value_menu(size_t row, size_t column, const EditorState& state);

    // ---- geometry (logical points) ----
    const core::Rect& rect() const { return rect_; }
    size_t row_count() const { return rows_.size(); }
    float scroll() const { return scroll_; }
    // The body's height, h - 22 (never negative).
    float body_height() const;
    core::Rect body() const;
    float max_scroll() const;
    float column_left(size_t column) const;
    // Top of row r on screen: y + 21 + 20 r - scroll.
    float row_top(size_t row) const;
    // A cell's whole rectangle (not cut to the body).
    core::Rect cell_rect(size_t row, size_t column) const;
    struct CellIndex {
        size_t row, column;
        friend bool operator==(const CellIndex&, const CellIndex&) = default;
    };
    std::optional<CellIndex> cell_at(float px, float py) const;
    std::optional<CellIndex> hover() const { return hover_; }
    bool close_hovered() const { return close_hovered_; }
    bool dragging() const { return drag_.active; }
    // The close box's hit and damage area, (x + w - 21, y + 1, 20, 20).
    core::Rect close_area() const;

    // ---- the Overlay operations ----
    core::Rect bounds() const override { return rect_; }
    void paint(cairo_t* canvas, const text::Transform& transform) const override;
    CursorKind cursor_at(float x, float y) const override;
    OverlayReply handle_event(const core::InputEvent& event, EditorState& state) override;
    std::optional<core::Rect> opaque_rect() const override { return panel_opaque_rect(rect_); }
    bool takes_keys() const override { return false; }
    OverlayDamage refresh(EditorState& state) override;
    // "table 8 rows [x y w h]", then the hover cell, a drag's parameter, the scroll and the dim
    // rows ("dim 1 2").
    std::string describe() const override;

private:
    OverlayReply press(const core::InputEvent::Press& e, EditorState& state);
    // Ends a slider's drag and its gesture, where it is.
    OverlayReply release(EditorState& state);
    OverlayReply move(const core::InputEvent::Move& e, EditorState& state);
    OverlayReply wheel(const core::InputEvent::Wheel& e, EditorState& state);
    const TableCell* cell(const std::optional<CellIndex>& at) const;
    // A cell's rectangle cut to the body; none when nothing of it shows.
    std::optional<core::Rect> visible_cell(const CellIndex& at) const;
    // The cached value as it is shown: clamped to the parameter's range (NaN reads its minimum).
    float shown_value(uint32_t param) const;
    bool on_close_box(float px, float py) const;

    std::optional<CellIndex> hover_;
    std::vector<TableColumn> columns_;
    std::vector<TableRow> rows_;
    std::vector<uint32_t> watched_;
    std::vector<float> cached_;
    std::vector<uint8_t> changed_;  // per parameter, scratch of rebuild_rows
    std::vector<uint8_t> inactive_;
    std::vector<std::optional<std::string>> messages_;
    struct {
        bool active = false;
        uint32_t param = 0;
        float press_value = 0.0f;
        float press_x = 0.0f;
    } drag_;
    std::span<const model::ParamSpec> table_;
    core::Rect rect_;
    float scroll_ = 0.0f;
    bool close_box_ = false;
    bool close_hovered_ = false;
};

// Where a table's value menu of n labels opens for a cell in an area of aw x ah points: below
// the cell when the space below is at least the space above or holds all its rows, else above;
// at most 10 rows, at least 100 points wide (130 with icons).
core::Rect table_menu_rect(const core::Rect& cell, uint64_t labels, bool icons, float aw, float ah);

}  // namespace tessiline
