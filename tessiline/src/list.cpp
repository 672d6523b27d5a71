/*
 * Implements the scrolling list of text rows: every piece of geometry comes from rect_, scroll_
 * and the row count, with a 3-point inset around the rows area and an 8-point bar column at the
 * right. handle_event sends each input to press, release, move, wheel or key, and these share
 * selected_, hover_, pressed_, drag_ and scroll_. A row is chosen only by Enter, or by a press and
 * a release on the same row, and choose_'s reply becomes the list's reply. Each path that changes
 * scroll_ keeps it within 0 .. max_scroll().
 */
#include "tessiline/src/list.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "tessiline-core/src/widget.hpp"
#include "tessiline-text/src/lib.hpp"
#include "tessiline/src/widget.hpp"

namespace tessiline {

namespace {

constexpr float ROW = List::ROW_HEIGHT;

bool finite(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

}  // namespace

List::List(core::Rect rect, std::vector<std::string> items, Choose choose)
    : items_(std::move(items)), choose_(std::move(choose)), rect_(rect) {
    // The renderer is per thread: make it now, while the list is built on the GUI thread.
    (void)text::TextRenderer::thread_init();
}

// ---- geometry ----

float List::viewport_height() const { return std::max(0.0f, rect_.h - 6.0f); }

// A bar shows only when the rows are taller than the viewport. For example, 10 rows are 180 points
// high, and a rect of height 150 gives a viewport of 144, so the list shows a bar.
bool List::has_bar() const { return ROW * static_cast<float>(items_.size()) > viewport_height(); }

// Written as !(px < …) so that a NaN x also counts as inside the column.
bool List::in_bar_column(float px) const { return has_bar() && !(px < rect_.x + rect_.w - 9.0f); }

// With the numbers above, 180 - 144 gives a max_scroll of 36.
float List::max_scroll() const {
    return std::max(0.0f, ROW * static_cast<float>(items_.size()) - viewport_height());
}

// With a bar, rows stop 10 points short of the right edge and leave the bar column free; otherwise
// they are inset 1 point on each side.
float List::row_width() const { return has_bar() ? rect_.w - 10.0f : rect_.w - 2.0f; }

float List::row_top(uint64_t row) const {
    return rect_.y + 3.0f + ROW * static_cast<float>(row) - scroll_;
}

// The track starts at y + 5 and is vh - 4 long. The thumb is track × vh / content long, at least
// 16 and at most the whole track, and it moves along the rest of the track in proportion to
// scroll. Example: with vh 144 and content 180, the track is 140 and the thumb 112; at scroll 36
// it spans y+33 .. y+145.
List::Thumb List::thumb() const {
    const float vh = viewport_height();
    const float t = vh - 4.0f;
    const float content = ROW * static_cast<float>(items_.size());
    // When nothing overflows, the thumb fills the track, and this also avoids dividing by content
    // - vh = 0.
    if (content <= vh) return {rect_.y + 5.0f, rect_.y + 5.0f + t};
    const float th = std::min(t, std::max(16.0f, vh * t / content));
    const float top = std::round(rect_.y + 5.0f + (t - th) * scroll_ / (content - vh));
    return {top, std::round(th + top)};
}

// The point must lie inside the inset rows area and left of the bar column. Example: py = y+3+20
// at scroll 0 gives floor(20/18) = row 1.
std::optional<uint64_t> List::row_at(float px, float py) const {
    const core::Rect& r = rect_;
    const float vh = viewport_height();
    if (!(px >= r.x + 1.0f && px < r.x + r.w - 1.0f && py >= r.y + 3.0f && py < r.y + 3.0f + vh))
        return std::nullopt;
    if (in_bar_column(px)) return std::nullopt;
    const double row = std::floor((double{py} - (r.y + 3.0f) + scroll_) / ROW);
    // !(row >= 0) also rejects a NaN result.
    if (!(row >= 0.0) || row >= static_cast<double>(items_.size())) return std::nullopt;
    return static_cast<uint64_t>(row);
}

uint8_t List::row_flag(uint64_t row) const {
    return row < row_flags_.size() ? row_flags_[row] : ROW_NORMAL;
}

// Every manual scroll goes through here, so a NaN never reaches scroll_.
void List::set_scroll(float scroll) {
    if (std::isnan(scroll)) return;
    scroll_ = std::clamp(scroll, 0.0f, max_scroll());
}

// Example: vh 144 and row 5 give 90 - 63 = 27, which is then capped at max_scroll.
void List::select_centred(uint64_t row) {
    selected_ = row;
    const float vh = viewport_height();
    scroll_ =
        std::min(max_scroll(), std::max(0.0f, ROW * static_cast<float>(row) - (vh - ROW) / 2.0f));
}

// Cut to the viewport so that hover damage never reaches the panel's insets.
std::optional<core::Rect> List::row_strip(uint64_t row) const {
    const float top = row_top(row);
    const float view_top = rect_.y + 3.0f, view_bottom = view_top + viewport_height();
    const float y0 = std::max(top, view_top), y1 = std::min(top + ROW, view_bottom);
    if (!(y1 > y0)) return std::nullopt;
    return core::Rect{rect_.x + 1.0f, y0, rect_.w - 2.0f, y1 - y0};
}

// A row above the view is scrolled to the top, a row below it is scrolled to the bottom, and a row
// already fully shown leaves scroll unchanged.
void List::bring_into_view(uint64_t row) {
    const float top = ROW * static_cast<float>(row);
    if (scroll_ > top)
        scroll_ = std::min(top, max_scroll());
    else if (top + ROW > scroll_ + viewport_height())
        scroll_ = std::min(max_scroll(), std::max(0.0f, top + ROW - viewport_height()));
}

// ---- events ----

OverlayReply List::handle_event(const core::InputEvent& event, EditorState& state) {
    using core::InputEvent;
    // Rows, the thumb and the track answer the primary button alone: a right click never chooses.
    if (is_other_button(event)) return OverlayReply::none();
    return std::visit(
        [&](const auto& e) -> OverlayReply {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, InputEvent::Press>) {
                return press(e.pos.x, e.pos.y);
            } else if constexpr (std::is_same_v<E, InputEvent::Release>) {
                return release(e.pos.x, e.pos.y, state);
            } else if constexpr (std::is_same_v<E, InputEvent::Move>) {
                return move(e.pos.x, e.pos.y);
            } else if constexpr (std::is_same_v<E, InputEvent::Wheel>) {
                return wheel(e.delta.y);
            } else if constexpr (std::is_same_v<E, InputEvent::KeyInput>) {
                return key(e, state);
            } else if constexpr (std::is_same_v<E, InputEvent::Cancel>) {
                // The release never comes: nothing is chosen, and the thumb follows no move.
                cancel_press();
                return OverlayReply::none();
            } else {
                return OverlayReply::none();
            }
        },
        event.data);
}

// The thumb takes priority, then the track, then the rows. A press on the thumb records the
// pointer y and the scroll for move to measure from.
OverlayReply List::press(float px, float py) {
    const core::Rect& r = rect_;
    if (has_bar()) {
        const float xb = r.x + r.w - 8.0f;
        const Thumb th = thumb();
        if (px >= xb && px < xb + 5.0f && py >= th.top && py < th.bottom) {
            drag_ = {true, py, scroll_};
            return OverlayReply::repaint();
        }
        const float vh = viewport_height();
        if (in_bar_column(px) && px < r.x + r.w && py >= r.y + 3.0f && py < r.y + 3.0f + vh) {
            // Paging never stands still, however short the viewport.
            const float page = std::max(ROW, vh - ROW);
            // A press at or below the thumb's top pages down, and a press above it pages up. The
            // step is vh - 18, and never less than one row.
            set_scroll(py >= th.top ? scroll_ + page : scroll_ - page);
            return OverlayReply::repaint();
        }
    }
    if (const auto row = row_at(px, py)) {
        pressed_ = selected_ = *row;
        return OverlayReply::repaint();
    }
    // A press outside any row clears pressed_, so a later release chooses nothing.
    pressed_.reset();
    return OverlayReply::none();
}

// Ending a thumb drag never chooses. Otherwise pressed_ is cleared in every case, and choose_ runs
// only when the release lands on the row that was pressed.
OverlayReply List::release(float px, float py, EditorState& state) {
    if (drag_.active) {
        drag_.active = false;
        return OverlayReply::repaint();
    }
    const std::optional<uint64_t> was = std::exchange(pressed_, std::nullopt);
    if (was && row_at(px, py) == was && choose_) return choose_(*was, state);
    return OverlayReply::none();
}

// During a drag, the pointer's travel over the free track (track minus thumb, at least 1) maps to
// the whole scroll range. Example: with a free track of 28 and a range of 36, moving 14 points
// scrolls by 18.
OverlayReply List::move(float px, float py) {
    if (drag_.active) {
        if (!std::isfinite(py)) return OverlayReply::none();
        const Thumb th = thumb();
        const float travel = std::max(1.0f, (viewport_height() - 4.0f) - (th.bottom - th.top));
        const float content = ROW * static_cast<float>(items_.size());
        set_scroll(drag_.press_scroll +
                   (py - drag_.press_y) * (content - viewport_height()) / travel);
        return OverlayReply::repaint();
    }
    if (!finite(px, py)) return OverlayReply::none();
    const std::optional<uint64_t> now = row_at(px, py);
    // An unchanged hover needs no repaint.
    if (now == hover_) return OverlayReply::none();
    std::vector<core::Rect> rects;
    // Only the old and new hover strips are damaged, not the whole list.
    for (const std::optional<uint64_t>& row : {hover_, now})
        if (row)
            if (auto strip = row_strip(*row)) rects.push_back(*strip);
    hover_ = now;
    if (rects.empty()) return OverlayReply::none();
    return OverlayReply::damage_rects(std::move(rects));
}

// One row of scroll per unit of delta, and a positive dy scrolls up. At a limit the clamp leaves
// scroll unchanged, so no repaint is asked for.
OverlayReply List::wheel(float dy) {
    if (std::isnan(dy)) return OverlayReply::none();
    const float before = scroll_;
    set_scroll(scroll_ - ROW * dy);
    return scroll_ != before ? OverlayReply::repaint() : OverlayReply::none();
}

OverlayReply List::key(const core::InputEvent::KeyInput& e, EditorState& state) {
    using core::NamedKey;
    const uint64_t n = items_.size();
    // Only presses of named keys count, and an empty list ignores all keys, so last below never
    // underflows.
    if (!e.pressed || n == 0 || !e.key.is_named()) return OverlayReply::none();
    const auto named = static_cast<NamedKey>(e.key.code - core::Key::NAMED_BASE);
    if (named == NamedKey::Enter) {
        if (selected_ && *selected_ < n && choose_) return choose_(*selected_, state);
        return OverlayReply::none();
    }
    // A page is the number of whole rows in the viewport, at least 1; vh 144 gives 8.
    const uint64_t page =
        std::max<uint64_t>(1, static_cast<uint64_t>(std::floor(viewport_height() / ROW)));
    const uint64_t last = n - 1;
    // With nothing selected the stepping keys start at row 0.
    const bool has = selected_.has_value() && *selected_ <= last;
    const uint64_t s = has ? *selected_ : 0;
    uint64_t next = 0;
    switch (named) {
        case NamedKey::ArrowUp:
            next = s == 0 ? 0 : s - 1;
            break;
        case NamedKey::ArrowDown:
            // With no selection, ArrowDown and PageDown land on row 0 instead of stepping past it.
            next = has ? std::min(last, s + 1) : 0;
            break;
        case NamedKey::Home:
            next = 0;
            break;
        case NamedKey::End:
            next = last;
            break;
        case NamedKey::PageUp:
            next = s < page ? 0 : s - page;
            break;
        case NamedKey::PageDown:
            next = has ? std::min(last, s + page) : 0;
            break;
        default:
            return OverlayReply::none();
    }
    // The selection moves first, and then the scroll follows it.
    selected_ = next;
    bring_into_view(next);
    return OverlayReply::repaint();
}

// Cursor kind 1 over a row, and 0 everywhere else.
CursorKind List::cursor_at(float x, float y) const { return row_at(x, y) ? 1 : 0; }

// ---- painting ----

void List::paint(cairo_t* canvas, const text::Transform& transform) const {
    // The panel is filled first, then the rows are drawn from the first one scrolled into view
    // until one starts below the viewport, then the bar, and the panel's stroke is drawn last so
    // it lies on top.
    const auto& theme = core::Theme::thread_default().colours;
    const core::Rect& r = rect_;
    const float vh = viewport_height();
    const float view_top = r.y + 3.0f, view_bottom = view_top + vh;
    const float width = row_width();
    fill_overlay_panel(canvas, r, transform);

    const auto [ascent, descent] =
        text::TextRenderer::thread_init().line_metrics(OVERLAY_TEXT_SIZE);
    const float text_left = r.x + (row_icon_ ? 33.0f : 9.0f);
    const text::ClipRect clip{r.x + 1.0f, view_top, r.x + 1.0f + width, view_bottom};
    for (auto i = static_cast<uint64_t>(std::max(0.0f, std::floor(scroll_ / ROW)));
         i < items_.size(); ++i) {
        const float top = row_top(i);
        if (!(top < view_bottom)) break;
        const bool selected = selected_ == i, hovered = hover_ == i;
        // A selected row takes theme colour 6, and this wins over hover's colour 5.
        if (selected || hovered) {
            const float y0 = std::max(top, view_top), y1 = std::min(top + ROW, view_bottom);
            core::paint_theme_rect(canvas, {r.x + 1.0f, y0, width, y1 - y0},
                                   selected ? theme[6] : theme[5], transform);
        }
        const uint8_t flag = row_flag(i);
        // The icon is drawn only when its whole 12-point box lies inside the viewport.
        if (row_icon_ && top + 3.0f >= view_top && top + 15.0f <= view_bottom) {
            // Theme colour 2 + the flag; a flag past the palette reads as the last colour.
            const size_t colour = std::min<size_t>(2u + flag, theme.size() - 1);
            row_icon_(canvas, {r.x + 9.0f, top + 3.0f, 18.0f, 12.0f}, i, theme[colour], transform);
        }
        const float baseline = top + (ROW + ascent + descent) / 2.0f;
        // Flagged rows draw their text in theme colour 3, and normal rows in colour 2.
        draw_canvas_text(canvas, items_[i], text_left, baseline,
                         text_style(flag != ROW_NORMAL ? theme[3] : theme[2], OVERLAY_TEXT_SIZE),
                         transform, clip);
    }

    // A list lower than its insets has no track to draw.
    if (has_bar() && vh > 4.0f) {
        const float xb = r.x + r.w - 8.0f;
        const Thumb th = thumb();
        core::paint_theme_rect(canvas, {xb, r.y + 5.0f, 5.0f, vh - 4.0f}, theme[8], transform);
        core::paint_theme_rect(canvas, {xb, th.top, 5.0f, th.bottom - th.top}, theme[9], transform);
    }
    stroke_overlay_panel(canvas, r, transform);
}

// The " dim " word appears once, before the first flagged row, and each later flagged row adds
// only a space and its index.
std::string List::describe() const {
    std::string out = "list " + std::to_string(items_.size()) + " rows " + describe_rect(rect_);
    if (selected_) out += " selected " + std::to_string(*selected_);
    if (scroll_ != 0.0f) out += " scroll " + number_text(scroll_);
    bool dim = false;
    for (uint64_t i = 0; i < items_.size(); ++i) {
        if (row_flag(i) == ROW_NORMAL) continue;
        out += dim ? " " : " dim ";
        out += std::to_string(i);
        dim = true;
    }
    return out;
}

}  // namespace tessiline
