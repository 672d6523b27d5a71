#pragma once
// The dropdown control's built-in look (a box with a chevron and the current value's label) and
// the value menu that the editor's value-menu action opens. Main thread.
#include <memory>
#include <string>
#include <vector>

#include "tessiline-core/src/widget.hpp"

namespace tessiline {

class EditorState;
class Overlay;

class Dropdown final : public core::Widget {
public:
    explicit Dropdown(std::vector<std::string> labels) : labels_(std::move(labels)) {}
    void draw(cairo_t* canvas, const core::Rect& rect, const text::Transform& transform,
              const core::ControlState& state) override;

    const std::vector<std::string>& labels() const { return labels_; }

private:
    std::vector<std::string> labels_;
};

// The pop-up list of a parameter's labels under or over its control; none while lists are not
// available.
std::unique_ptr<Overlay> open_value_menu(EditorState& state, core::ControlId control,
                                         uint32_t param, float device_scale);

}  // namespace tessiline
