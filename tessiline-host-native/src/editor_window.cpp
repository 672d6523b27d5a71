/*
 * Puts an EditorView behind the window's view interface. Each call borrows the shared editor state
 * with try_write and returns false or stops, rather than waiting, when the state is busy.
 * EditorViewBuilder hands the window's services to the state in attach_services, and build_view
 * moves its faceplate into a single EditorView. detach_from_state takes the services back.
 */
#include "tessiline-host-native/src/editor_window.hpp"

namespace tessiline::host_native {

std::pair<uint32_t, uint32_t> EditorWindowView::frame_size() const {
    const core::FrameSize size = view_->frame_size();
    return {size.width, size.height};
}

bool EditorWindowView::render(const text::Pixmap& target, std::vector<core::DeviceRect>& changed) {
    auto state = state_.try_write();
    if (!state) return false;
    // changed is replaced by the rectangles this render drew.
    changed = view_->render(**state, target);
    return true;
}

bool EditorWindowView::tick(double now) {
    auto state = state_.try_write();
    if (!state) return false;
    view_->tick(**state, now);
    return true;
}

bool EditorWindowView::handle_input(const core::InputEvent& event, uint8_t& cursor) {
    auto state = state_.try_write();
    if (!state) return false;
    view_->handle_input(**state, event);
    // cursor is written only when the input was handled.
    cursor = view_->cursor_at(**state);
    return true;
}

size_t EditorWindowView::run_history(std::span<const HistoryStep> requests) {
    size_t ran = 0;
    // Each step borrows the state on its own and the loop stops at the first busy borrow. Example:
    // three requests with the second finding the state busy return 1, and the last two do not run.
    for (const HistoryStep step : requests) {
        auto state = state_.try_write();
        if (!state) break;
        view_->step_history(**state, step);
        ++ran;
    }
    return ran;
}

void EditorWindowView::detach_from_state() {
    // Even with the state busy, no dialog outlives the window.
    if (preset_io_) preset_io_->close();
    auto state = state_.try_write();
    if (!state) return;
    view_->close(**state);
    (*state)->set_clipboard(nullptr);
    (*state)->set_prompt(nullptr);
    // The state's preset service is cleared only if it is still this window's, so one set since is
    // left alone.
    if (preset_io_ && (*state)->preset_io() == preset_io_) (*state)->set_preset_io(nullptr);
}

std::unique_ptr<WindowView> EditorViewBuilder::build_view(Error& error) {
    auto state = state_.try_write();
    if (!state) {
        error = "editor state is busy";
        return nullptr;
    }
    // The first build moves faceplate_ out, so a second build lands here.
    if (!faceplate_) {
        error = "the editor window was opened twice with one faceplate";
        return nullptr;
    }
    auto view = std::make_unique<EditorView>(**state, std::move(faceplate_));
    return std::make_unique<EditorWindowView>(state_, std::move(view), preset_io_);
}

bool EditorViewBuilder::attach_services(const WindowServices& services) {
    auto state = state_.try_write();
    if (!state) return false;
    (*state)->set_clipboard(services.clipboard);
    // The clipboard is always replaced, even with null; the prompt only when one is given.
    if (services.prompt) (*state)->set_prompt(services.prompt);
    preset_io_ = services.preset_io;
    if (preset_io_) (*state)->set_preset_io(preset_io_);
    return true;
}

}  // namespace tessiline::host_native
