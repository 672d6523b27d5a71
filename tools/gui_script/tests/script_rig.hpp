#pragma once
// What the script tests share: running a script that must succeed, and the records it printed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/gui_script/src/driver.hpp"

namespace polymobbet::gui_script::testing {

// Runs a script; fails the test with the driver's message when it fails.
inline void run_ok(ScriptDriver& driver, std::string_view script) {
    const tessiline::Status done = driver.run_script(script);
    EXPECT_TRUE(done) << (done ? "" : done.error());
}

// The records printed since the last take, one a line; the stream is emptied.
inline std::vector<std::string> take_lines(std::ostringstream& out) {
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    out.str({});
    return lines;
}

}  // namespace polymobbet::gui_script::testing
