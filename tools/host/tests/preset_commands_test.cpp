// The preset commands against a real temporary user preset folder, and factory renders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "src/src/factory_presets.hpp"
#include "src/src/flavours.hpp"
#include "src/src/param_table.hpp"
#include "src/src/plugin_definition.hpp"
#include "src/tests/user_folder.hpp"
#include "tessiline-bridge/src/native.hpp"
#include "tessiline-clap/src/instance.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tessiline-host-native/tests/small_disk.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/library.hpp"
#include "tessiline/src/preset_random.hpp"
#include "tessiline/src/preset_text.hpp"
#include "tools/host/src/commands.hpp"
#include "tools/host/tests/host_test_support.hpp"

// The process environment, passed whole to each spawned host so that it sees the same APPDATA as
// the in-process commands.
extern char** environ;

namespace polymobbet::host {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::run;

// A scratch folder that the preset commands take as $APPDATA for the test's length.
class UserFolder {
public:
    // The user preset folder that the commands derive from $APPDATA; it need not exist yet, and
    // several tests check that it is never created.
    const fs::path& root() const { return data_.root; }
    // Writes text to a file in the scratch folder beside the preset folder and returns its path,
    // so that library inputs, outputs and capture files stay out of the preset tree.
    std::string write(const std::string& name, const std::string& text) const {
        const std::string path = data_.appdata.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A file anywhere, with that text.
    void write_at(const std::string& path, const std::string& text) const {
        // Opening in binary mode keeps CR, NUL and BOM bytes exactly as given, which the line-end
        // and odd-byte cases depend on.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Reads the whole file as raw bytes; a missing file gives an empty string rather than a
    // failure.
    std::string read(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // Holds the $APPDATA setting; it lives exactly as long as this object, so each test gets a
    // fresh folder.
    polymobbet::testing::AppDataEnv data_{"preset-commands"};
};

// One library that exercises each import path: an empty folder section, two names in one folder
// that differ only in case, a section whose value is not a number, and a preset at the root.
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

// One import, list, export and re-import cycle; each step reads the folder the one before it left.
TEST(PresetCommands, ImportListExportAndCheckTheUserFolder) {
    UserFolder folder;
    const std::string library = folder.write("in.presetbank", LIBRARY);

    const CliRun imported = run({"preset", "import-library", library});
    // The skip alone makes the whole import fail, though three presets still land.
    EXPECT_EQ(imported.status, EXIT_FAILED);  // one section is skipped
    EXPECT_EQ(imported.out,
              "Imported 3 presets (1 renamed, 1 skipped: \u201cBroken\u201d: line 2: \"loud\" is "
              "not a number)\n");
    EXPECT_EQ(imported.err, "skipped \u201cBroken\u201d: line 2: \"loud\" is not a number\n");
    // The first of the two same-folder names keeps its file name.
    EXPECT_EQ(folder.read(folder.root() / "Bass" / "Deep.preset"), "name = Deep\np1 = 1\n");
    // The second gets " 2" appended because "deep" clashes with "Deep" regardless of case, and the
    // file keeps its own text.
    EXPECT_EQ(folder.read(folder.root() / "Bass" / "deep 2.preset"), "name = deep again\n");

    const CliRun listed = run({"preset", "list"});
    ASSERT_EQ(listed.status, EXIT_OK) << listed.err;
    // Root presets are listed under "Uncategorised" first, then folders in order; the empty Keys/
    // folder from the library survives as a folder.
    EXPECT_EQ(listed.out, "folder: " + folder.root().string() +
                              "\nUncategorised\n  Lead\nBass/\n  Deep\n  deep 2\nKeys/\n"
                              "3 presets in 2 folders and the root\n");

    // Created empty so the path exists; the export replaces its contents.
    const std::string exported = folder.write("out.presetbank", "");
    const CliRun written = run({"preset", "export-library", exported});
    ASSERT_EQ(written.status, EXIT_OK) << written.err;
    EXPECT_EQ(written.out, "wrote 3 presets to " + exported + "\n");
    // The export writes the root first, uses the renamed "deep 2" as the section name, and ends
    // with an empty section for the empty folder.
    EXPECT_EQ(folder.read(exported),
              "# tessiline preset library\nlibrary = 1\nproduct = Poly-Mobbet\nversion = 0.1.7\n"
              "\n[Lead]\nname = Lead\n"
              "\n[Bass/Deep]\nname = Deep\np1 = 1\n"
              "\n[Bass/deep 2]\nname = deep again\n"
              "\n[Keys/]\n");

    // Importing the export again renames every clash and overwrites nothing.
    const CliRun again = run({"preset", "import-library", exported});
    // With no skips this time the status is OK, even though all three names clash.
    EXPECT_EQ(again.status, EXIT_OK) << again.err;
    EXPECT_EQ(again.out, "Imported 3 presets (3 renamed)\n");
    // The original file is untouched; the clashing copies went to new numbered names.
    EXPECT_EQ(folder.read(folder.root() / "Bass" / "Deep.preset"), "name = Deep\np1 = 1\n");

    // One run checks a single preset file and a whole library, each reported under its own path.
    const CliRun checked =
        run({"preset", "check", (folder.root() / "Bass" / "Deep.preset").string(), exported});
    EXPECT_EQ(checked.status, EXIT_OK) << checked.err;
    EXPECT_NE(checked.out.find("  name: Deep\n"), std::string::npos) << checked.out;
    // Each parameter line is printed tab-separated as key, parameter name, stored value and
    // displayed value.
    EXPECT_NE(checked.out.find("  p1\tScale\t1\t16'\n"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find(": library of 3 presets\n"), std::string::npos) << checked.out;
}

// Each bad header must be refused before anything is written, so the preset folder is never even
// created.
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
        // Holds for every case, so a refused library leaves no empty preset folder behind either.
        EXPECT_FALSE(fs::exists(folder.root()));
    }
}

// Files that read are printed to stdout and broken ones go to stderr with a line number, and one
// bad file makes the status FAILED without stopping the others.
TEST(PresetCommands, CheckReportsEachBrokenFileWithItsLine) {
    UserFolder folder;
    const std::string good = folder.write("good.preset", "name = Good\np29 = 0.5\n");
    const std::string bad = folder.write("bad.preset", "# tessiline preset\nname = B\np5 = nan\n");
    // Sixty-four NUL bytes; the error prints them escaped as \x00, not raw.
    const std::string nul = folder.write("nul.preset", std::string(64, '\0'));
    // An ESC byte in a name must come out escaped as \x1B, so the printout cannot send terminal
    // control sequences.
    const std::string escape = folder.write("esc.preset", "name = \x1b[31mred\n");
    // The last argument is the path of a file that was never created, made by appending "-" to a
    // real scratch path.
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

// With APPDATA and XDG_DATA_HOME unset and HOME relative, no user folder can be found.
TEST(PresetCommands, WithoutAUserFolderTheStoreCommandsSaySo) {
    // HOME is saved and put back after the run, so later tests still see it.
    const char* saved_home = std::getenv("HOME");
    const std::string home = saved_home ? saved_home : "";
    unsetenv("APPDATA");
    unsetenv("XDG_DATA_HOME");
    // A relative HOME is refused just as an absent one is.
    setenv("HOME", "relative/home", 1);
    const CliRun r = run({"preset", "list"});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err,
              "error: there is no user preset folder: set APPDATA, XDG_DATA_HOME or HOME to an "
              "absolute path\n");
    // Restores HOME; EXPECT rather than ASSERT above lets this line always run.
    setenv("HOME", home.c_str(), 1);
}

// The command's output must equal, byte for byte, the preset text built in-process from the same
// seed.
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

    // Each of these is refused: empty, four and six characters, lower case, "I" and "O" (both
    // outside the alphabet in the message), and an inner space.
    for (const char* bad : {"", "78SM", "78SM8A", "78sm8", "78SI8", "OOOOO", "78 M8"}) {
        const CliRun refused = run({"preset", "random", bad});
        // A bad seed is a usage error, not a failed run.
        EXPECT_EQ(refused.status, EXIT_USAGE) << bad;
        EXPECT_NE(refused.err.find("is no seed: five characters of "
                                   "0123456789ABCDEFGHJKMNPQRSTVWXYZ (upper case)"),
                  std::string::npos)
            << refused.err;
    }
}

// Every preset file under the root, by path relative to it, with its text.
std::map<std::string, std::string> preset_files(const fs::path& root) {
    // An absent root gives an empty map rather than an error.
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders are skipped and only regular files are read, keyed by their path relative to the
        // root, e.g. "Bass/Pad 0 2.preset".
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        files[fs::relative(entry.path(), root).string()] = text.str();
    }
    return files;
}

// The host program started as a shell starts it, its output in two files; waited for by
// `finish`.
class HostProcess {
public:
    // Runs the built host binary as a real child process, unlike `run`, which calls the
    // command-line code in this process; only separate processes can import into one folder at the
    // same moment.
    HostProcess(const std::vector<std::string>& args, const std::string& out_file,
                const std::string& err_file)
        : out_file_(out_file), err_file_(err_file) {
        // argv[0] is the binary's own path, followed by the caller's arguments.
        std::vector<std::string> all = {POLYMOBBET_HOST_PATH};
        all.insert(all.end(), args.begin(), args.end());
        // The char pointers point into `all`, which stays alive until posix_spawn has copied them.
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        // posix_spawn requires argv to end with a null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // File descriptors 1 and 2 of the child are opened onto the two files, truncating them, so
        // stdout and stderr land there.
        posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A failed spawn leaves pid_ at -1, and finish then neither waits nor reports an exit
        // code.
        if (posix_spawn(&pid_, POLYMOBBET_HOST_PATH, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Blocks until the child ends. Only a normal exit turns status into the exit code; a failed
    // spawn leaves -1 and a signal leaves the raw wait status.
    CliRun finish() {
        int status = -1;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status))
            status = WEXITSTATUS(status);
        // The output files are read only after the wait, once the child has finished writing them.
        return {status, read(out_file_), read(err_file_)};
    }

private:
    // Reads the file as raw bytes; a missing file gives an empty string.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Stays -1 unless posix_spawn succeeded.
    pid_t pid_ = -1;
    std::string out_file_, err_file_;
};

// An editor as the plug-in makes one, over the user folder.
class UserEditor {
public:
    // Builds the editor state the way the plug-in does: a parameter bridge seeded with the default
    // values, a file preset store over the given root, and the factory presets.
    explicit UserEditor(const fs::path& root) {
        const auto table = param_table();
        auto [link, audio] = tessiline::bridge::ParamBridge::create(
            tessiline::model::default_values(table), tessiline::clap::RING_CAPACITY, 0);
        // The audio end of the bridge is held here so that it lives as long as the editor, though
        // no audio is ever processed.
        audio_ = std::make_unique<tessiline::bridge::BridgeAudioEnd>(std::move(audio));
        // No controllers are given; the test only uses preset saving.
        state_ = std::make_unique<tessiline::EditorState>(
            layout_, table, std::vector<std::unique_ptr<tessiline::Controller>>{}, std::move(link));
        // Product and version are set before the store; in these tests saved presets go through
        // this editor state.
        state_->set_product(PRODUCT_NAME, PLUGIN_VERSION);
        state_->set_presets(std::make_unique<tessiline::host_native::FilePresetStore>(root),
                            factory_presets());
    }
    tessiline::EditorState& state() { return *state_; }

private:
    tessiline::core::Layout layout_{};
    // Declared before state_, so it is destroyed after the editor that uses its bridge.
    std::unique_ptr<tessiline::bridge::BridgeAudioEnd> audio_;
    std::unique_ptr<tessiline::EditorState> state_;
};

// Each name occurs twice in one library. For example, i = 0 and 2 both give "Pad 0", and i = 1 and
// 3 give "Bass/Pad 0"; i = 4 starts "Pad 1". So an import must rename within itself as well as
// against other writers. The name line "<writer> <i>" is unique across both writers.
std::string library_of(const std::string& writer, int count) {
    std::string text =
        "# tessiline preset library\nlibrary = 1\nproduct = Poly-Mobbet\n"
        "version = 0.1.7\n";
    for (int i = 0; i < count; ++i) {
        // The index divided by 4 with the parity chosen gives 600 presets spread over 150 base
        // names in each of the two folders.
        const std::string name = (i % 2 ? "Bass/Pad " : "Pad ") + std::to_string(i / 4);
        text += "\n[" + name + "]\nname = " + writer + " " + std::to_string(i) + "\n";
    }
    return text;
}

// Two imports of libraries with the same names and an editor saving into one folder at once:
// every preset of each ends up in a file of its own, none replaced, each counted.
TEST(PresetCommands, TwoImportersAndAnEditorAtOnceLoseNoPreset) {
    // Six hundred presets per importer keeps both imports running long enough to overlap with each
    // other and with the editor.
    constexpr int PRESETS = 600;
    constexpr int ROUNDS = 4;
    // Four rounds in fresh folders, since a race may show up only in some runs.
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        UserFolder folder;
        const std::string a = folder.write("a.presetbank", library_of("A", PRESETS));
        const std::string b = folder.write("b.presetbank", library_of("B", PRESETS));
        // Both importers are spawned before the editor starts saving, so all three write into the
        // same folders at once.
        HostProcess first({"preset", "import-library", a}, folder.write("a.out", ""),
                          folder.write("a.err", ""));
        HostProcess second({"preset", "import-library", b}, folder.write("b.out", ""),
                           folder.write("b.err", ""));
        UserEditor editor(folder.root());
        int saved = 0;
        // The editor saves 75 presets named "Pad 0" to "Pad 74", which the importers also use at
        // the root, so some saves may meet an existing name.
        for (int i = 0; i < PRESETS / 8; ++i) {
            const tessiline::Status made =
                editor.state().save_preset_as("Pad " + std::to_string(i), std::nullopt);
            if (made.ok()) {
                ++saved;
            } else {
                // A clash must be refused with this message, never overwrite an imported file;
                // refusals are allowed and simply not counted.
                EXPECT_EQ(made.error(),
                          "a preset called \"Pad " + std::to_string(i) + "\" already exists");
            }
        }
        for (HostProcess* importer : {&first, &second}) {
            const CliRun r = importer->finish();
            EXPECT_EQ(r.status, EXIT_OK) << r.err;
            // Each importer must report all 600, renamed as needed, and none skipped or lost.
            EXPECT_TRUE(r.out.starts_with("Imported " + std::to_string(PRESETS) + " presets"))
                << r.out;
        }
        // Every text once: A's and B's by their "name" line, the editor's by its own.
        std::map<std::string, int> texts;
        int editor_files = 0;
        for (const auto& [path, text] : preset_files(folder.root())) {
            // Every file left must be a finished .preset, so no temporary file from an interrupted
            // write remains.
            ASSERT_TRUE(path.ends_with(".preset")) << path;  // no temporary file is left
            const auto preset = tessiline::read_preset_text(text);
            ASSERT_TRUE(preset.ok()) << path;
            // Imported presets carry only a name line and so have no params, while the editor
            // writes parameter values; that tells the two kinds apart.
            if (preset->params.empty()) {
                ++texts[preset->name];
            } else {
                ++editor_files;
            }
        }
        EXPECT_EQ(editor_files, saved);
        // 1200 distinct name lines, "A 0" to "A 599" and "B 0" to "B 599", each counted exactly
        // once below.
        EXPECT_EQ(texts.size(), 2u * PRESETS);
        for (const auto& [name, count] : texts) EXPECT_EQ(count, 1) << name;
    }
}

// No user file is ever replaced by a part of one: on a full disk every write fails, the old file
// stays byte for byte and no temporary file is left beside it.
TEST(PresetCommands, AFullDiskLeavesEveryOldFileAsItWas) {
    // A 256 KiB filesystem that can be filled; where it cannot be mounted the test is skipped
    // rather than failed.
    tessiline::testing::SmallDisk disk(256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    UserFolder folder;
    // Imports into the ordinary user folder, so that the export below has 200 presets to write
    // onto the full disk.
    const CliRun imported =
        run({"preset", "import-library", folder.write("in.presetbank", library_of("A", 200))});
    ASSERT_EQ(imported.status, EXIT_OK) << imported.err;
    // Each old file holds 5000 bytes of 'o', so a partial overwrite would show.
    const std::string old_text(5000, 'o');
    const std::string library = (disk.path() / "old.presetbank").string();
    const std::string state = (disk.path() / "old.state").string();
    const std::string wav = (disk.path() / "old.wav").string();
    // The old files are written before the disk is filled, so they exist in full.
    for (const std::string& file : {library, state, wav}) folder.write_at(file, old_text);
    disk.fill();
    // Three writers share this rule: a preset library export, a state save and a WAV render.
    const std::vector<std::vector<std::string>> commands = {
        {"preset", "export-library", library},
        {"state", "save", POLYMOBBET_HOST_FIXTURE_PATH, state},
        {"render", POLYMOBBET_HOST_FIXTURE_PATH, "--length", "2", "--out", wav},
    };
    for (const auto& command : commands) {
        const CliRun r = run(command);
        EXPECT_EQ(r.status, EXIT_FAILED) << command[0];
        // The failure names the operating system's out-of-space error.
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    }
    // All three old files must still hold their original text, byte for byte.
    for (const std::string& file : {library, state, wav}) EXPECT_EQ(folder.read(file), old_text);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(disk.path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // Only the fill file and the three old files remain, so no temporary file was left beside any
    // target.
    EXPECT_EQ(names,
              (std::vector<std::string>{"filler", "old.presetbank", "old.state", "old.wav"}));
}

// The output folder does not exist, and a 600-second render must fail at once instead of rendering
// first.
TEST(PresetCommands, ARenderChecksItsOutputBeforeItRenders) {
    testing::ScratchDir dir("preset-render");
    const std::string out = dir.file("missing/chord.wav");
    const CliRun r = run({"render", POLYMOBBET_HOST_FIXTURE_PATH, "--length", "600", "--out", out});
    EXPECT_EQ(r.status, EXIT_FAILED);
    // The error names the missing folder, not the file, with the OS error text.
    EXPECT_EQ(r.err, "error: cannot write " + dir.file("missing") +
                         ": No such file or directory (os error 2)\n");
    // Nothing was rendered, so nothing was printed to stdout.
    EXPECT_EQ(r.out, "");
}

// Only presets are read out of the preset folder; whatever else is there is named with why.
TEST(PresetCommands, ThePresetFolderGivesOnlyPresets) {
    // Builds a preset folder that holds, beside two real presets, a non-UTF-8 file, a non-preset
    // text, links to a file and a folder outside it, and a FIFO.
    UserFolder folder;
    // A file outside the preset folder whose text must never reach an export.
    const fs::path outside = folder.write("passwd", "root:x:0:0:root:/root:/bin/bash\n");
    fs::create_directories(folder.root() / "Bass");
    fs::create_directories(folder.root().parent_path() / "elsewhere");
    folder.write_at((folder.root() / "Good.preset").string(), "name = Good\n");
    folder.write_at((folder.root() / "Bass/Deep.preset").string(), "name = Deep\n");
    folder.write_at((folder.root() / "Notes.preset").string(), "my shopping list\n");
    // The byte after "caf" makes the file invalid UTF-8, as the expected message below says.
    folder.write_at((folder.root() / "Latin.preset").string(), "name = caf\xe9\n");
    fs::create_symlink(outside, folder.root() / "Passwd.preset");
    fs::create_symlink(folder.root().parent_path() / "elsewhere", folder.root() / "Out");
    // A FIFO named like a preset; it must be reported, not opened, so the listing never blocks on
    // it.
    ASSERT_EQ(mkfifo((folder.root() / "Fifo.preset").c_str(), 0644), 0);
    const std::string link =
        "it is a link; only files and folders inside the preset folder are read";
    // Entries that are not regular files are named with their file name and come first, in name
    // order.
    const std::string left_out =
        "left out \u201cFifo.preset\u201d: it is not a regular file\n"
        "left out \u201cOut\u201d: " +
        link +
        "\n"
        "left out \u201cPasswd.preset\u201d: " +
        link + "\n";

    // Files that were read but are no preset follow, named without ".preset".
    const std::string no_preset =
        "left out \u201cLatin\u201d: it is not valid UTF-8 text\n"
        "left out \u201cNotes\u201d: it doesn't read as a preset: line 1: expected "
        "`key = value`, found \"my shopping list\"\n";

    const CliRun listed = run({"preset", "list"});
    // Leaving anything out makes the listing FAIL even though both good presets are listed.
    EXPECT_EQ(listed.status, EXIT_FAILED);
    EXPECT_EQ(listed.out, "folder: " + folder.root().string() +
                              "\nUncategorised\n  Good\nBass/\n  Deep\n"
                              "2 presets in 1 folder and the root\n");
    EXPECT_EQ(listed.err, left_out + no_preset);

    const std::string exported = folder.write("out.presetbank", "");
    const CliRun written = run({"preset", "export-library", exported});
    // The export still writes the two good presets and fails, with the same left-out messages as
    // the listing.
    EXPECT_EQ(written.status, EXIT_FAILED);
    EXPECT_EQ(written.out, "wrote 2 presets to " + exported + "\n");
    EXPECT_EQ(written.err, left_out + no_preset);
    const std::string text = folder.read(exported);
    // The linked file's text is absent, so the export did not follow the link.
    EXPECT_EQ(text.find("root:"), std::string::npos);
    EXPECT_NE(text.find("\n[Bass/Deep]\nname = Deep\n"), std::string::npos);

    // Importing into the folder the link stands for says why it is refused.
    const CliRun into_link = run({"preset", "import-library",
                                  folder.write("link.presetbank",
                                               "# tessiline preset library\nlibrary = 1\n[Out/X]\n"
                                               "name = X\n")});
    EXPECT_EQ(into_link.status, EXIT_FAILED);
    EXPECT_EQ(into_link.err,
              "skipped \u201cOut/X\u201d: \"Out\" is a link; presets are kept only in real folders "
              "inside the preset folder (rename or remove the link)\n");
    // The link's target stays empty.
    EXPECT_TRUE(fs::is_empty(folder.root().parent_path() / "elsewhere"));
}

// A file that is no preset fails both commands alike, even with nothing else amiss in the
// folder: each is named with its reason, after what is listed or written.
TEST(PresetCommands, ListAndExportLeaveOutWhatIsNoPresetAndFail) {
    // Unlike the test above there are no links or FIFOs, only files that fail to read as presets.
    UserFolder folder;
    fs::create_directories(folder.root() / "Bass");
    folder.write_at((folder.root() / "Good.preset").string(), "name = Good\n");
    folder.write_at((folder.root() / "Latin.preset").string(), "name = caf\xe9\n");
    folder.write_at((folder.root() / "Bass/Notes.preset").string(), "my shopping list\n");
    // A file in a subfolder is named by its path in the preset folder, without ".preset".
    const std::string left_out =
        "left out \u201cLatin\u201d: it is not valid UTF-8 text\n"
        "left out \u201cBass/Notes\u201d: it doesn't read as a preset: line 1: expected "
        "`key = value`, found \"my shopping list\"\n";
    const std::string exported = folder.write("out.presetbank", "");
    struct Case {
        std::vector<std::string> command;
        std::string out;
    };
    // Both commands fail with the same stderr and still print what was listed or written.
    const Case cases[] = {
        {{"preset", "list"},
         "folder: " + folder.root().string() +
             "\nUncategorised\n  Good\nBass/\n1 preset in 1 folder and the root\n"},
        {{"preset", "export-library", exported}, "wrote 1 preset to " + exported + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command[1]);
        const CliRun r = run(c.command);
        EXPECT_EQ(r.status, EXIT_FAILED);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, left_out);
    }
}

// A regular file sits where the preset folder should be.
TEST(PresetCommands, APresetRootThatIsAFileIsNamed) {
    UserFolder folder;
    // The parent must exist before a file can be written at the root's path.
    fs::create_directories(folder.root().parent_path());
    folder.write_at(folder.root().string(), "not a folder");
    const std::string message =
        "error: the user preset folder: " + folder.root().string() + " is a file, not a folder\n";
    const std::string library = folder.write("in.presetbank", library_of("A", 2));
    const std::string exported = folder.write("out.presetbank", "");
    // Listing, exporting and importing each stop with the same message.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"preset", "list"},
          std::vector<std::string>{"preset", "export-library", exported},
          std::vector<std::string>{"preset", "import-library", library}}) {
        const CliRun r = run(command);
        EXPECT_EQ(r.status, EXIT_FAILED) << command[1];
        EXPECT_EQ(r.err, message);
    }
}

