#pragma once
// The editor's glue between its state and the compositor's widgets: one widget per control (the
// registered live widgets, the dropdowns, preset bars, scopes and meters the editor draws
// itself, and the built-in widgets of the other kinds), the live-widget list the view syncs, and
// text drawn on a canvas. Main thread.
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tessiline-core/src/widget.hpp"
#include "tessiline-text/src/lib.hpp"
#include "tessiline/src/live.hpp"
#include "tessiline/src/shared_cell.hpp"

namespace tessiline {

class EditorState;

using LiveWidgetCell = SharedCell<LiveWidget>;
using LiveWidgetList = std::vector<std::pair<core::ControlId, std::shared_ptr<LiveWidgetCell>>>;

// One widget per control in layout order; the live ones are also appended to `live`. RuleError
// for a canvas control without a registered widget.
std::vector<std::unique_ptr<core::Widget>> build_widgets(EditorState& state, LiveWidgetList& live);

// The compositor's widget over a live widget's cell: drawing borrows the cell for reading.
class SharedWidget final : public core::Widget {
public:
    explicit SharedWidget(std::shared_ptr<LiveWidgetCell> cell) : cell_(std::move(cell)) {}
    void draw(cairo_t* canvas, const core::Rect& rect, const text::Transform& transform,
              const core::ControlState& state) override;
    bool draws_disabled() const override { return false; }

private:
    std::shared_ptr<LiveWidgetCell> cell_;
};

// Follows the live state's scope snapshot.
class ScopeLiveWidget final : public LiveWidget {
public:
    explicit ScopeLiveWidget(core::ScopeStyle style) : style_(std::move(style)) {}
    bool sync(const EditorState& state) override;
    void draw(cairo_t* canvas, const core::Rect& rect, const text::Transform& transform,
              const core::ControlState& state) const override;

private:
    core::ScopeStyle style_;
    std::vector<float> samples_;
    uint64_t generation_ = 0;
};

// Follows the published levels of its control's meter slot.
class MeterLiveWidget final : public LiveWidget {
public:
    MeterLiveWidget(core::ControlId control, core::MeterStyle style)
        : control_(control), style_(std::move(style)) {}
    bool sync(const EditorState& state) override;
    void draw(cairo_t* canvas, const core::Rect& rect, const text::Transform& transform,
              const core::ControlState& state) const override;

private:
    core::ControlId control_;
    core::MeterStyle style_;
    core::MeterLevels levels_;
    uint64_t version_ = 0;
};

text::TextStyle text_style(text::Rgba8 colour, float size);

// Text on a canvas whose target is an image surface, through the transform (logical points);
// returns the pen position after the text.
float draw_canvas_text(cairo_t* canvas, std::string_view text, float x, float baseline,
                       const text::TextStyle& style, const text::Transform& transform,
                       std::optional<text::ClipRect> clip = std::nullopt);

}  // namespace tessiline
