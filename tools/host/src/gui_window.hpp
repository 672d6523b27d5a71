#pragma once
// `gui <module> --window`: the module's editor in a real X11 window, opened through its
// "clap.gui" as a Linux host does it (EditorHostWindow), then the plug-in's timers and
// descriptor driven by the fake host's loop; with --preset a factory preset restored into the
// module first, with --play a looping chord on an audio thread meanwhile. Main thread.
#include <iosfwd>

#include "tools/host/src/cli.hpp"

namespace polymobbet::host {

int run_gui_window(const GuiOptions& options, std::ostream& out, std::ostream& err);

}  // namespace polymobbet::host