// The longest names that fit in a file name import, list and export; one byte more is refused
// by the name rule, item by item, before anything is written.
TEST(PresetCommands, TheLongestNamesGoThroughEveryCommand) {
    UserFolder folder;
    // 248 bytes, the most the name rule in the error below allows.
    const std::string longest(248, 'n');
    // Three sections: the longest name, one byte longer (249), and the longest name again, which
    // clashes with the first.
    const std::string library = folder.write(
        "in.presetbank", "# tessiline preset library\nlibrary = 1\n[" + longest + "]\nname = L\n[" +
                             longest + "x]\nname = X\n[" + longest + "]\nname = Again\n");
    const CliRun imported = run({"preset", "import-library", library});
    EXPECT_EQ(imported.status, EXIT_FAILED);
    // The clash would get a number, and a name that no longer fits is refused, not cut.
    EXPECT_EQ(imported.err,
              "skipped \u201c" + longest +
                  "x\u201d: a preset name can have at most 248 bytes of UTF-8; this one has 249\n"
                  "skipped \u201c" +
                  longest +
                  "\u201d: the name is taken, and with a number it is too long: a preset name can "
                  "have at most 248 bytes of UTF-8; this one has 250\n");
    EXPECT_TRUE(imported.out.starts_with("Imported 1 preset (2 skipped: ")) << imported.out;
    // Only the first section produced a file, with nothing partial beside it.
    EXPECT_EQ(preset_files(folder.root()),
              (std::map<std::string, std::string>{{longest + ".preset", "name = L\n"}}));
    const std::string exported = folder.write("out.presetbank", "");
    ASSERT_EQ(run({"preset", "export-library", exported}).status, EXIT_OK);
    // The export carries the 248-byte name back unchanged.
    EXPECT_NE(folder.read(exported).find("[" + longest + "]\nname = L\n"), std::string::npos);
}

