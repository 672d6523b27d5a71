#pragma once
// The framework's one scrolling list of text rows. It is embedded in other overlays (they forward
// its events and paint it in their own panel) and is every pop-up menu: a List pushed on the
// modal stack whose choose callback does the work and replies Close. The opener decides its
// rectangle, its rows and which row starts selected. Main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessiline/src/overlay.hpp"

namespace tessiline {

class List final : public Overlay {
public:
    // Called with the chosen row and the editor state; its reply is the list's reply.
    using Choose = std::function<OverlayReply(uint64_t row, EditorState& state)>;
    // Paints a small icon in a row: canvas, icon box, row, colour (theme 2 + the row's flag),
    // transform.
    using RowIcon = std::function<void(cairo_t* canvas, const core::Rect& box, uint64_t row,
                                       text::Rgba8 colour, const text::Transform& transform)>;

    static constexpr float ROW_HEIGHT = 18.0f;
    // Row flags: 0 normal, 1 dim (header rows).
    static constexpr uint8_t ROW_NORMAL = 0;
    static constexpr uint8_t ROW_DIM = 1;

    // Nothing selected, hovered or pressed, no row flags, no icon, no drag, scroll 0. The row
    // count is fixed for the life of the list.
    List(core::Rect rect, std::vector<std::string> items, Choose choose);

    // ---- what owners set after building ----
    void set_selected(std::optional<uint64_t> row) { selected_ = row; }
    // Clamped to 0 .. max_scroll(); NaN is ignored.
    void set_scroll(float scroll);
    // May be shorter than the items: a missing entry reads 0.
    void set_row_flags(std::vector<uint8_t> flags) { row_flags_ = std::move(flags); }
    void set_row_icon(RowIcon icon) { row_icon_ = std::move(icon); }
    // Selects a row and scrolls so that it sits in the middle of the viewport, as openers start
    // a menu: scroll = min(max_scroll, max(0, 18 row - (vh - 18) / 2)).
    void select_centred(uint64_t row);
    // Forgets a press (and a thumb drag), so the next release chooses nothing: an owner that
    // took the pointer for a drag of its own.
    void cancel_press() {
        pressed_.reset();
        drag_.active = false;
    }

    // ---- geometry and state (logical points) ----
    const core::Rect& rect() const { return rect_; }
    const std::vector<std::string>& items() const { return items_; }
    uint64_t row_count() const { return items_.size(); }
    std::optional<uint64_t> selected() const { return selected_; }
    std::optional<uint64_t> hover() const { return hover_; }
    std::optional<uint64_t> pressed() const { return pressed_; }
    float scroll() const { return scroll_; }
    uint8_t row_flag(uint64_t row) const;
    bool thumb_dragging() const { return drag_.active; }
    // The height of the rows area, h - 6 (never negative).
    float viewport_height() const;
    bool has_bar() const;
    // Whether x lies in the scroll bar's column (x + w - 9 onwards) while the list shows a bar:
    // rows stop before it, and presses there are the bar's.
    bool in_bar_column(float px) const;
    float max_scroll() const;
    // Top of row i on screen: y + 3 + 18 i - scroll.
    float row_top(uint64_t row) const;
    // The thumb's top and bottom (rounded), for the current scroll; meaningful with a bar.
    struct Thumb {
        float top, bottom;
    };
    Thumb thumb() const;
    // The row under a point, when there is one.
    std::optional<uint64_t> row_at(float px, float py) const;

    // ---- the Overlay operations ----
    core::Rect bounds() const override { return rect_; }
    void paint(cairo_t* canvas, const text::Transform& transform) const override;
    CursorKind cursor_at(float x, float y) const override;
    OverlayReply handle_event(const core::InputEvent& event, EditorState& state) override;
    std::optional<core::Rect> opaque_rect() const override { return panel_opaque_rect(rect_); }
    bool takes_keys() const override { return false; }
    // "list 5 rows [x y w h]", then the selected row, the scroll and the dim rows ("dim 3 4").
    std::string describe() const override;

private:
    OverlayReply press(float px, float py);
    OverlayReply release(float px, float py, EditorState& state);
    OverlayReply move(float px, float py);
    OverlayReply wheel(float dy);
    OverlayReply key(const core::InputEvent::KeyInput& key, EditorState& state);
    // The hover strip of a row cut to the viewport; none when nothing of it shows.
    std::optional<core::Rect> row_strip(uint64_t row) const;
    float row_width() const;
    void bring_into_view(uint64_t row);

    std::optional<uint64_t> selected_;
    std::optional<uint64_t> hover_;
    std::optional<uint64_t> pressed_;
    std::vector<std::string> items_;
    std::vector<uint8_t> row_flags_;
    Choose choose_;
    core::Rect rect_;
    RowIcon row_icon_;
    struct {
        bool active = false;
        float press_y = 0.0f;
        float press_scroll = 0.0f;
    } drag_;
    float scroll_ = 0.0f;
};

}  // namespace tessiline
