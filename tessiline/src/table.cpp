/*
 * A scrolling overlay table of parameter rows is built, refreshed, driven by input and painted
 * here. Each row has one cell per column, and a cell shows text, a toggle, a value menu, a slider,
 * a button or the row's message. The constructor checks the rows against the columns and the
 * parameter table, then primes the value caches. refresh compares the model's values bit for bit
 * with those caches and damages only the row strips that changed. handle_event routes events to
 * press, release, move and wheel. A slider press opens a gesture that move updates and release or
 * cancel closes. paint reads only the caches and state.
 */
#include "tessiline/src/table.hpp"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <variant>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-core/src/widget.hpp"
#include "tessiline-text/src/lib.hpp"
#include "tessiline/src/controller.hpp"
#include "tessiline/src/dropdown.hpp"
#include "tessiline/src/widget.hpp"

namespace tessiline {

using base::RuleError;

namespace {

constexpr float ROW = Table::ROW_HEIGHT;
// The header is HEADER tall below a one-unit border, which is why the body starts at rect_.y + 21.
constexpr float HEADER = 20.0f;
constexpr float MENU_ROW = List::ROW_HEIGHT;
constexpr text::Rgba8 COLUMN_NAME{141, 141, 146, 255};
constexpr text::Rgba8 SLIDER_TRACK{255, 255, 255, 22};

std::optional<core::Rect> intersect(const core::Rect& a, const core::Rect& b) {
    // The result is none when the rectangles only touch or do not overlap. A NaN edge also gives
    // none, because every comparison with it is false.
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (!(x1 > x0 && y1 > y0)) return std::nullopt;
    return core::Rect{x0, y0, x1 - x0, y1 - y0};
}

// Edges count as inside, so a box that reaches the view's edge exactly is still drawn.
bool inside(const core::Rect& inner, const core::Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// Converts position and size into the left, top, right and bottom edges the text clip takes.
text::ClipRect clip_of(const core::Rect& r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }

// A device-pixel edge for a logical x at scale s.
float snapped(float x, float s) { return std::round(x * s) / s; }

CursorKind cell_cursor(TableCell::Kind kind) {
    switch (kind) {
        case TableCell::Kind::Text:
        case TableCell::Kind::Message:
            return 0;
        case TableCell::Kind::Slider:
            return 4;
        default:
            return 1;
    }
}

}  // namespace

// ---- cells ----

namespace {

// Fields other than kind and param keep the defaults of TableCell.
TableCell param_cell(TableCell::Kind kind, uint32_t param) {
    TableCell c;
    c.kind = kind;
    c.param = param;
    return c;
}

}  // namespace

TableCell TableCell::text_cell(std::string text) {
    TableCell c;
    c.text = std::move(text);
    return c;
}

TableCell TableCell::toggle(uint32_t param) { return param_cell(Kind::Toggle, param); }

TableCell TableCell::menu(uint32_t param) { return param_cell(Kind::Menu, param); }

TableCell TableCell::menu_with_setter(EditorState::GroupedSetter setter, uint32_t param) {
    TableCell c = param_cell(Kind::MenuWithSetter, param);
    c.setter = std::move(setter);
    return c;
}

TableCell TableCell::menu_with_icons(List::RowIcon icon, uint32_t param) {
    TableCell c = param_cell(Kind::MenuWithIcons, param);
    c.icon = std::move(icon);
    return c;
}

TableCell TableCell::slider(uint32_t param) { return param_cell(Kind::Slider, param); }

TableCell TableCell::button(std::string label, Action action) {
    TableCell c;
    c.kind = Kind::Button;
    c.text = std::move(label);
    c.action = std::move(action);
    return c;
}

TableCell TableCell::message() {
    TableCell c;
    c.kind = Kind::Message;
    return c;
}

// ---- construction ----

Table::Table(core::Rect rect, std::vector<TableColumn> columns, std::vector<TableRow> rows,
             const EditorState& state)
    : columns_(std::move(columns)), rows_(std::move(rows)), table_(state.table()), rect_(rect) {
    for (size_t r = 0; r < rows_.size(); ++r) {
        const std::vector<TableCell>& cells = rows_[r].cells;
        // Every row must have exactly one cell per column; otherwise construction throws and names
        // the row.
        if (cells.size() != columns_.size())
            throw RuleError("table row " + std::to_string(r) + " has " +
                            std::to_string(cells.size()) + " cells for " +
                            std::to_string(columns_.size()) +
                            " columns. Give every row one cell per column");
        // Each parameter cell's index is checked against the parameter table before anything reads
        // table_[param].
        for (size_t c = 0; c < cells.size(); ++c)
            if (cells[c].has_param())
                if (auto message = check_param_index(table_, cells[c].param))
                    throw RuleError("table row " + std::to_string(r) + ", column \"" +
                                    columns_[c].name + "\" " + *message);
    }
    // The renderer is per thread: make it now, while the table is built on the GUI thread.
    (void)text::TextRenderer::thread_init();
    (void)rebuild_rows(state.model());
}

// ---- caches ----

float Table::shown_value(uint32_t param) const {
    const model::ParamSpec& spec = table_[param];
    // The cache holds NaN until a parameter's first pass, and any parameter past its end also
    // reads as NaN. Both cases show the clamped minimum.
    const float v =
        param < cached_.size() ? cached_[param] : std::numeric_limits<float>::quiet_NaN();
    return std::isnan(v) ? spec.clamp(spec.min) : spec.clamp(v);
}

float Table::value_at(uint32_t param) const {
    // A parameter outside the table gives 0; otherwise the normalized value is clamped to [0, 1]
    // for the slider's fill.
    if (param >= table_.size()) return 0.0f;
    return std::clamp(table_[param].to_normalized(shown_value(param)), 0.0f, 1.0f);
}

std::vector<size_t> Table::rebuild_rows(const model::ParamModel& model) {
    // On the first call only, the caches are sized to the whole parameter table and each cell
    // parameter is added once to watched_. The cached NaN makes each watched value show as changed
    // on this first pass.
    if (cached_.empty()) {
        cached_.assign(table_.size(), std::numeric_limits<float>::quiet_NaN());
        changed_.assign(table_.size(), 0);
        for (const TableRow& row : rows_)
            for (const TableCell& cell : row.cells)
                if (cell.has_param() &&
                    std::find(watched_.begin(), watched_.end(), cell.param) == watched_.end())
                    watched_.push_back(cell.param);
    }
    // resize keeps the flags and messages already stored, so the comparison below sees the
    // previous pass's.
    inactive_.resize(rows_.size(), 0);
    messages_.resize(rows_.size());

    for (const uint32_t p : watched_) {
        const float now = model.value(p);
        // Comparing bits rather than with == keeps a NaN that stays NaN from counting as a change
        // each time. It also counts 0.0 to -0.0 as one.
        changed_[p] = std::bit_cast<uint32_t>(now) != std::bit_cast<uint32_t>(cached_[p]);
        if (changed_[p]) cached_[p] = now;
    }

    std::vector<size_t> rows;
    for (size_t r = 0; r < rows_.size(); ++r) {
        const TableRow& row = rows_[r];
        // A row is reported when its inactive flag, its message or any of its watched parameters
        // changed. A missing predicate means active and no message.
        const uint8_t inactive = row.inactive && row.inactive(model) ? 1 : 0;
        std::optional<std::string> message = row.message ? row.message(model) : std::nullopt;
        bool changed = inactive != inactive_[r] || message != messages_[r];
        for (const TableCell& cell : row.cells)
            if (cell.has_param() && changed_[cell.param]) changed = true;
        inactive_[r] = inactive;
        messages_[r] = std::move(message);
        if (changed) rows.push_back(r);
    }
    // Row indices come out in ascending order.
    return rows;
}

OverlayDamage Table::refresh(EditorState& state) {
    const std::vector<size_t> rows = rebuild_rows(state.model());
    std::vector<core::Rect> rects;
    for (const size_t r : rows)
        if (auto strip = intersect({rect_.x + 1.0f, row_top(r), rect_.w - 2.0f, ROW}, body()))
            rects.push_back(*strip);
    if (rects.empty()) return OverlayDamage::none();
    return OverlayDamage::list(std::move(rects));
}

// ---- geometry ----

float Table::body_height() const { return std::max(0.0f, rect_.h - 22.0f); }

// The body is the area below the header rule, one unit inside the border; body_height takes 21 off
// the top and 1 off the bottom.
core::Rect Table::body() const {
    return {rect_.x + 1.0f, rect_.y + 21.0f, rect_.w - 2.0f, body_height()};
}

float Table::max_scroll() const {
    // The result is the rows' total height minus the body height, never negative, so a table that
    // fits cannot scroll.
    return std::max(0.0f, ROW * static_cast<float>(rows_.size()) - body_height());
}

float Table::column_left(size_t column) const {
    float left = rect_.x + 1.0f;
    // The sum of the widths before the column; an index past the end gives the right edge of all
    // the columns.
    for (size_t c = 0; c < column && c < columns_.size(); ++c) left += columns_[c].width;
    return left;
}

float Table::row_top(size_t row) const {
    return rect_.y + 21.0f + ROW * static_cast<float>(row) - scroll_;
}

core::Rect Table::cell_rect(size_t row, size_t column) const {
    const float width = column < columns_.size() ? columns_[column].width : 0.0f;
    return {column_left(column), row_top(row), width, ROW};
}

std::optional<Table::CellIndex> Table::cell_at(float px, float py) const {
    const core::Rect& r = rect_;
    const float vh = body_height();
    // A NaN px or py fails this test, because the comparisons are false.
    if (!(px >= r.x + 1.0f && px < r.x + r.w - 1.0f && py >= r.y + 21.0f && py < r.y + 21.0f + vh))
        return std::nullopt;
    // The row comes from the offset into the scrolled content; for example, a point 2.5 rows below
    // the body top with no scroll gives row 2.
    const double row = std::floor((double{py} - (r.y + 21.0f) + scroll_) / ROW);
    if (!(row >= 0.0) || row >= static_cast<double>(rows_.size())) return std::nullopt;
    float left = r.x + 1.0f;
    // A point right of the last column gives none, even inside the body.
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (px >= left && px < left + columns_[c].width)
            return CellIndex{static_cast<size_t>(row), c};
        left += columns_[c].width;
    }
    return std::nullopt;
}

// A 20-unit square at the top right, inside the border and level with the header.
core::Rect Table::close_area() const { return {rect_.x + rect_.w - 21.0f, rect_.y + 1.0f, 20, 20}; }

bool Table::on_close_box(float px, float py) const {
    const core::Rect a = close_area();
    return close_box_ && px >= a.x && px < a.x + a.w && py >= a.y && py < a.y + a.h;
}

const TableCell* Table::cell(const std::optional<CellIndex>& at) const {
    // Bounds are checked on both indices, so a stale or absent index gives null rather than a bad
    // read.
    if (!at || at->row >= rows_.size() || at->column >= rows_[at->row].cells.size()) return nullptr;
    return &rows_[at->row].cells[at->column];
}

std::optional<core::Rect> Table::visible_cell(const CellIndex& at) const {
    return intersect(cell_rect(at.row, at.column), body());
}

// ---- events ----

OverlayReply Table::handle_event(const core::InputEvent& event, EditorState& state) {
    using core::InputEvent;
    // Cells, the close box and a slider's drag answer the primary button alone.
    if (is_other_button(event)) return OverlayReply::none();
    return std::visit(
        [&](const auto& e) -> OverlayReply {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, InputEvent::Press>) {
                return press(e, state);
            } else if constexpr (std::is_same_v<E, InputEvent::Release> ||
                                 std::is_same_v<E, InputEvent::Cancel>) {
                // A press that ends otherwise (the pointer lost, the table covered or closed)
                // ends a slider's drag as its release would: where it is.
                return release(state);
            } else if constexpr (std::is_same_v<E, InputEvent::Move>) {
                return move(e, state);
            } else if constexpr (std::is_same_v<E, InputEvent::Wheel>) {
                return wheel(e, state);
            } else {
                return OverlayReply::none();
            }
        },
        event.data);
}

