#include "tessiline-clap/src/editor_window.hpp"

#include <exception>
#include <utility>

#include "tessiline-core/src/raster.hpp"
#include "tessiline-host-native/src/editor_window.hpp"
#include "tessiline-host-native/src/window.hpp"

namespace tessiline::clap {
namespace {

class NativeEditorWindow final : public EditorWindow {
public:
    explicit NativeEditorWindow(std::unique_ptr<host_native::NativeWindow> window)
        : window_(std::move(window)) {}

    void show() override { window_->show(); }
    void hide() override { window_->hide(); }
    void set_zoom(float zoom) override { window_->set_zoom(zoom); }
    void set_badge(std::optional<std::string> text) override {
        window_->set_badge(std::move(text));
    }
    void close() override { window_->close(); }
    bool on_timer(uint32_t timer_id) override { return window_->on_timer(timer_id); }
    bool on_fd(int fd) override { return window_->on_fd(fd); }
    bool is_open() const override { return window_->is_open(); }

private:
    std::unique_ptr<host_native::NativeWindow> window_;
};

}  // namespace

std::unique_ptr<EditorWindow> open_editor_window(const EditorOpenRequest& request,
                                                 std::string& error) {
    // Nothing unwinds into the module: the two objects keep runtimes of their own.
    try {
        host_native::EditorViewBuilder builder(*request.state,
                                               core::FaceplateSource::create(request.faceplate));
        auto window = host_native::NativeWindow::open(request.parent, request.options, builder,
                                                      *request.loop, error);
        if (!window) return nullptr;
        return std::make_unique<NativeEditorWindow>(std::move(window));
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "internal error";
    }
    return nullptr;
}

}  // namespace tessiline::clap
