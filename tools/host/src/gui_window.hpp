#pragma once
// `gui <module> --window`: the editor in a real X11 window, as a Linux host shows it: a
// top-level window of the host's, the editor's child window in it, timers and the X
// connection's descriptor driven by the fake host's loop. Main thread.
#include <iosfwd>

#include "tools/host/src/cli.hpp"

namespace polymobbet::host {

int run_gui_window(const GuiOptions& options, std::ostream& out, std::ostream& err);

}  // namespace polymobbet::host