OverlayReply Table::press(const core::InputEvent::Press& e, EditorState& state) {
    const float px = e.pos.x, py = e.pos.y;
    // The close box lies in the header band and cell_at accepts only points in the body, so the
    // two never compete for a press.
    if (on_close_box(px, py)) return OverlayReply::close();
    const std::optional<CellIndex> at = cell_at(px, py);
    const TableCell* c = cell(at);
    if (!c) return OverlayReply::none();
    switch (c->kind) {
        case TableCell::Kind::Slider:
            // A command-press resets the parameter and starts no drag.
            if (e.mods.command) {
                state.reset_param(c->param);
            } else {
                state.begin_param_gesture(c->param);
                // The drag records the normalized value and x at the press, so move sets values
                // relative to where the drag began.
                drag_ = {true, c->param, state.model().normalized(c->param), px};
            }
            return OverlayReply::repaint();
        case TableCell::Kind::Toggle:
            // The toggle flips around 0.5: a shown value of 1 sets 0, and a shown value of 0.3
            // sets 1.
            state.set_param(c->param, shown_value(c->param) >= 0.5f ? 0.0f : 1.0f);
            return OverlayReply::repaint();
        case TableCell::Kind::Menu:
        case TableCell::Kind::MenuWithSetter:
        case TableCell::Kind::MenuWithIcons:
            // The menu is pushed as a new overlay; a cell that gives no menu does nothing.
            if (auto menu = open_value_menu(at->row, at->column, state))
                return OverlayReply::push(std::move(menu));
            return OverlayReply::none();
        case TableCell::Kind::Button:
            // The action is optional, and the table repaints either way.
            if (c->action) c->action(state);
            return OverlayReply::repaint();
        case TableCell::Kind::Text:
        case TableCell::Kind::Message:
            break;
    }
    return OverlayReply::none();
}

