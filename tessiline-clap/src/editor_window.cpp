/*
 * Opens the editor's native child window under the host's window, with the editor view built over
 * the instance's shared state and faceplate, and turns any exception into a null result with its
 * message in `error`.
 */
#include "tessiline-clap/src/editor_window.hpp"

#include <exception>

#include "tessiline-core/src/raster.hpp"
#include "tessiline-host-native/src/editor_window.hpp"

namespace tessiline::clap {

std::unique_ptr<host_native::NativeWindow> open_editor_window(const EditorOpenRequest& request,
                                                              std::string& error) {
    try {
        host_native::EditorViewBuilder builder(*request.state,
                                               core::FaceplateSource::create(request.faceplate));
        return host_native::NativeWindow::open(request.parent, request.options, builder,
                                               *request.loop, error);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        // A thrown value that is not a std::exception carries no text of its own.
        error = "internal error";
    }
    return nullptr;
}

}  // namespace tessiline::clap
