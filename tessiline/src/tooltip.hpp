#pragma once
// The help-text box the compositor shows as its top layer above a hovered or dragged control.
// It only paints. Main thread.
#include <string>

#include "tessiline-core/src/compositor.hpp"

namespace tessiline {

class Tooltip final : public core::OverlayLayer {
public:
    // Measures the text at 11 points for the scale and places the box 4 points below the
    // control (above it when there is no room), centred on it and kept 2 points inside the
    // area aw x ah; a text too wide for the area is cut with an ellipsis.
    Tooltip(std::string text, const core::Rect& control, float aw, float ah, float scale);

    core::Rect bounds() const override { return rect_; }
    void paint(cairo_t* canvas, const text::Transform& transform) override;
    std::optional<core::Rect> opaque_rect() const override { return std::nullopt; }

    // The text as shown.
    const std::string& text() const { return text_; }

private:
    std::string text_;
    core::Rect rect_;
    core::Point origin_;  // left edge and baseline of the text
};

}  // namespace tessiline
