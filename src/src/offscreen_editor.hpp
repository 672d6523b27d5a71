#pragma once
// The product's editor without a window: the editor state the plug-in builds, over a parameter
// bridge of its own, and its view rendering into a frame pixmap at a zoom. The host tool's
// "gui --offscreen", the frame and editor benchmarks and the tests use it. Main thread.
#include <memory>
#include <optional>
#include <vector>

#include "tessiline-bridge/src/native.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/editor_view.hpp"

namespace polymobbet {

class OffscreenEditor {
public:
    // Every control at its default, page 0 of "fx", the version badge set; scale 1.
    OffscreenEditor();
    // The view over a state the caller owns (a plug-in instance's, borrowed for writing while
    // this lives); no audio end of its own.
    explicit OffscreenEditor(tessiline::EditorState& state);
    ~OffscreenEditor();
    OffscreenEditor(const OffscreenEditor&) = delete;
    OffscreenEditor& operator=(const OffscreenEditor&) = delete;

    // A new device scale: the frame is remade and wholly damaged. RuleError for a scale that is
    // not finite and positive.
    void set_scale(float scale);
    // Renders the damage into the frame; returns the rectangles written.
    std::vector<tessiline::core::DeviceRect> render();
    // The editor tick at a time in ms (meters, scope, toasts, host values).
    void tick(double now_ms);

    tessiline::EditorState& state() { return *state_; }
    tessiline::EditorView& view() { return *view_; }
    // The audio side's end of the bridge: what it publishes, the meters and scope show. Only of
    // an editor over a state of its own.
    tessiline::bridge::BridgeAudioEnd& audio() { return audio_.value(); }
    const tessiline::text::Pixmap& frame() const { return frame_; }

private:
    void open_view();

    std::optional<tessiline::bridge::BridgeAudioEnd> audio_;
    std::unique_ptr<tessiline::EditorState> own_state_;
    tessiline::EditorState* state_ = nullptr;
    std::unique_ptr<tessiline::EditorView> view_;
    tessiline::text::Pixmap frame_;
};

}  // namespace polymobbet