OverlayReply Table::release(EditorState& state) {
    // The gesture ends only when a drag began one, which pairs each begin_param_gesture with one
    // end_gesture.
    if (!drag_.active) return OverlayReply::none();
    drag_.active = false;
    state.model().handle(model::EditSource::Editor).end_gesture(drag_.param);
    state.flush_edits();
    return OverlayReply::repaint();
}

OverlayReply Table::move(const core::InputEvent::Move& e, EditorState& state) {
    const float px = e.pos.x, py = e.pos.y;
    if (drag_.active) {
        // A NaN x leaves the drag where it is.
        if (!std::isfinite(px)) return OverlayReply::none();
        const float k = e.mods.shift ? FINE : 1.0f;
        // A move of one SLIDER_SPAN to the right adds 1, or FINE with shift, and the result is
        // clamped. From 0.25, half a span to the right gives 0.75.
        const float v =
            std::clamp(drag_.press_value + k * (px - drag_.press_x) / SLIDER_SPAN, 0.0f, 1.0f);
        state.model().handle(model::EditSource::Editor).set_normalized(drag_.param, v);
        state.flush_edits();
        return OverlayReply::none();  // the next refresh damages the row
    }
    if (!std::isfinite(px) || !std::isfinite(py)) return OverlayReply::none();
    const std::optional<CellIndex> now = cell_at(px, py);
    const bool close_now = on_close_box(px, py);
    // When the hover state did not change, no damage is needed.
    if (now == hover_ && close_now == close_hovered_) return OverlayReply::none();
    std::vector<core::Rect> rects;
    // Both the old and the new hover cells are damaged, so the old highlight is cleared and the
    // new one drawn. Cells out of view add nothing.
    if (now != hover_)
        for (const std::optional<CellIndex>& at : {hover_, now})
            if (at)
                if (auto r = visible_cell(*at)) rects.push_back(*r);
    if (close_now != close_hovered_) rects.push_back(close_area());
    hover_ = now;
    close_hovered_ = close_now;
    if (rects.empty()) return OverlayReply::none();
    return OverlayReply::damage_rects(std::move(rects));
}

