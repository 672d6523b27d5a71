#include "tessiline/src/tooltip.hpp"

#include <cairo.h>

#include <algorithm>

#include "tessiline-text/src/lib.hpp"
#include "tessiline/src/widget.hpp"

namespace tessiline {

Tooltip::Tooltip(std::string text, const core::Rect& control, float aw, float ah, float scale)
    : text_(std::move(text)) {
    text::TextRenderer& renderer = text::TextRenderer::thread_init();
    const float tw = renderer.text_width(text_, 11.0f, scale);
    const auto [ascent, descent] = renderer.line_metrics(11.0f);
    const float w = tw + 12.0f, h = ascent - descent + 6.0f;
    float top = control.y + control.h + 4.0f;
    if (top + h > ah - 2.0f) top = std::max(2.0f, control.y - 4.0f - h);
    const float left = std::max(2.0f, std::min(aw - 2.0f - w, control.x + control.w / 2 - w / 2));
    rect_ = {left, top, w, h};
    origin_ = {left + 6.0f, top + 3.0f + ascent};
}

void Tooltip::paint(cairo_t* canvas, const text::Transform& transform) {
    const auto& theme = core::Theme::thread_default().colours;
    const float px = 1.0f / transform.scale;
    cairo_save(canvas);
    core::apply_transform(canvas, transform);
    cairo_new_path(canvas);
    core::rounded_rect_path(canvas,
                            {rect_.x + px / 2, rect_.y + px / 2, rect_.w - px, rect_.h - px}, 3.0f);
    core::set_colour(canvas, theme[0]);
    cairo_fill_preserve(canvas);
    core::set_colour(canvas, theme[1]);
    cairo_set_line_width(canvas, px);
    cairo_stroke(canvas);
    cairo_restore(canvas);
    draw_canvas_text(canvas, text_, origin_.x, origin_.y, text_style(theme[2], 11.0f), transform);
}

}  // namespace tessiline
