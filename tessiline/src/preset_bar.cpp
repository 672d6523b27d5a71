/*
 * Paints the preset bar from copies that sync takes of the editor's preset name, status message
 * and modified flag, so draw shows what the last sync saw and never reads the editor. The bar is a
 * rounded box with a hover tint and an outline, a chevron centred in each end zone, an optional
 * star, and the fitted text between the zones.
 */
#include "tessiline/src/preset_bar.hpp"

#include <cairo.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "tessiline-core/src/widget.hpp"
#include "tessiline-text/src/lib.hpp"
#include "tessiline/src/binding.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/widget.hpp"

namespace tessiline {
namespace {

// Points between a cut name and the "*".
constexpr float STAR_GAP = 1.5f;

}  // namespace

bool PresetBar::sync(const EditorState& state) {
    // When all three match the copies, nothing is copied, and false lets the caller skip a
    // repaint.
    if (state.presets().modified() == modified_ && state.presets().origin().name == name_ &&
        state.status() == status_)
        return false;
    modified_ = state.presets().modified();
    name_ = state.presets().origin().name;
    status_ = state.status();
    return true;
}

void PresetBar::draw(cairo_t* canvas, const core::Rect& r, const text::Transform& transform,
                     const core::ControlState& state) const {
    const auto& theme = core::Theme::thread_default().colours;
    cairo_save(canvas);
    core::apply_transform(canvas, transform);
    cairo_new_path(canvas);
    core::rounded_rect_path(canvas, r, 3.0f);
    core::set_colour(canvas, theme[0]);
    // The hover fill and the outline stroke below reuse the preserved path.
    cairo_fill_preserve(canvas);
    if (state.hover) {
        core::set_colour(canvas, theme[5]);
        cairo_fill_preserve(canvas);
    }
    core::set_colour(canvas, theme[1]);
    cairo_set_line_width(canvas, 1.0 / transform.scale);
    cairo_set_miter_limit(canvas, 4.0);
    cairo_set_line_cap(canvas, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(canvas, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(canvas);
    cairo_restore(canvas);

    // g is the width of each end zone; each chevron is centred in its zone.
    const float g = PresetButton::arrow_zone(r.w);
    const float cy = r.y + r.h / 2.0f;
    draw_arrow(canvas, r.x + g / 2, cy, -1.0f, theme[2], transform);
    draw_arrow(canvas, r.x + r.w - g / 2, cy, 1.0f, theme[2], transform);

    const auto [ascent, descent] = text::TextRenderer::thread_init().line_metrics(11.0f);
    // This is the same centring as centred_baseline: the middle of the line sits on the middle of
    // the box.
    const float baseline = cy + (ascent + descent) / 2.0f;
    const text::TextStyle style = text_style(theme[2], 11.0f);
    const float left = r.x + g + 2;
    float right = r.x + r.w - g;
    float text_right = right;
    // A status message hides the star. Example with r.x 0, r.w 200 and g 20: the star is clipped
    // to 172..180 and drawn from 173, the text clip ends at 172, and the fitted text ends at
    // 170.5.
    if (!status_ && modified_) {
        draw_canvas_text(canvas, "*", r.x + r.w - g - 7, baseline, style, transform,
                         text::ClipRect{right - 8, r.y, right, r.y + r.h});
        right -= 8;
        // A cut name's ellipsis stays clear of the star.
        text_right = right - STAR_GAP;
    }
    // The status wins over the name; with neither, "Init" is shown.
    std::string_view shown = "Init";
    if (status_)
        shown = *status_;
    else if (name_)
        shown = *name_;
    // Cut between characters with an ellipsis, so the clip below never cuts into a glyph.
    const std::string fitted = text::TextRenderer::thread_init().fit_text(
        shown, 11.0f, transform.scale, text_right - left);
    // The text starts 2 points inside the left zone's edge, while the clip starts at that edge.
    draw_canvas_text(canvas, fitted, left, baseline, style, transform,
                     text::ClipRect{r.x + g, r.y, right, r.y + r.h});
}

void PresetBar::draw_arrow(cairo_t* canvas, float x, float y, float direction, text::Rgba8 colour,
                           const text::Transform& transform) {
    // With direction +1 the tip is at x + 1.5 and the open ends are at x − 1.5, 3 above and 3
    // below; −1 mirrors it.
    const float a = 1.5f * direction;
    cairo_save(canvas);
    core::apply_transform(canvas, transform);
    cairo_new_path(canvas);
    cairo_move_to(canvas, x - a, y - 3);
    cairo_line_to(canvas, x + a, y);
    cairo_line_to(canvas, x - a, y + 3);
    cairo_set_line_width(canvas, 1.2);
    cairo_set_line_cap(canvas, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(canvas, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(canvas, 4.0);
    core::set_colour(canvas, colour);
    cairo_stroke(canvas);
    cairo_restore(canvas);
}

}  // namespace tessiline
