#pragma once
#include <iosfwd>

#include "tools/host/src/cli.hpp"

namespace polymobbet::host {

// Draws the editor off-screen at the zoom into a PNG: every control at its default, or the
// factory preset named in the options. With a script, runs it instead (it writes its own
// pictures).
// Linked into the program only: it draws with the product's editor code directly. Main thread.
int run_gui_offscreen(const GuiOptions& options, std::ostream& out, std::ostream& err);

}  // namespace polymobbet::host
