#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace polymobbet::host {

struct CliOptions {
    // Long renders show their progress on `err` (meant for a terminal).
    bool progress_on_err = false;
};

// Runs one command line (the arguments after the program name) and returns its exit status:
// 0 success, 1 failure, 2 invalid arguments. Main thread.
int run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err,
            const CliOptions& options = {});

}  // namespace polymobbet::host
