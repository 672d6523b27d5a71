#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/host/src/cli.hpp"
#include "tools/host/src/gui_offscreen.hpp"
#include "tools/host/src/gui_window.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Progress is for a person watching, never for a log or a pipe.
    const polymobbet::host::CliOptions options{isatty(STDERR_FILENO) == 1,
                                               &polymobbet::host::run_gui_offscreen,
                                               &polymobbet::host::run_gui_window};
    return polymobbet::host::run_cli(args, std::cout, std::cerr, options);
}