OverlayReply Table::wheel(const core::InputEvent::Wheel& e, EditorState& state) {
    const float dy = e.delta.y;
    // Only a vertical turn counts; NaN turns nothing.
    if (!(dy > 0.0f || dy < 0.0f)) return OverlayReply::none();
    const TableCell* c = cell(cell_at(e.pos.x, e.pos.y));
    // Over a slider the wheel steps its value; anywhere else it scrolls.
    if (c && c->kind == TableCell::Kind::Slider) {
        // A positive dy raises the value by WHEEL_STEP, scaled by FINE with shift. The sum is
        // clamped to [0, 1].
        const float step = (dy > 0.0f ? WHEEL_STEP : -WHEEL_STEP) * (e.mods.shift ? FINE : 1.0f);
        state.set_param_normalized(
            c->param, std::clamp(state.model().normalized(c->param) + step, 0.0f, 1.0f));
        return OverlayReply::repaint();
    }
    const float before = scroll_;
    // A positive dy scrolls toward the top by one row per unit. It repaints only when the clamped
    // scroll actually moved, so it does nothing at either end.
    scroll_ = std::clamp(scroll_ - ROW * dy, 0.0f, max_scroll());
    return scroll_ != before ? OverlayReply::repaint() : OverlayReply::none();
}