// Nothing waits on a FIFO, nothing past the limit is read, and small things a user meets read
// as they should.
TEST(PresetCommands, FifosByteOrderMarksAndCutShortLibraries) {
    UserFolder folder;
    // Takes a scratch path, then replaces the empty file with a FIFO of the same name.
    const std::string fifo = folder.write("fifo", "");
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string refused = "error: cannot read \"" + fifo +
                                "\": it is not a regular file (a FIFO, a device or a "
                                "socket)\n";
    // The plug-in's drop and Import take the same files and say the same.
    const std::string huge = folder.write("huge.presetbank", "");
    // One byte over the library limit, made by resizing, so no content is written.
    fs::resize_file(huge, tessiline::MAX_LIBRARY_BYTES + 1);  // sparse: costs no disk
    const std::string too_large = "error: cannot read \"" + huge +
                                  "\": the file is larger than 64 MiB, the most a preset "
                                  "library may hold\n";
    // Both commands refuse both files before reading, with the same messages.
    for (const char* command : {"check", "import-library"}) {
        const CliRun r = run({"preset", command, fifo});
        EXPECT_EQ(r.status, EXIT_FAILED) << command;
        EXPECT_EQ(r.err, refused);
        const CliRun large = run({"preset", command, huge});
        EXPECT_EQ(large.status, EXIT_FAILED) << command;
        EXPECT_EQ(large.err, too_large);
    }

    const std::string bom = "\xEF\xBB\xBF";
    // A UTF-8 byte order mark and CRLF line ends, in both a preset and a library, must read as if
    // absent.
    const std::string preset = folder.write("bom.preset", bom + "name = Windows\r\np1 = 1\r\n");
    const std::string bom_library = folder.write(
        "bom.presetbank", bom + "# tessiline preset library\r\nlibrary = 1\r\n[A]\r\nname = A\r\n");
    const CliRun read = run({"preset", "check", preset, bom_library});
    EXPECT_EQ(read.status, EXIT_OK) << read.err;
    EXPECT_NE(read.out.find("  name: Windows\n"), std::string::npos) << read.out;

    // Dropping the last three bytes, " 1\n", leaves the final line "name = A" without its line
    // end.
    const std::string whole = library_of("A", 2);
    const std::string cut_mid_line =
        folder.write("cut1.presetbank", whole.substr(0, whole.size() - 3));
    std::string ours = "# tessiline preset library\nlibrary = 1\n[Mine]\n";
    // A section holding only two parameter lines, written by this product and version, so the
    // check can count its lines against PARAM_COUNT.
    ours += tessiline::write_preset_text(
        tessiline::Preset{"Mine", {{1, 1.0f}, {2, 0.5f}}, "Poly-Mobbet", "0.1.7", {}, {}, {}},
        param_table());
    const std::string cut_section = folder.write("cut2.presetbank", ours);
    const CliRun cut = run({"preset", "check", cut_mid_line, cut_section});
    // Both files are reported as possibly truncated, one for the missing line end and one for the
    // missing parameter lines, and the run fails.
    EXPECT_EQ(cut.status, EXIT_FAILED);
    EXPECT_EQ(cut.err, cut_mid_line + ": possibly truncated: its last line has no line end\n" +
                           cut_section +
                           ": possibly truncated: \u201cMine\u201d stops after 2 of the " +
                           std::to_string(PARAM_COUNT) + " parameter lines Poly-Mobbet writes\n");
}

