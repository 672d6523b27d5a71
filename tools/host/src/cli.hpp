#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace polymobbet::host {

// `gui --offscreen`: the faceplate at a zoom step, written to a PNG.
struct GuiOptions {
    bool offscreen = false;
    float zoom = 1.0f;
    std::string out_path = "faceplate.png";
};
// Draws the editor: linked into the program only (the support library reaches the plug-in
// through clap_entry alone). Main thread.
using GuiRunner = int (*)(const GuiOptions& options, std::ostream& out, std::ostream& err);

struct CliOptions {
    // Long renders show their progress on `err` (meant for a terminal).
    bool progress_on_err = false;
    GuiRunner run_gui = nullptr;
};

// Runs one command line (the arguments after the program name) and returns its exit status:
// 0 success, 1 failure, 2 invalid arguments. Main thread.
int run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err,
            const CliOptions& options = {});

}  // namespace polymobbet::host
