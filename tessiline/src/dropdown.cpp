#include "tessiline/src/dropdown.hpp"

#include <algorithm>
#include <cmath>

#include "tessiline-text/src/lib.hpp"
#include "tessiline/src/overlay.hpp"
#include "tessiline/src/widget.hpp"

namespace tessiline {

namespace {

// Colour a over colour b (source-over), keeping b's alpha.
text::Rgba8 over_keeping_alpha(text::Rgba8 a, text::Rgba8 b) {
    const auto channel = [&](uint8_t x, uint8_t y) {
        const float t = a.a / 255.0f;
        return static_cast<uint8_t>(std::lround(x * t + y * (1.0f - t)));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), b.a};
}

}  // namespace

void Dropdown::draw(cairo_t* canvas, const core::Rect& r, const text::Transform& transform,
                    const core::ControlState& state) {
    const auto& theme = core::Theme::thread_default().colours;
    core::VectorDropdown box(
        {theme[0], over_keeping_alpha(theme[5], theme[0]), theme[1], theme[2]});
    box.draw(canvas, r, transform, state);

    const float steps = state.steps == 0 ? 1.0f : static_cast<float>(state.steps);
    const float v = std::isnan(state.value) ? 0.0f : std::clamp(state.value, 0.0f, 1.0f);
    const size_t index = static_cast<size_t>(std::lround((steps - 1.0f) * v));
    if (index >= labels_.size()) return;
    const auto [ascent, descent] = text::TextRenderer::thread_init().line_metrics(11.0f);
    const float baseline = r.y + r.h / 2.0f + (ascent + descent) / 2.0f;
    draw_canvas_text(canvas, labels_[index], r.x + 6.0f, baseline, text_style(theme[2], 11.0f),
                     transform,
                     text::ClipRect{r.x, r.y, r.x + r.w - std::min(r.h, 16.0f), r.y + r.h});
}

std::unique_ptr<Overlay> open_value_menu(EditorState&, core::ControlId, uint32_t, float) {
    return nullptr;
}

}  // namespace tessiline