CursorKind Table::cursor_at(float x, float y) const {
    // The close box takes the same cursor kind as toggles, menus and buttons.
    if (on_close_box(x, y)) return 1;
    const TableCell* c = cell(cell_at(x, y));
    return c ? cell_cursor(c->kind) : 0;
}

// ---- the value menu ----

core::Rect table_menu_rect(const core::Rect& c, uint64_t n, bool icons, float aw, float ah) {
    // At least one row is planned even for an empty list, and at most MENU_ROWS.
    const float m = n == 0 ? 1.0f : static_cast<float>(std::min(n, Table::MENU_ROWS));
    const float top = c.y + c.h + 1.0f;
    const float space = ah - 2.0f - top;
    // Rows that really fit below: a menu never opens below because it was promised one row
    // that has no room.
    const float fit = std::floor((space - 6.0f) / MENU_ROW);
    // The menu is at least 130 wide with icons and 100 without. It is shifted left to stay 2 units
    // inside the area's right edge, but never starts left of x = 2.
    const float width = std::max(c.w, icons ? 130.0f : 100.0f);
    const float left = std::max(2.0f, std::min(c.x, aw - 2.0f - width));
    // It opens below when there is at least as much room below as above, or when all m rows fit
    // below. For example, with fit 2, m 5 and more room above, it opens above the cell.
    if (space >= c.y - 3.0f || fit >= m) {
        // When it opens below only for having more room, fit may be under 1; clamping still gives
        // it one row.
        const float rows = std::clamp(fit, 1.0f, m);
        return {left, top, width, rows * MENU_ROW + 6.0f};
    }
    // Above the cell it gets as many rows as fit between the area's top margin and the cell, at
    // least one and at most m.
    const float rows = std::min(m, std::max(1.0f, std::floor((c.y - 9.0f) / MENU_ROW)));
    const float height = rows * MENU_ROW + 6.0f;
    return {left, c.y - 1.0f - height, width, height};
}

std::unique_ptr<List> Table::open_value_menu(size_t row, size_t column, const EditorState& state) {
    const TableCell* c = cell(CellIndex{row, column});
    if (!c || !c->is_menu()) return nullptr;
    const uint32_t param = c->param;
    std::vector<std::string> labels = value_labels(table_[param]);
    const size_t n = labels.size();
    std::vector<uint8_t> flags;
    // Rows are dimmed only when the row has an incompatible predicate. Otherwise flags stays
    // empty.
    if (const TableRow::Incompatible& incompatible = rows_[row].incompatible) {
        flags.reserve(n);
        for (size_t i = 0; i < n; ++i)
            flags.push_back(incompatible(state.model(), param, static_cast<uint32_t>(i))
                                ? List::ROW_DIM
                                : List::ROW_NORMAL);
    }
    const bool icons = c->kind == TableCell::Kind::MenuWithIcons;
    const core::Rect rect = table_menu_rect(cell_rect(row, column), n, icons, state.layout().width,
                                            state.layout().height);
    auto menu = std::make_unique<List>(
        rect, std::move(labels), [param, setter = c->setter](uint64_t choice, EditorState& s) {
            s.set_param_grouped(setter, static_cast<float>(choice), param);
            return OverlayReply::close();
        });
    menu->set_row_flags(std::move(flags));
    if (icons) menu->set_row_icon(c->icon);
    const float current = std::round(shown_value(param));
    // The current row is selected only when the rounded value indexes a label.
    if (current >= 0.0f && current < static_cast<float>(n))
        menu->select_centred(static_cast<uint64_t>(current));
    return menu;
}

// ---- painting ----

