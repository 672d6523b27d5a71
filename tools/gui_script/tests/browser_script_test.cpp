/*
 * Tests the product's preset browser by driving its offscreen editor with scripts over a temporary
 * user preset folder. Each test builds a rig that makes a fresh folder, hands the editor a file
 * store on it along with the factory presets, and writes preset files into it. Scripts then run
 * through a driver whose output goes to a string stream. The tests check which files the listing
 * shows, and that saves and deletes made by a second store on the same folder reach an already
 * open browser.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "src/src/factory_presets.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tools/gui_script/src/driver.hpp"

namespace polymobbet::gui_script {
namespace {

namespace fs = std::filesystem;
using tessiline::host_native::FilePresetStore;

// The product's editor over a user preset folder of its own, played by scripts.
struct BrowserScriptRig {
    fs::path base;
    fs::path root;
    OffscreenEditor editor;
    std::ostringstream out;
    ScriptDriver driver{editor, out};

    BrowserScriptRig() {
        // mkdtemp fills in the trailing XXXXXX of this writable buffer in place, so each rig gets
        // a folder of its own.
        std::string pattern = (fs::temp_directory_path() / "pm-browser-XXXXXX").string();
        base = fs::path(::mkdtemp(pattern.data()));
        root = base / "Presets";
        fs::create_directories(root);
        // The store must be set before any script runs so that the browser lists this folder.
        editor.state().set_presets(std::make_unique<FilePresetStore>(root), factory_presets());
    }
    ~BrowserScriptRig() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing if removal fails.
        fs::remove_all(base, ec);
    }
    void file(const std::string& rel, const std::string& text = "name = x\n") const {
        fs::create_directories((root / rel).parent_path());
        // Parent folders are created first so that nested paths such as "Bass/Deep.preset" can be
        // written.
        std::ofstream(root / rel) << text;
    }
    void run(std::string_view script) {
        const tessiline::Status done = driver.run_script(script);
        // A failed script marks the test as failed and prints the driver's error, but the test
        // carries on.
        EXPECT_TRUE(done) << (done ? "" : done.error());
    }
    std::vector<std::string> printed() {
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // Clearing the stream means each call returns only the lines printed since the previous
        // call.
        out.str({});
        return lines;
    }
};

// Where the preset bar's name lies on the faceplate.
constexpr std::string_view OPEN = "click 242 20\n";

TEST(ScriptedBrowser, ListsWhatTheFolderHoldsAndNothingTheListingRefuses) {
    BrowserScriptRig r;
    r.file("Mine.preset");
    r.file("Bass/Deep.preset");
    // Refused: another extension or case, hidden files and folders, the root's own name, a
    // name the folder rule refuses, and a folder name with spaces around it.
    r.file("x.PRESET");
    r.file(".hidden.preset");
    r.file("notes.txt");
    r.file(".git/config.preset");
    r.file("Uncategorised/Lost.preset");
    r.file("bad:name/Odd.preset");
    r.file(" Spaced /Far.preset");
    // The browser starts at the user root with no category, which shows as "User · Uncategorised".
    r.editor.state().set_place(tessiline::PresetPlace::user(std::nullopt));
    // Six Backspaces erase the six letters of "hidden" before "deep" is typed.
    r.run(std::string(OPEN) +
          "print overlays\ntype hidden\nprint overlays\n"
          "key Backspace\nkey Backspace\nkey Backspace\nkey Backspace\nkey Backspace\n"
          "key Backspace\ntype deep\nprint overlays\n");
    EXPECT_EQ(r.printed(),
              (std::vector<std::string>{
                  // FACTORY, 8 categories, USER, the root, Bass, + New Folder.
                  "overlay\tbrowser [161 64 520 320] at User \u00b7 Uncategorised folders 13 "
                  "presets 1",
                  "overlay\tbrowser [161 64 520 320] at User \u00b7 Uncategorised folders 13 "
                  "presets 0 search \"hidden\"",
                  "overlay\tbrowser [161 64 520 320] at User \u00b7 Uncategorised folders 13 "
                  "presets 1 search \"deep\"",
              }));
}

TEST(ScriptedBrowser, APresetSavedByAnotherInstanceShowsWithoutReopening) {
    BrowserScriptRig r;
    r.file("Mine.preset");
    r.editor.state().set_place(tessiline::PresetPlace::user(std::nullopt));
    r.run(std::string(OPEN) + "print overlays\n");
    // Another plug-in instance on the same folder saves one preset and deletes another.
    FilePresetStore other(r.root);
    ASSERT_TRUE(other.save(tessiline::PresetId(std::nullopt, "Theirs"), "name = Theirs\n"));
    ASSERT_TRUE(other.save(tessiline::PresetId("Pads", "Warm"), "name = Warm\n"));
    ASSERT_TRUE(other.delete_preset(tessiline::PresetId(std::nullopt, "Mine")));
    // The wait lets the timer run so the open browser sees the change. The Pads save adds a
    // folder, taking the count from 12 to 13. Deleting Mine and adding Theirs leaves the preset
    // count at 1.
    r.run("wait 600\nprint overlays\nprint status\n");
    EXPECT_EQ(r.printed(),
              (std::vector<std::string>{
                  "overlay\tbrowser [161 64 520 320] at User \u00b7 Uncategorised folders 12 "
                  "presets 1",
                  "overlay\tbrowser [161 64 520 320] at User \u00b7 Uncategorised folders 13 "
                  "presets 1",
                  "status\t(none)",
              }));
}

}  // namespace
}  // namespace polymobbet::gui_script
