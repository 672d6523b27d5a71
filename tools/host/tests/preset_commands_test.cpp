// The preset commands against a real temporary user preset folder, and factory renders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/src/factory_presets.hpp"
#include "src/src/flavours.hpp"
#include "src/src/param_table.hpp"
#include "tessiline/src/preset_random.hpp"
#include "tessiline/src/preset_text.hpp"
#include "tools/host/src/commands.hpp"
#include "tools/host/tests/host_test_support.hpp"

namespace polymobbet::host {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::run;

// A temporary folder that the preset commands take as $APPDATA for the test's length.
class UserFolder {
public:
    UserFolder() {
        setenv("APPDATA", dir_.file("").c_str(), 1);
        root_ = fs::path(dir_.file("")) / "Orvane Labs" / "Poly-Mobbet" / "Presets";
    }
    ~UserFolder() { unsetenv("APPDATA"); }
    const fs::path& root() const { return root_; }
    std::string write(const std::string& name, const std::string& text) const {
        const std::string path = dir_.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string read(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    testing::TempDir dir_;
    fs::path root_;
};

const char* LIBRARY =
    "# tessiline preset library\n"
    "library = 1\n"
    "product = Poly-Mobbet\n"
    "version = 0.1.7\n"
    "\n[Keys/]\n"
    "\n[Bass/Deep]\nname = Deep\np1 = 1\n"
    "\n[Bass/deep]\nname = deep again\n"
    "\n[Broken]\nname = Broken\np5 = loud\n"
    "\n[Lead]\nname = Lead\n";

TEST(PresetCommands, ImportListExportAndCheckTheUserFolder) {
    UserFolder folder;
    const std::string library = folder.write("in.presetbank", LIBRARY);

    const CliRun imported = run({"preset", "import-library", library});
    EXPECT_EQ(imported.status, EXIT_FAILED);  // one section is skipped
    EXPECT_EQ(imported.out,
              "Imported 3 presets (1 renamed, 1 skipped: \u201cBroken\u201d: line 2: \"loud\" is "
              "not a number)\n");
    EXPECT_EQ(imported.err, "skipped \u201cBroken\u201d: line 2: \"loud\" is not a number\n");
    EXPECT_EQ(folder.read(folder.root() / "Bass" / "Deep.preset"), "name = Deep\np1 = 1\n");
    EXPECT_EQ(folder.read(folder.root() / "Bass" / "deep 2.preset"), "name = deep again\n");

    const CliRun listed = run({"preset", "list"});
    ASSERT_EQ(listed.status, EXIT_OK) << listed.err;
    EXPECT_EQ(listed.out, "folder: " + folder.root().string() +
                              "\nUncategorised\n  Lead\nBass/\n  Deep\n  deep 2\nKeys/\n"
                              "3 presets in 2 folders and the root\n");

    const std::string exported = folder.write("out.presetbank", "");
    const CliRun written = run({"preset", "export-library", exported});
    ASSERT_EQ(written.status, EXIT_OK) << written.err;
    EXPECT_EQ(written.out, "wrote 3 presets to " + exported + "\n");
    EXPECT_EQ(folder.read(exported),
              "# tessiline preset library\nlibrary = 1\nproduct = Poly-Mobbet\nversion = 0.1.7\n"
              "\n[Lead]\nname = Lead\n"
              "\n[Bass/Deep]\nname = Deep\np1 = 1\n"
              "\n[Bass/deep 2]\nname = deep again\n"
              "\n[Keys/]\n");

    // Importing the export again renames every clash and overwrites nothing.
    const CliRun again = run({"preset", "import-library", exported});
    EXPECT_EQ(again.status, EXIT_OK) << again.err;
    EXPECT_EQ(again.out, "Imported 3 presets (3 renamed)\n");
    EXPECT_EQ(folder.read(folder.root() / "Bass" / "Deep.preset"), "name = Deep\np1 = 1\n");

    const CliRun checked =
        run({"preset", "check", (folder.root() / "Bass" / "Deep.preset").string(), exported});
    EXPECT_EQ(checked.status, EXIT_OK) << checked.err;
    EXPECT_NE(checked.out.find("  name: Deep\n"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("  p1\tScale\t1\t16'\n"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find(": library of 3 presets\n"), std::string::npos) << checked.out;
}

TEST(PresetCommands, RefusedLibrariesChangeNothing) {
    UserFolder folder;
    const std::pair<std::string, std::string> cases[] = {
        {"# tessiline preset\nname = X\n",
         "error: couldn't import: not a preset library (its first line isn't \"# tessiline "
         "preset library\")\n"},
        {"# tessiline preset library\n[A]\nname = A\n",
         "error: couldn't import: no `library = ...` line\n"},
        {"# tessiline preset library\nlibrary = 1\nproduct = Poly-Mobbet\nversion = 0.2.0\n"
         "[A]\nname = A\n",
         "error: couldn't import: it was made by Poly-Mobbet 0.2.0; this is 0.1.7, which reads "
         "0.1.x\n"},
    };
    for (const auto& [text, message] : cases) {
        const CliRun r = run({"preset", "import-library", folder.write("bad.presetbank", text)});
        EXPECT_EQ(r.status, EXIT_FAILED);
        EXPECT_EQ(r.err, message);
        EXPECT_FALSE(fs::exists(folder.root()));
    }
}

TEST(PresetCommands, CheckReportsEachBrokenFileWithItsLine) {
    UserFolder folder;
    const std::string good = folder.write("good.preset", "name = Good\np29 = 0.5\n");
    const std::string bad = folder.write("bad.preset", "# tessiline preset\nname = B\np5 = nan\n");
    const std::string nul = folder.write("nul.preset", std::string(64, '\0'));
    const std::string escape = folder.write("esc.preset", "name = \x1b[31mred\n");
    const CliRun r = run({"preset", "check", good, bad, nul, escape, folder.write("x", "") + "-"});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_NE(r.out.find(good + ": preset\n  name: Good\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  p29\tGain\t0.5\t-6.0 dB\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(bad + ": line 3: \"nan\" is not a number\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(nul + ": line 1: expected `key = value`, found \"\\x00\\x00"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("  name: \\x1B[31mred\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("x-"), std::string::npos) << r.err;  // the missing file, by name
}

TEST(PresetCommands, WithoutAUserFolderTheStoreCommandsSaySo) {
    const char* saved_home = std::getenv("HOME");
    const std::string home = saved_home ? saved_home : "";
    unsetenv("APPDATA");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "relative/home", 1);
    const CliRun r = run({"preset", "list"});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err,
              "error: there is no user preset folder: set APPDATA, XDG_DATA_HOME or HOME to an "
              "absolute path\n");
    setenv("HOME", home.c_str(), 1);
}

TEST(PresetCommands, RandomPrintsTheSeedsPresetOrRefusesTheText) {
    const CliRun r = run({"preset", "random", "78SM8"});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    const auto table = param_table();
    const tessiline::SeedPreset expected =
        tessiline::seed_preset(*tessiline::parse_seed_text("78SM8"), table, random_patch_hook,
                               tessiline::model::default_values(table));
    EXPECT_EQ(r.out, tessiline::write_preset_text(expected.preset, table));
    EXPECT_NE(r.out.find("name = Cheery Potato\ncomment = Random Keys, seed 78SM8\n"),
              std::string::npos);

    for (const char* bad : {"", "78SM", "78SM8A", "78sm8", "78SI8", "OOOOO", "78 M8"}) {
        const CliRun refused = run({"preset", "random", bad});
        EXPECT_EQ(refused.status, EXIT_USAGE) << bad;
        EXPECT_NE(refused.err.find("is no seed: five characters of "
                                   "0123456789ABCDEFGHJKMNPQRSTVWXYZ (upper case)"),
                  std::string::npos)
            << refused.err;
    }
}

#ifdef POLYMOBBET_MODULE_PATH

// The first preset of every category, and Cheery Potato, render heard and finite.
TEST(PresetCommands, FactoryPresetsRender) {
    testing::TempDir dir;
    std::vector<std::string> names = {"Cheery Potato"};
    for (size_t r = 0; r < FACTORY_PRESET_COUNT; r += 10)
        names.emplace_back(factory_presets()[r].name);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string out = dir.file("preset.wav");
        const CliRun r = run({"render", POLYMOBBET_MODULE_PATH, "--preset", name, "--length", "0.5",
                              "--tail", "0.25", "--out", out});
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        const auto wav = testing::read_wav(out);
        ASSERT_TRUE(wav);
        float peak = 0.0f;
        for (const float s : wav->samples) {
            ASSERT_TRUE(std::isfinite(s));
            peak = std::max(peak, std::fabs(s));
        }
        EXPECT_GT(peak, 0.01f);
    }

    const CliRun unknown = run({"render", POLYMOBBET_MODULE_PATH, "--preset", "Cheery Potatoe"});
    EXPECT_EQ(unknown.status, EXIT_USAGE);
    EXPECT_NE(unknown.err.find("no factory preset is named \"Cheery Potatoe\"; the closest are "
                               "\"Cheery Potato\""),
              std::string::npos)
        << unknown.err;
}

#endif

}  // namespace
}  // namespace polymobbet::host
