#pragma once
// The editor window a host embeds: the native window the gui extension opens over the instance's
// editor state.
#include <cstdint>
#include <memory>
#include <string>

#include "tessiline-host-native/src/shell.hpp"
#include "tessiline-host-native/src/window.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/shared_cell.hpp"

namespace tessiline::core {
struct ImageSpec;
}

namespace tessiline::clap {

struct EditorOpenRequest {
    uint32_t parent = 0;  // the host's X11 window
    host_native::WindowOptions options;
    SharedCell<EditorState>* state = nullptr;
    host_native::HostLoop* loop = nullptr;
    const core::ImageSpec* faceplate = nullptr;
};

// Main thread. Opens the child window and builds the editor view over the instance's state; null
// with the reason on failure. Never throws.
std::unique_ptr<host_native::NativeWindow> open_editor_window(const EditorOpenRequest& request,
                                                              std::string& error);

}  // namespace tessiline::clap
