#pragma once
// The editor's view in the window: the EditorView of the instance's editor state behind the
// window's view interface. Every call borrows the editor state and does nothing when it is busy.
// Main thread.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tessiline-core/src/raster.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tessiline-host-native/src/window.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/editor_view.hpp"
#include "tessiline/src/shared_cell.hpp"

namespace tessiline::host_native {

using EditorCell = SharedCell<EditorState>;

class EditorWindowView : public WindowView {
public:
    EditorWindowView(EditorCell& state, std::unique_ptr<EditorView> view,
                     std::shared_ptr<NativePresetIo> preset_io = nullptr)
        : state_(state), view_(std::move(view)), preset_io_(std::move(preset_io)) {}

    void set_scale(float device_scale) override { view_->set_scale(device_scale); }
    std::pair<uint32_t, uint32_t> frame_size() const override;
    bool has_damage() const override { return view_->has_damage(); }
    bool top_takes_keys() const override { return view_->top_takes_keys(); }
    bool render(const text::Pixmap& target, std::vector<core::DeviceRect>& changed) override;
    bool tick(double now) override;
    bool handle_input(const core::InputEvent& event, uint8_t& cursor) override;
    size_t run_history(std::span<const HistoryStep> requests) override;
    void set_badge(std::optional<std::string> text) override { view_->set_badge(std::move(text)); }
    // Before the view goes: ends a drag (its gesture closes), lets the overlays end their input,
    // and takes the window's services back from the editor state (they die with the window): a
    // file dialog still open is ended, and nothing it would have written is written.
    void detach_from_state() override;

    EditorView& view() { return *view_; }

private:
    EditorCell& state_;
    std::unique_ptr<EditorView> view_;
    std::shared_ptr<NativePresetIo> preset_io_;
};

// Gives the editor state the window's services, then builds the view, while the window opens.
class EditorViewBuilder : public ViewBuilder {
public:
    EditorViewBuilder(EditorCell& state, std::unique_ptr<core::FaceplateSource> faceplate)
        : state_(state), faceplate_(std::move(faceplate)) {}

    std::unique_ptr<WindowView> build_view(Error& error) override;
    bool attach_services(const WindowServices& services) override;

private:
    EditorCell& state_;
    std::unique_ptr<core::FaceplateSource> faceplate_;
    std::shared_ptr<NativePresetIo> preset_io_;
};

}  // namespace tessiline::host_native
