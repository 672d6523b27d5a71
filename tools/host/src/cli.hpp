#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string>

namespace polymobbet::host {

// `gui --offscreen`: the faceplate at a zoom step, written to a PNG. `gui <module> --window`: the
// editor in an X11 window until it is closed, or until the screenshot is taken.
struct GuiOptions {
    bool offscreen = false;
    float zoom = 1.0f;
    std::string out_path = "faceplate.png";
    // A factory preset the off-screen editor opens first.
    std::optional<std::string> preset;
    // A script of user actions the off-screen editor runs (it writes its own pictures).
    std::optional<std::string> script;
    bool window = false;
    bool play = false;  // a looping chord while the window is open
    std::string module;
    std::optional<std::string> screenshot;
    double after_ms = 500.0;
};
// Draws the editor: linked into the program only (the support library reaches the plug-in
// through clap_entry alone). Main thread.
using GuiRunner = int (*)(const GuiOptions& options, std::ostream& out, std::ostream& err);

struct CliOptions {
    // Long renders show their progress on `err` (meant for a terminal).
    bool progress_on_err = false;
    GuiRunner run_gui = nullptr;
    GuiRunner run_gui_window = nullptr;
};

// Runs one command line (the arguments after the program name) and returns its exit status:
// 0 success, 1 failure, 2 invalid arguments. Main thread.
int run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err,
            const CliOptions& options = {});

}  // namespace polymobbet::host
