/*
 * build_widgets makes one widget per layout control, in layout order. A registered factory comes
 * first, then dropdowns, then an error for an unpainted canvas, then the built-in live widgets,
 * and otherwise a core widget. Each live widget sits in a shared LiveWidgetCell, held both by the
 * returned SharedWidget and by the live list under its control id. So the object that sync updates
 * is the same one that is drawn. Each sync reports whether new data arrived, and draw paints the
 * last synced copy.
 */
#include "tessiline/src/widget.hpp"

#include <cairo.h>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-core/src/raster.hpp"
#include "tessiline/src/dropdown.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/preset_bar.hpp"

namespace tessiline {

using core::ControlKind;

namespace {

// The value labels a dropdown shows: a stepped parameter's labels, a toggle's two, else none.
std::vector<std::string> dropdown_labels(const EditorState& state, core::ControlId control) {
    std::vector<std::string> labels;
    const auto params = state.binding(control).params();
    // A dropdown bound to no parameter gets no labels, and only its first parameter's labels are
    // used.
    if (params.empty()) return labels;
    return value_labels(state.table()[params[0]]);
}

std::unique_ptr<LiveWidget> builtin_live_widget(const EditorState& state,
                                                const core::ControlSpec& control) {
    switch (control.kind) {
        case ControlKind::Preset:
            return std::make_unique<PresetBar>();
        case ControlKind::Scope:
            return std::make_unique<ScopeLiveWidget>(state.live().scope_style);
        case ControlKind::Meter:
            return std::make_unique<MeterLiveWidget>(control.id, state.live().meter_style);
        default:
            return nullptr;
    }
}

}  // namespace

std::vector<std::unique_ptr<core::Widget>> build_widgets(EditorState& state, LiveWidgetList& live) {
    std::vector<std::unique_ptr<core::Widget>> widgets;
    // One registry serves every control built in this call.
    core::ArtSheetRegistry sheets;
    const auto add_live = [&](core::ControlId id, std::unique_ptr<LiveWidget> w) {
        auto cell = std::make_shared<LiveWidgetCell>(std::move(w));
        live.emplace_back(id, cell);
        widgets.push_back(std::make_unique<SharedWidget>(std::move(cell)));
    };
    for (const core::ControlSpec& control : state.layout().controls) {
        // A factory takes precedence over the control's kind, so a Canvas with a factory does not
        // reach the error below. A factory returning null is an error.
        if (const WidgetFactory* factory = state.widget_factory(control.id)) {
            std::unique_ptr<LiveWidget> made = (*factory)(state);
            if (!made)
                throw base::RuleError("control \"" + control_path(control) +
                                      "\" has a widget factory that made nothing");
            add_live(control.id, std::move(made));
        } else if (control.kind == ControlKind::Dropdown) {
            widgets.push_back(std::make_unique<Dropdown>(dropdown_labels(state, control.id)));
        } else if (control.kind == ControlKind::Canvas) {
            throw base::RuleError("control \"" + control_path(control) +
                                  "\" has nothing to paint it: give it a widget with "
                                  "EditorState::set_widget");
        } else if (auto w = builtin_live_widget(state, control)) {
            add_live(control.id, std::move(w));
        } else {
            widgets.push_back(core::make_widget(control, sheets));
        }
    }
    return widgets;
}

void SharedWidget::draw(cairo_t* canvas, const core::Rect& rect, const text::Transform& transform,
                        const core::ControlState& state) {
    // try_read fails while the cell is being written by sync; drawing then throws instead of
    // waiting.
    auto widget = cell_->try_read();
    if (!widget) throw base::RuleError("a live widget is drawn while it is being synced");
    (*widget)->draw(canvas, rect, transform, state);
}

bool ScopeLiveWidget::sync(const EditorState& state) {
    const LiveState& live = state.live();
    // An unchanged generation means nothing new arrived, and nothing is copied. The copy lets
    // drawing avoid reading live state.
    if (live.scope_generation == generation_) return false;
    samples_.assign(live.scope_snapshot.begin(), live.scope_snapshot.end());
    generation_ = live.scope_generation;
    return true;
}

void ScopeLiveWidget::draw(cairo_t* canvas, const core::Rect& rect,
                           const text::Transform& transform, const core::ControlState&) const {
    core::draw_scope(canvas, style_, samples_, rect, transform);
}

bool MeterLiveWidget::sync(const EditorState& state) {
    const MeterSlot* slot = state.live().meter_for(control_);
    // No slot for this control, or an unchanged version, means nothing to update.
    if (!slot || slot->version == version_) return false;
    levels_ = slot->published;
    version_ = slot->version;
    return true;
}

void MeterLiveWidget::draw(cairo_t* canvas, const core::Rect& rect,
                           const text::Transform& transform, const core::ControlState&) const {
    core::draw_meter(canvas, style_, levels_, rect, transform);
}

text::TextStyle text_style(text::Rgba8 colour, float size) {
    // Channels go from 0..255 to 0..1: 255 gives 1.0 and 128 gives about 0.502.
    return {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f, size};
}

float draw_canvas_text(cairo_t* canvas, std::string_view text, float x, float baseline,
                       const text::TextStyle& style, const text::Transform& transform,
                       std::optional<text::ClipRect> clip) {
    cairo_surface_t* surface = cairo_get_target(canvas);
    // The canvas's target gets an extra cairo reference, which Pixmap::adopt takes, so the canvas
    // keeps its own reference.
    const text::Pixmap target = text::Pixmap::adopt(cairo_surface_reference(surface));
    return text::TextRenderer::thread_init().draw_text(target, text, x, baseline, style, transform,
                                                       clip);
}

}  // namespace tessiline
