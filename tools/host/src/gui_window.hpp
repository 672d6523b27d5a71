#pragma once
// `gui <module> --window`: the module's editor in a real X11 window, opened through its
// "clap.gui" as a Linux host does it: create with "x11", a top-level window of the host's as
// the parent, show, then the plug-in's timers and descriptor driven by the fake host's loop;
// with --play a looping chord on an audio thread meanwhile. Main thread.
#include <iosfwd>

#include "tools/host/src/cli.hpp"

namespace polymobbet::host {

int run_gui_window(const GuiOptions& options, std::ostream& out, std::ostream& err);

}  // namespace polymobbet::host
