#pragma once
// The preset bar: a rounded box with a previous arrow, the current preset's name (or "Init")
// with a "*" when the sound was changed, or for a moment the status message, and a next arrow.
// Main thread.
#include <optional>
#include <string>

#include "tessiline/src/live.hpp"

namespace tessiline {

class PresetBar final : public LiveWidget {
public:
    // Copies the editor's preset name, status and modified flag; true when any of them changed.
    bool sync(const EditorState& state) override;
    void draw(cairo_t* canvas, const core::Rect& rect, const text::Transform& transform,
              const core::ControlState& state) const override;

    // A chevron 3 wide and 6 high centred on (x, y); direction +1 points right, -1 left.
    static void draw_arrow(cairo_t* canvas, float x, float y, float direction, text::Rgba8 colour,
                           const text::Transform& transform);

private:
    std::optional<std::string> name_;
    std::optional<std::string> status_;
    bool modified_ = false;
};

}  // namespace tessiline
