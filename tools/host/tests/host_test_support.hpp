#pragma once

// Helpers shared by the host tool's tests: a command-line runner, beside the temporary folder,
// line picker and WAV reader of the support library's tests.

#include <sstream>
#include <string>
#include <vector>

#include "tools/host/src/cli.hpp"
#include "tools/host_support/tests/test_files.hpp"

namespace polymobbet::host::testing {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

inline CliRun run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_cli(args, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace polymobbet::host::testing
