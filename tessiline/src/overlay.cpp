/*
 * Helpers the overlays share: merging the replies of two steps, filtering non-primary buttons,
 * panel geometry and painting, text placement and the describe text. Each painting helper saves
 * the cairo state, applies the transform, draws one path and restores the state, so calls leave
 * the canvas as they found it and can come in any order.
 */
#include "tessiline/src/overlay.hpp"

#include <cairo.h>

#include <variant>

#include "tessiline-core/src/widget.hpp"
#include "tessiline-text/src/lib.hpp"

namespace tessiline {

OverlayReply OverlayReply::merge(OverlayReply a, OverlayReply b) {
    // When both are actions, a wins, and b is destroyed with the parameter, along with any overlay
    // it holds.
    if (a.is_action()) return a;
    if (b.is_action()) return b;
    if (a.kind == Kind::None) return b;
    if (b.kind == Kind::None) return a;
    if (a.kind == Kind::Damage && b.kind == Kind::Damage) {
        // Example: Damage [r1] merged with Damage [r2] gives Damage [r1, r2].
        a.damage.insert(a.damage.end(), b.damage.begin(), b.damage.end());
        return a;
    }
    // Repaint with Damage, or Repaint with Repaint, ends as one Repaint, which covers any
    // rectangles.
    return repaint();
}

bool is_other_button(const core::InputEvent& event) {
    using core::InputEvent;
    using core::PointerButton;
    if (const auto* e = std::get_if<InputEvent::Press>(&event.data))
        return e->button.kind != PointerButton::Left;
    if (const auto* e = std::get_if<InputEvent::Release>(&event.data))
        return e->button.kind != PointerButton::Left;
    // Every event other than a press or a release gives false.
    return false;
}

std::string Overlay::describe() const { return "overlay " + describe_rect(bounds()); }

std::optional<core::Rect> panel_opaque_rect(const core::Rect& r) {
    // The negated test also gives none for a NaN width or height. Example: {0, 0, 20, 10} gives
    // {3, 3, 14, 4}, and a rect 6 wide gives none.
    if (!(r.w > 6.0f && r.h > 6.0f)) return std::nullopt;
    return core::Rect{r.x + 3.0f, r.y + 3.0f, r.w - 6.0f, r.h - 6.0f};
}

constexpr float PANEL_RADIUS = 3.0f;

void fill_rect(cairo_t* canvas, const core::Rect& rect, text::Rgba8 colour,
               const text::Transform& transform) {
    cairo_save(canvas);
    core::apply_transform(canvas, transform);
    cairo_new_path(canvas);
    core::rounded_rect_path(canvas, rect, PANEL_RADIUS);
    core::set_colour(canvas, colour);
    cairo_fill(canvas);
    cairo_restore(canvas);
}

void stroke_rect(cairo_t* canvas, const core::Rect& rect, text::Rgba8 colour, float line_width,
                 const text::Transform& transform) {
    // The stroke is centred on its path, so insetting by half the width keeps it inside rect; at
    // scale 2 the width is 0.5 and the inset is 0.25.
    const float half = line_width / 2.0f;
    cairo_save(canvas);
    core::apply_transform(canvas, transform);
    cairo_new_path(canvas);
    core::rounded_rect_path(
        canvas, {rect.x + half, rect.y + half, rect.w - line_width, rect.h - line_width},
        PANEL_RADIUS);
    core::set_colour(canvas, colour);
    cairo_set_line_width(canvas, line_width);
    cairo_set_miter_limit(canvas, 4.0);
    cairo_stroke(canvas);
    cairo_restore(canvas);
}

void fill_overlay_panel(cairo_t* canvas, const core::Rect& rect, const text::Transform& transform) {
    // px is one device pixel in logical points; at scale 2 it is 0.5, and the panel is inset 0.25
    // on each side.
    const float px = 1.0f / transform.scale;
    fill_rect(canvas, {rect.x + px / 2, rect.y + px / 2, rect.w - px, rect.h - px},
              core::Theme::thread_default().colours[0], transform);
}

void stroke_overlay_panel(cairo_t* canvas, const core::Rect& rect,
                          const text::Transform& transform) {
    stroke_rect(canvas, rect, core::Theme::thread_default().colours[1], 1.0f / transform.scale,
                transform);
}

float centred_baseline(float top, float height) {
    const auto [ascent, descent] =
        text::TextRenderer::thread_init().line_metrics(OVERLAY_TEXT_SIZE);
    return top + height / 2.0f + (ascent + descent) / 2.0f;
}

std::string describe_rect(const core::Rect& r) {
    std::string out = "[";
    for (const float v : {r.x, r.y, r.w, r.h}) {
        if (out.size() > 1) out += ' ';
        out += number_text(v);
    }
    out += ']';
    return out;
}

}  // namespace tessiline