#ifdef POLYMOBBET_MODULE_PATH

// The first preset of every category, and Cheery Potato, render heard and finite.
TEST(PresetCommands, FactoryPresetsRender) {
    // Runs only where the plug-in module has been built and its path is defined.
    testing::ScratchDir dir("preset-render");
    std::vector<std::string> names = {"Cheery Potato"};
    // Indices 0, 10, 20 and so on below FACTORY_PRESET_COUNT, plus Cheery Potato.
    for (size_t r = 0; r < FACTORY_PRESET_COUNT; r += 10)
        names.emplace_back(factory_presets()[r].name);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string out = dir.file("preset.wav");
        // Half a second of notes and a quarter-second tail keep each render short.
        const CliRun r = run({"render", POLYMOBBET_MODULE_PATH, "--preset", name, "--length", "0.5",
                              "--tail", "0.25", "--out", out});
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        const auto wav = testing::read_wav(out);
        ASSERT_TRUE(wav);
        float peak = 0.0f;
        for (const float s : wav->samples) {
            // Every sample must be finite; one NaN or infinity stops this preset's check.
            ASSERT_TRUE(std::isfinite(s));
            peak = std::max(peak, std::fabs(s));
        }
        // A peak above 0.01 shows the preset is heard, not silent.
        EXPECT_GT(peak, 0.01f);
    }

    // A one-letter misspelling is a usage error, and the message offers the closest factory name.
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
