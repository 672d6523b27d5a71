/*
 * Draws the dropdown widget and builds its pop-up value menu. draw paints the box, then the label
 * picked by the control's current value. value_labels collects a parameter's labels.
 * value_menu_rect places the menu below or above its control. open_value_menu measures the labels
 * and builds a List whose choice callback is value_menu_choice, which sets the parameter, flushes
 * the edit through EditorState and closes the overlay.
 */
#include "tessiline/src/dropdown.hpp"

#include <algorithm>
#include <cmath>

#include "tessiline-text/src/lib.hpp"
#include "tessiline/src/controller.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/list.hpp"
#include "tessiline/src/widget.hpp"

namespace tessiline {

namespace {

// Colour a over colour b (source-over), keeping b's alpha.
text::Rgba8 over_keeping_alpha(text::Rgba8 a, text::Rgba8 b) {
    // Each channel is a linear blend weighted by a's alpha: with a.a = 128, t is about 0.502, so x
    // = 255 and y = 0 give round(128.0) = 128.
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
    // The second box colour is theme entry 5 laid over entry 0, keeping entry 0's alpha; the other
    // three are theme entries taken as they are.
    core::VectorDropdown box(
        {theme[0], over_keeping_alpha(theme[5], theme[0]), theme[1], theme[2]});
    box.draw(canvas, r, transform, state);

    // A step count of 0 is read as 1, so the index below is always 0.
    const float steps = state.steps == 0 ? 1.0f : static_cast<float>(state.steps);
    // A NaN value is read as 0, and any other value is clamped to [0, 1] before indexing.
    const float v = std::isnan(state.value) ? 0.0f : std::clamp(state.value, 0.0f, 1.0f);
    // The value picks the nearest step: with 5 steps and v = 0.6, round(4 × 0.6) = round(2.4) = 2,
    // so the third label is drawn.
    const size_t index = static_cast<size_t>(std::lround((steps - 1.0f) * v));
    // If no label exists for the index (for example an empty label list), only the box is drawn.
    if (index >= labels_.size()) return;
    const auto [ascent, descent] = text::TextRenderer::thread_init().line_metrics(11.0f);
    const float baseline = r.y + r.h / 2.0f + (ascent + descent) / 2.0f;
    // The text starts 6 points in and is clipped short of the box's right end by the smaller of
    // its height and 16 points.
    draw_canvas_text(canvas, labels_[index], r.x + 6.0f, baseline, text_style(theme[2], 11.0f),
                     transform,
                     text::ClipRect{r.x, r.y, r.x + r.w - std::min(r.h, 16.0f), r.y + r.h});
}

std::vector<std::string> value_labels(const model::ParamSpec& spec) {
    std::vector<std::string> labels;
    // A continuous parameter gets no labels, so its menu has no rows.
    if (spec.kind == model::ParamKind::Continuous) return labels;
    for (uint32_t i = 0; i < spec.label_count(); ++i) labels.emplace_back(spec.label(i));
    return labels;
}

core::Rect value_menu_rect(const core::Rect& c, uint64_t n, float widest_label, float aw,
                           float ah) {
    constexpr float ROW = List::ROW_HEIGHT;
    // The width is the widest label plus 26, at least the control's width, at most the area less
    // 4. With c.w = 80, a widest label of 100 and aw = 300: min(max(126, 80), 296) = 126. With no
    // rows the label width is ignored.
    const float width = std::min(std::max((n == 0 ? 0.0f : widest_label) + 26.0f, c.w), aw - 4.0f);
    // The menu is shifted left to stay 2 points inside the area: c.x = 250, width 126, aw = 300
    // gives min(250, 172) = 172.
    const float left = std::max(2.0f, std::min(c.x, aw - 2.0f - width));
    // At most 12 rows are sized; an empty list still gets one row's height.
    const float m = n == 0 ? 1.0f : static_cast<float>(std::min<uint64_t>(n, 12));
    const float below_top = c.y + c.h + 2.0f;
    const float space = ah - 2.0f - below_top;
    // Rows that really fit below: a menu never opens below because it was promised one row
    // that has no room.
    const float fit = std::floor((space - 6.0f) / ROW);
    // The menu opens below when the space below is at least the space above the control, or when
    // it holds min(m, 4) whole rows.
    if (space >= c.y - 4.0f || fit >= std::min(m, 4.0f)) {
        // The row count is limited to [1, m]; 6 points of padding are added to the rows' height.
        const float rows = std::clamp(fit, 1.0f, m);
        return {left, below_top, width, rows * ROW + 6.0f};
    }
    // Above the control, as many rows fit as c.y − 10 allows, at least 1 and at most m. The menu's
    // bottom edge sits 2 points above the control.
    const float rows = std::min(m, std::max(1.0f, std::floor((c.y - 10.0f) / ROW)));
    const float height = rows * ROW + 6.0f;
    return {left, c.y - 2.0f - height, width, height};
}

std::unique_ptr<List> open_value_menu(EditorState& state, core::ControlId control, uint32_t param,
                                      float device_scale) {
    const core::ControlSpec* spec = state.layout().find_control(control);
    if (!spec || param >= state.table().size()) return nullptr;
    std::vector<std::string> rows = value_labels(state.table()[param]);
    text::TextRenderer& renderer = text::TextRenderer::thread_init();
    float widest = 0.0f;
    for (const std::string& row : rows)
        widest = std::max(widest, renderer.text_width(row, OVERLAY_TEXT_SIZE, device_scale));
    const core::Rect rect = value_menu_rect(spec->rect, rows.size(), widest, state.layout().width,
                                            state.layout().height);
    const size_t n = rows.size();
    auto menu = std::make_unique<List>(
        rect, std::move(rows),
        [param](uint64_t row, EditorState& s) { return value_menu_choice(param, row, s); });
    // The current plain value is rounded to a row. It is selected only when it names an existing
    // row, so an empty menu or an out-of-range value leaves nothing selected.
    const float current = std::round(state.model().value(param));
    if (current >= 0.0f && current < static_cast<float>(n))
        menu->select_centred(static_cast<uint64_t>(current));
    return menu;
}

OverlayReply value_menu_choice(uint32_t param, uint64_t row, EditorState& state) {
    if (param < state.table().size()) {
        // The row index is the plain value: row 2 sets the parameter to 2.0.
        gesture_plain(state.model(), param, static_cast<float>(row));
        state.flush_edits();
    }
    return OverlayReply::close();
}

}  // namespace tessiline
