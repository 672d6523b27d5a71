#pragma once
// The product's editor with a script driver, and what the script printed, for the end-to-end
// tests of the editor's overlays.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/gui_script/src/driver.hpp"

namespace polymobbet::gui_script::testing {

// A click on the preset bar's name in the product's editor (logical points): opens the browser.
inline constexpr std::string_view OPEN_BROWSER = "click 242 20\n";
// The preset bar's SAVE and SAVE AS buttons, and the tick on which a dialog opens its prompt.
inline constexpr const char* SAVE_BUTTON = "click 205 42\nwait 20\n";
inline constexpr const char* SAVE_AS_BUTTON = "click 279 42\nwait 20\n";

struct ScriptRig {
    OffscreenEditor editor;
    std::ostringstream out;
    ScriptDriver driver{editor, out};

    // Runs a script; fails the test with the driver's message when it fails.
    void run(std::string_view script) {
        const tessiline::Status done = driver.run_script(script);
        EXPECT_TRUE(done) << (done ? "" : done.error());
    }
    // The printed records since the last call, one a line.
    std::vector<std::string> printed() {
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        out.str({});
        return lines;
    }
};

}  // namespace polymobbet::gui_script::testing
