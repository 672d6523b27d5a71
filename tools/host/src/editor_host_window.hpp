#pragma once
// The module's editor in a top-level X11 window of the host's own, embedded as a Linux host
// embeds it: "clap.gui" with the "x11" api, the window's size hints from the editor's resize
// hints, and every size the window is given (by the user, through the window manager) passed
// through gui.adjust_size and gui.set_size, the window then taking the size the editor chose.
// Main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "tessiline-host-native/src/host_window.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"

namespace polymobbet::host {

class EditorHostWindow {
public:
    // Creates the editor, sizes it for the zoom (of its size at zoom 1), opens the window at
    // that size and shows the editor in it. Throws HostError naming what failed.
    EditorHostWindow(HostedPlugin& plugin, const std::string& title, float zoom);
    // Destroys the editor, then the window, as a host closes an editor.
    ~EditorHostWindow();
    EditorHostWindow(const EditorHostWindow&) = delete;
    EditorHostWindow& operator=(const EditorHostWindow&) = delete;

    tessiline::host_native::HostWindow& window() { return *window_; }
    // Handles what the server sent, then fits the editor to a new window size; false once the
    // window was closed.
    bool pump();
    // What the editor reports (gui.get_size).
    std::pair<uint32_t, uint32_t> editor_size() const;
    void close();

private:
    const clap_plugin* p() const { return plugin_.plugin(); }
    void fit_to_window();

    HostedPlugin& plugin_;
    const clap_plugin_gui* gui_ = nullptr;
    bool created_ = false;
    std::unique_ptr<tessiline::host_native::HostWindow> window_;
    std::pair<uint32_t, uint32_t> applied_{0, 0};  // the window size the editor was fitted to
};

}  // namespace polymobbet::host
