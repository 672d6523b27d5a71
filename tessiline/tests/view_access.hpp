#pragma once
// Test-only reading of an editor view's state: the control states it last filled, its modal
// depth, and the tooltip and toast it shows. Not product API.
#include <optional>
#include <span>
#include <string>

#include "tessiline/src/editor_view.hpp"

namespace tessiline {

struct EditorViewAccess {
    static std::span<const core::ControlState> control_states(const EditorView& v) {
        return v.control_states_;
    }
    static const core::ControlState& control_state(const EditorView& v, core::ControlId id) {
        return v.control_states_.at(id);
    }
    static size_t modal_depth(const EditorView& v) { return v.modals_.size(); }
    // The tooltip's text while one is on screen.
    static std::optional<std::string> tooltip(const EditorView& v) {
        if (!v.tooltip_layer_) return std::nullopt;
        return v.tooltip_text_;
    }
    static std::optional<core::ControlId> tooltip_control(const EditorView& v) {
        return v.tooltip_layer_ ? v.tooltip_control_ : std::nullopt;
    }
    static core::Rect tooltip_bounds(const EditorView& v) { return v.tooltip_layer_->bounds(); }
    static const std::optional<std::string>& toast(const EditorView& v) { return v.toast_; }
    static double toast_expiry(const EditorView& v) { return v.toast_expiry_; }
    static const core::Compositor& compositor(const EditorView& v) { return v.compositor_; }
};

}  // namespace tessiline