void Table::paint(cairo_t* canvas, const text::Transform& transform) const {
    const auto& theme = core::Theme::thread_default().colours;
    text::TextRenderer& renderer = text::TextRenderer::thread_init();
    const float s = transform.scale;
    const core::Rect& r = rect_;
    const core::Rect band{r.x + 1.0f, r.y + 1.0f, r.w - 2.0f, HEADER};
    const core::Rect view = body();
    const float view_bottom = view.y + view.h;
    fill_overlay_panel(canvas, r, transform);

    // Column names, then the rule under them.
    for (size_t c = 0; c < columns_.size(); ++c) {
        const core::Rect head{column_left(c), band.y, columns_[c].width, band.h};
        if (auto clip = intersect(head, band))
            draw_canvas_text(canvas, columns_[c].name, head.x + 6.0f,
                             centred_baseline(band.y, band.h),
                             text_style(COLUMN_NAME, OVERLAY_TEXT_SIZE), transform, clip_of(*clip));
    }
    // The rule is one device pixel thick (1/s) and ends where the body starts.
    core::paint_theme_rect(canvas, {r.x + 1.0f, r.y + 21.0f - 1.0f / s, r.w - 2.0f, 1.0f / s},
                           theme[1], transform);
    if (close_box_)
        core::paint_close_box(canvas, {r.x + r.w - 19.0f, r.y + 3.0f, 16.0f, 16.0f}, close_hovered_,
                              transform);

    // Rows above the scroll offset are skipped, and the loop stops at the first row whose top is
    // at or below the body's bottom.
    const auto first = static_cast<size_t>(std::max(0.0f, std::floor(scroll_ / ROW)));
    for (size_t row = first; row < rows_.size(); ++row) {
        const float top = row_top(row);
        if (!(top < view_bottom)) break;
        const float c = top + ROW / 2.0f;
        // A row's message takes colour precedence over its inactive state.
        const text::Rgba8 colour = messages_[row] ? theme[7] : inactive_[row] ? theme[3] : theme[2];
        const text::TextStyle style = text_style(colour, OVERLAY_TEXT_SIZE);
        const float baseline = centred_baseline(top, ROW);
        const std::vector<TableCell>& cells = rows_[row].cells;
        for (size_t col = 0; col < cells.size(); ++col) {
            const TableCell& cell = cells[col];
            const core::Rect whole = cell_rect(row, col);
            const std::optional<core::Rect> shown = intersect(whole, view);
            if (!shown) continue;
            const float L = whole.x, W = whole.w;
            const text::ClipRect clip = clip_of(*shown);
            // Only interactive cells get the hover highlight.
            if (hover_ == CellIndex{row, col} && cell.kind != TableCell::Kind::Text &&
                cell.kind != TableCell::Kind::Message)
                core::paint_theme_rect(canvas, *shown, theme[5], transform);
            switch (cell.kind) {
                case TableCell::Kind::Text:
                    draw_canvas_text(canvas, cell.text, L + 6.0f, baseline, style, transform, clip);
                    break;
                case TableCell::Kind::Toggle: {
                    const core::Rect box{L + W / 2.0f - 5.0f, c - 5.0f, 10.0f, 10.0f};
                    // A toggle box that is only partly in view is not drawn at all.
                    if (!inside(box, view)) break;
                    cairo_save(canvas);
                    core::apply_transform(canvas, transform);
                    if (shown_value(cell.param) >= 0.5f) {
                        cairo_new_path(canvas);
                        core::rounded_rect_path(canvas, box, 2.0f);
                        core::set_colour(canvas, theme[6]);
                        cairo_fill(canvas);
                    }
                    // The stroke lies inside the box, so its edge stays on device pixels.
                    cairo_new_path(canvas);
                    core::rounded_rect_path(canvas, {box.x + 0.5f, box.y + 0.5f, 9.0f, 9.0f}, 1.5f);
                    core::set_colour(canvas, colour);
                    cairo_set_line_width(canvas, 1.0);
                    cairo_stroke(canvas);
                    cairo_restore(canvas);
                    break;
                }
                case TableCell::Kind::Menu:
                case TableCell::Kind::MenuWithSetter:
                case TableCell::Kind::MenuWithIcons: {
                    const float value = shown_value(cell.param);
                    float text_x = L + 6.0f;
                    // Icon cells move the value text right, past the 21-wide icon.
                    if (cell.kind == TableCell::Kind::MenuWithIcons) {
                        const core::Rect icon{L + 6.0f, c - 7.0f, 21.0f, 14.0f};
                        if (cell.icon && inside(icon, view))
                            cell.icon(canvas, icon, static_cast<uint64_t>(std::round(value)),
                                      colour, transform);
                        text_x = L + 32.0f;
                    }
                    draw_canvas_text(canvas, table_[cell.param].format(value), text_x, baseline,
                                     style, transform, clip);
                    // The chevron is drawn only when its whole height is inside the body.
                    if (c - 2.5f >= view.y && c + 2.5f <= view_bottom) {
                        cairo_save(canvas);
                        core::apply_transform(canvas, transform);
                        cairo_new_path(canvas);
                        cairo_move_to(canvas, L + W - 10.5f, c - 1.25f);
                        cairo_line_to(canvas, L + W - 8.0f, c + 1.25f);
                        cairo_line_to(canvas, L + W - 5.5f, c - 1.25f);
                        cairo_set_line_width(canvas, 1.2);
                        cairo_set_line_cap(canvas, CAIRO_LINE_CAP_ROUND);
                        core::set_colour(canvas, colour);
                        cairo_stroke(canvas);
                        cairo_restore(canvas);
                    }
                    break;
                }
                case TableCell::Kind::Slider: {
                    const core::Rect bar{L + 6.0f, top + 4.0f, W - 12.0f, 12.0f};
                    if (auto visible = intersect(bar, view)) {
                        core::paint_theme_rect(canvas, *visible, SLIDER_TRACK, transform);
                        const model::ParamSpec& spec = table_[cell.param];
                        // Centred scales fill from the middle: a value of 0.25 lights 0.25 to 0.5
                        // of the bar. Other scales light 0 to v.
                        const bool centred = spec.scale == model::ParamScale::Bipolar ||
                                             spec.scale == model::ParamScale::SymmetricSkew;
                        const float o = centred ? 0.5f : 0.0f, v = value_at(cell.param);
                        // Snapping puts the fill's edges on device pixels.
                        const float x0 = snapped(std::min(o, v) * bar.w + bar.x, s);
                        const float x1 = snapped(std::max(o, v) * bar.w + bar.x, s);
                        if (auto lit = intersect({x0, bar.y, x1 - x0, bar.h}, view))
                            core::paint_theme_rect(canvas, *lit, theme[6], transform);
                    }
                    draw_canvas_text(canvas, table_[cell.param].format(shown_value(cell.param)),
                                     L + 10.0f, baseline, style, transform, clip);
                    break;
                }
                case TableCell::Kind::Button: {
                    // The measured width centres the label in the cell.
                    const float width = renderer.text_width(cell.text, OVERLAY_TEXT_SIZE, s);
                    draw_canvas_text(canvas, cell.text, L + W / 2.0f - width / 2.0f, baseline,
                                     style, transform, clip);
                    break;
                }
                case TableCell::Kind::Message:
                    if (messages_[row])
                        draw_canvas_text(canvas, *messages_[row], L + 6.0f, baseline, style,
                                         transform, clip);
                    break;
            }
        }
    }

    const float vh = body_height();
    const float content = ROW * static_cast<float>(rows_.size());
    // The scroll bar appears only when the content is taller than the body and the body leaves
    // room for a track.
    if (content > vh && vh > 4.0f) {
        const float t = vh - 4.0f;
        // The thumb is sized by the visible share, at least 16 and at most the track. For example,
        // vh 104 and content 208 give t 100 and th 50; at full scroll 104 the thumb starts 50
        // down, ending at the track's end.
        const float th = std::min(t, std::max(16.0f, vh * t / content));
        const float ty = snapped(r.y + 23.0f + scroll_ * (t - th) / (content - vh), s);
        const float tb = snapped(th + ty, s);
        core::paint_theme_rect(canvas, {r.x + r.w - 8.0f, r.y + 23.0f, 5.0f, t}, theme[8],
                               transform);
        core::paint_theme_rect(canvas, {r.x + r.w - 8.0f, ty, 5.0f, tb - ty}, theme[9], transform);
    }
    stroke_overlay_panel(canvas, r, transform);
}

std::string Table::describe() const {
    std::string out = "table " + std::to_string(rows_.size()) + " rows " + describe_rect(rect_);
    if (hover_)
        out += " hover " + std::to_string(hover_->row) + " " + std::to_string(hover_->column);
    if (drag_.active) out += " drag " + std::to_string(drag_.param);
    if (scroll_ != 0.0f) out += " scroll " + number_text(scroll_);
    // Inactive rows are listed after a single " dim ", separated by spaces.
    bool dim = false;
    for (size_t r = 0; r < inactive_.size(); ++r) {
        if (inactive_[r] == 0) continue;
        out += dim ? " " : " dim ";
        out += std::to_string(r);
        dim = true;
    }
    return out;
}

}  // namespace tessiline
