#pragma once
// The dropdown control's built-in look (a box with a chevron and the current value's label) and
// the value menu that the editor's value-menu action opens. Main thread.
#include <memory>
#include <string>
#include <vector>

#include "tessiline-core/src/widget.hpp"
#include "tessiline-model/src/param.hpp"
#include "tessiline/src/overlay.hpp"

namespace tessiline {

class EditorState;
class List;

class Dropdown final : public core::Widget {
public:
    explicit Dropdown(std::vector<std::string> labels) : labels_(std::move(labels)) {}
    void draw(cairo_t* canvas, const core::Rect& rect, const text::Transform& transform,
              const core::ControlState& state) override;

    const std::vector<std::string>& labels() const { return labels_; }

private:
    std::vector<std::string> labels_;
};

// A parameter's value labels: a stepped parameter's labels, a toggle's two ("Off" and "On"
// without labels of its own); none for a continuous parameter.
std::vector<std::string> value_labels(const model::ParamSpec& spec);

// Where a value menu of n rows opens for a control in an area of aw x ah points, its widest
// label lw points wide at 11 points: below the control when the space below is at least the
// space above or holds min(rows, 4) rows, else above; at most 12 rows, scrolling beyond.
core::Rect value_menu_rect(const core::Rect& control, uint64_t rows, float widest_label, float aw,
                           float ah);

// The pop-up list of a parameter's labels under or over its control, the current value's row
// selected and centred; none for a control the layout lacks or a parameter beyond the table.
std::unique_ptr<List> open_value_menu(EditorState& state, core::ControlId control, uint32_t param,
                                      float device_scale);

// The value menu's choice: the parameter set to the row as one gesture (one undo step), flushed
// to the processor; the menu closes.
OverlayReply value_menu_choice(uint32_t param, uint64_t row, EditorState& state);

}  // namespace tessiline
