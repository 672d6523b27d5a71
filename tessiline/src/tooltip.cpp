/*
 * The constructor does all of a tooltip's measuring: it fits the text to the area's width, sizes
 * the box from the text width and line metrics, and places it next to the control. paint only
 * draws the stored box and text.
 */
#include "tessiline/src/tooltip.hpp"

#include <algorithm>

#include "tessiline-text/src/lib.hpp"
#include "tessiline/src/overlay.hpp"
#include "tessiline/src/widget.hpp"

namespace tessiline {

Tooltip::Tooltip(std::string text, const core::Rect& control, float aw, float ah, float scale) {
    text::TextRenderer& renderer = text::TextRenderer::thread_init();
    // A text wider than the area (a long preset comment) is cut, so the box stays inside it.
    text_ = renderer.fit_text(text, OVERLAY_TEXT_SIZE, scale, aw - 4.0f - 12.0f);
    const float tw = renderer.text_width(text_, OVERLAY_TEXT_SIZE, scale);
    const auto [ascent, descent] = renderer.line_metrics(OVERLAY_TEXT_SIZE);
    const float w = tw + 12.0f, h = ascent - descent + 6.0f;
    float top = control.y + control.h + 4.0f;
    // When the box would end below ah - 2, it moves above the control, but never higher than 2.
    if (top + h > ah - 2.0f) top = std::max(2.0f, control.y - 4.0f - h);
    // Centred on the control, then clamped: a 100-wide box centred at x 20 in a 400-wide area
    // starts at 2, not at -30.
    const float left = std::max(2.0f, std::min(aw - 2.0f - w, control.x + control.w / 2 - w / 2));
    rect_ = {left, top, w, h};
    // The text sits 6 points in from the left and 3 points below the top, on its baseline.
    origin_ = {left + 6.0f, top + 3.0f + ascent};
}

void Tooltip::paint(cairo_t* canvas, const text::Transform& transform) {
    fill_overlay_panel(canvas, rect_, transform);
    stroke_overlay_panel(canvas, rect_, transform);
    draw_canvas_text(canvas, text_, origin_.x, origin_.y,
                     text_style(core::Theme::thread_default().colours[2], OVERLAY_TEXT_SIZE),
                     transform);
}

}  // namespace tessiline
