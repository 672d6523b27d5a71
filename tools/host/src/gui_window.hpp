#pragma once
// `gui --window`: the editor in a real X11 window, as a Linux host shows it: a top-level window
// of the host's, the editor's child window in it, timers and the X connection's descriptor
// driven by the fake host's loop. Main thread.
#include <iosfwd>
#include <optional>
#include <string>

namespace polymobbet::host {

struct GuiWindowOptions {
    std::string module;
    float zoom = 1.0f;
    std::optional<std::string> screenshot;  // write what the window shows, then close
    double after_ms = 500.0;                // when the screenshot is taken
};

int run_gui_window(const GuiWindowOptions& options, std::ostream& out, std::ostream& err);

}  // namespace polymobbet::host
