#pragma once
// Modal overlays over the faceplate (dialogs, lists, the browser, tables): the interface the
// editor view drives, and the replies an overlay gives. Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessiline-base/src/number_text.hpp"
#include "tessiline-core/src/layout.hpp"
#include "tessiline-text/src/pixmap.hpp"

typedef struct _cairo cairo_t;

namespace tessiline {

class EditorState;
class Overlay;

// What one step of an overlay asks of the view.
struct OverlayReply {
    enum class Kind : uint8_t { None, Repaint, Damage, Close, Push, Replace };
    Kind kind = Kind::None;
    std::vector<core::Rect> damage;    // Damage: logical rectangles
    std::unique_ptr<Overlay> overlay;  // Push, Replace: the new overlay

    static OverlayReply none() { return {}; }
    static OverlayReply repaint() { return {Kind::Repaint, {}, nullptr}; }
    static OverlayReply damage_rects(std::vector<core::Rect> rects) {
        return {Kind::Damage, std::move(rects), nullptr};
    }
    static OverlayReply close() { return {Kind::Close, {}, nullptr}; }
    static OverlayReply push(std::unique_ptr<Overlay> o) { return {Kind::Push, {}, std::move(o)}; }
    static OverlayReply replace(std::unique_ptr<Overlay> o) {
        return {Kind::Replace, {}, std::move(o)};
    }

    bool is_action() const {
        return kind == Kind::Close || kind == Kind::Push || kind == Kind::Replace;
    }
    // The reply of two steps of one overlay: an action in a wins, else one in b; None yields the
    // other; two Damage lists join (a's first); any other pair is a Repaint.
    static OverlayReply merge(OverlayReply a, OverlayReply b);
};

// What an overlay's refresh damages.
struct OverlayDamage {
    enum class Kind : uint8_t { None, Bounds, Rects };
    Kind kind = Kind::None;
    std::vector<core::Rect> rects;

    static OverlayDamage none() { return {}; }
    static OverlayDamage bounds() { return {Kind::Bounds, {}}; }
    static OverlayDamage list(std::vector<core::Rect> rects) {
        return {Kind::Rects, std::move(rects)};
    }
};

// Cursor kinds of the window: 0 arrow, 1 pointing hand, 2 grabbing hand, 3 north-south resize,
// 4 east-west resize, 5 and 6 diagonal resizes, 7 text beam.
using CursorKind = uint8_t;

// A modal overlay. Only the top one gets input, polls and cursor queries; every one is refreshed
// and painted. An overlay that took a primary press gets its moves and release, or a Cancel when
// the press ends otherwise (something stacked over it, the overlay popped, the pointer lost, the
// view closed): a drag it runs ends there, its gesture closed. Main thread.
class Overlay {
public:
    virtual ~Overlay() = default;
    // Logical points.
    virtual core::Rect bounds() const = 0;
    // Painting reads only: the cell that holds the overlay is borrowed for reading.
    virtual void paint(cairo_t* canvas, const text::Transform& transform) const = 0;
    virtual CursorKind cursor_at(float /*x*/, float /*y*/) const { return 0; }
    virtual OverlayReply handle_event(const core::InputEvent& event, EditorState& state) = 0;
    // A logical rectangle the overlay covers completely, if any.
    virtual std::optional<core::Rect> opaque_rect() const { return std::nullopt; }
    virtual bool takes_keys() const { return false; }
    // Called on the top overlay at every tick.
    virtual OverlayReply poll(EditorState& /*state*/) { return OverlayReply::none(); }
    // Called on every overlay at every update.
    virtual OverlayDamage refresh(EditorState& /*state*/) { return OverlayDamage::none(); }
    // One line saying what the overlay is and shows, for scripts and tests that print the modal
    // stack ("list 3 rows [x y w h] selected 1").
    virtual std::string describe() const;
};

// ---- what the overlays share ----

// Whether an event is a press or a release of a button other than the primary one. Only the
// primary button activates anything in an overlay (a button, a row, a confirmation); overlays
// drop these events, and the browser alone gives a right press a meaning (a row's menu).
bool is_other_button(const core::InputEvent& event);

// Whether a point lies in a rectangle (left and top edges inside, right and bottom outside).
inline bool contains_point(const core::Rect& r, core::Point p) {
    return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h;
}

// The opaque rectangle of a panel overlay: its rect inset by 3 on every side when both sides
// exceed 6, else none.
std::optional<core::Rect> panel_opaque_rect(const core::Rect& rect);

// A rounded rectangle of radius 3 on the rect, filled.
void fill_rect(cairo_t* canvas, const core::Rect& rect, text::Rgba8 colour,
               const text::Transform& transform);
// A rounded rectangle of radius 3 on the rect inset by line_width / 2, stroked line_width wide
// (panels and dialogs pass one device pixel, 1 / scale).
void stroke_rect(cairo_t* canvas, const core::Rect& rect, text::Rgba8 colour, float line_width,
                 const text::Transform& transform);

// Overlay panels are rounded rectangles of radius 3 on the rect inset by half a device pixel:
// filled in theme colour 0, outlined one device pixel wide in theme colour 1 (the outline is
// drawn last, over what the panel holds). Canvas as the compositor hands it over.
void fill_overlay_panel(cairo_t* canvas, const core::Rect& rect, const text::Transform& transform);
void stroke_overlay_panel(cairo_t* canvas, const core::Rect& rect,
                          const text::Transform& transform);

// Overlay texts are 11 points high.
inline constexpr float OVERLAY_TEXT_SIZE = 11.0f;
// The baseline that centres an 11-point line vertically in a box: top + height / 2 +
// (ascent + descent) / 2 (descent negative).
float centred_baseline(float top, float height);

// The shortest text that reads back as the same float ("12", "0.5").
inline std::string number_text(float value) { return base::shortest_text(value); }
// "[x y w h]" in number_text.
std::string describe_rect(const core::Rect& rect);

}  // namespace tessiline
