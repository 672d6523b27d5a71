// Importing and exporting presets through the native file dialogs, with a scripted stand-in
// dialog program: what each answer of the dialog and each kind of chosen file gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tessiline-host-native/src/file_dialog.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tessiline-host-native/tests/native_probes.hpp"
#include "tessiline-host-native/tests/no_permission_override.hpp"
#include "tessiline-host-native/tests/small_disk.hpp"
#include "tessiline-host-native/tests/test_files.hpp"
#include "tessiline/tests/store_fixture.hpp"

namespace tessiline::host_native {
namespace {

namespace fs = std::filesystem;
using Kind = PresetIoEvent::Kind;

const char* const STAND_IN = "zenity-stand-in";

using testing::contents;
using testing::names_in;
using testing::put;

// Reads the file as lines without their newlines. A file that does not exist yet, such as "calls"
// before any dialog ran, gives an empty vector because the first getline already fails.
std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A folder of the test's own with a stand-in dialog program in it: a shell script that records
// its arguments (one a line, each call after the last) in "calls", then runs the given body.
struct StandIn {
    fs::path dir;
    fs::path program;
    std::map<std::string, std::string> env;

    // Each instance gets a fresh folder with bin and home in it. The script appends every argument
    // on its own line and then a "--" line to "calls", then runs the body. For example, a call
    // with --save and --title=X appends "--save", "--title=X" and "--" as three lines.
    explicit StandIn(const std::string& body, const char* name = STAND_IN) {
        // Together with the pid, this keeps two StandIns in one run, or two test processes, from
        // sharing a folder.
        static int counter = 0;
        dir = fs::path(::testing::TempDir()) /
              ("pm-dialog-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Clears anything left under the same name, so "calls" starts empty and the names_in
        // checks see only what this case made.
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "home");
        program = dir / "bin" / name;
        put(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" '--' >> '" + (dir / "calls").string() +
                         "'\n" + body + "\n");
        ::chmod(program.c_str(), 0755);
        // The lookup answers only these three names. POLYMOBBET_DIALOG names the dialog program
        // directly, and the PATH search test erases it. HOME becomes the folder that every
        // suggested file name is placed in.
        env = {{"POLYMOBBET_DIALOG", program.string()},
               {"HOME", (dir / "home").string()},
               {"PATH", "/usr/bin:/bin"}};
    }
    // A case may leave a 0555 folder, a mode-0 file or a non-executable program behind, and
    // remove_all could fail on those. Restoring plain modes first lets the whole folder be
    // removed.
    ~StandIn() {
        // Whatever a case made unwritable, the folder goes.
        for (const auto& e : fs::recursive_directory_iterator(dir))
            ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
        fs::remove_all(dir);
    }
    // The lambda holds `this` and finds names in `env` at call time, so edits to `env` made later
    // are seen. The StandIn must outlive every NativePresetIo given this lookup, and the returned
    // pointer stays valid only until that map entry changes.
    EnvLookup lookup() const {
        return [this](const char* name) -> const char* {
            const auto found = env.find(name);
            return found == env.end() ? nullptr : found->second.c_str();
        };
    }
    // Every call's arguments.
    std::vector<std::vector<std::string>> calls() const {
        // Starts with one open call; each "--" closes it and opens the next. The open call left
        // after the last "--" is popped below. For example, lines a, --, b, -- give [[a],[b],[]]
        // and then [[a],[b]]. No calls at all give [[]] and then an empty result.
        std::vector<std::vector<std::string>> out(1);
        for (const std::string& line : lines_of(dir / "calls")) {
            if (line == "--") {
                out.emplace_back();
                continue;
            }
            out.back().push_back(line);
        }
        out.pop_back();
        return out;
    }
};

// Polls until an event comes or the request is over; none after 10 s.
std::optional<PresetIoEvent> finish(NativePresetIo& io) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        // An event ends the wait at once, whether it reports success or failure.
        if (auto event = io.poll()) return event;
        // No event and nothing pending means the request ended silently. A cancelled dialog ends
        // this way, and the cases expect nullopt for it.
        if (!PresetIoProbe::pending(io)) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the dialog never ended";
    return std::nullopt;
}

using testing::NoPermissionOverride;

// The stand-in's body that answers a path.
std::string answers(const fs::path& path) { return "printf '%s\\n' '" + path.string() + "'"; }

// Each case gets its own StandIn and "files" folder. The case's setup runs first, then one import
// or export, then checks on the event, on the pending state and on what is left in the folder.
TEST(NativePresetIo, WhatEachAnswerAndEachChosenFileGives) {
    struct Case {
        const char* what;
        bool is_export;
        // Makes what the case needs in the folder and gives the stand-in's body.
        std::function<std::string(const fs::path& dir)> setup;
        std::optional<PresetIoEvent> expected;
        // Checked afterwards: what is in the folder "files" (made for each case).
        std::function<void(const fs::path& files)> check;
    };
    // Written by every export and expected back by the plain import case.
    const std::string TEXT = "name = Deep Pad\np1 = 0.5\n";
    const auto exported = [](std::string name) {
        return PresetIoEvent{Kind::Exported, std::move(name)};
    };
    const auto failed = [](std::string message) {
        return PresetIoEvent{Kind::Failed, std::move(message)};
    };
    // Builds a check that the folder holds exactly these names, so a stray temporary or partly
    // written file fails it.
    const auto only = [](std::vector<std::string> names) {
        return [names](const fs::path& files) { EXPECT_EQ(names_in(files), names); };
    };
    const Case cases[] = {
        {"export writes the chosen file", true,
         [](const fs::path& d) { return answers(d / "Deep Pad.preset"); },
         exported("Deep Pad.preset"),
         [&](const fs::path& files) {
             EXPECT_EQ(names_in(files), std::vector<std::string>{"Deep Pad.preset"});
             EXPECT_EQ(contents(files / "Deep Pad.preset"), TEXT);
         }},
        {"export replaces a file the dialog confirmed", true,
         [](const fs::path& d) {
             put(d / "old.preset", "old");
             return answers(d / "old.preset");
         },
         exported("old.preset"),
         [&](const fs::path& files) { EXPECT_EQ(contents(files / "old.preset"), TEXT); }},
        {"a cancelled export writes nothing and says nothing", true,
         [](const fs::path&) { return std::string("exit 1"); }, std::nullopt, only({})},
        {"no write permission", true,
         [](const fs::path& d) {
             // The folder is made read-only. The case expects the error, that x.preset still holds
             // "old", and that no other file appears in the folder.
             fs::create_directories(d / "locked");
             put(d / "locked" / "x.preset", "old");
             ::chmod((d / "locked").c_str(), 0555);
             return answers(d / "locked" / "x.preset");
         },
         failed("Couldn't export: Permission denied (os error 13)"),
         [](const fs::path& files) {
             EXPECT_EQ(names_in(files / "locked"), std::vector<std::string>{"x.preset"});
             EXPECT_EQ(contents(files / "locked" / "x.preset"), "old");
         }},
        {"a folder chosen to export into", true,
         [](const fs::path& d) {
             // The chosen path is a directory that carries the preset extension, so the name alone
             // does not reveal it.
             fs::create_directories(d / "folder.preset");
             return answers(d / "folder.preset");
         },
         failed("Couldn't export: Is a directory (os error 21)"), only({"folder.preset"})},
        {"a FIFO chosen to export into", true,
         [](const fs::path& d) {
             ::mkfifo((d / "pipe.preset").c_str(), 0644);
             // A FIFO with no reader. The case expects a plain refusal, with the FIFO still there
             // as the only entry.
             return answers(d / "pipe.preset");
         },
         failed("Couldn't export: it is not a regular file"),
         [](const fs::path& files) {
             EXPECT_TRUE(fs::is_fifo(files / "pipe.preset"));
             EXPECT_EQ(names_in(files), std::vector<std::string>{"pipe.preset"});
         }},
        {"import reads the chosen file", false,
         [&](const fs::path& d) {
             put(d / "in.preset", TEXT);
             return answers(d / "in.preset");
         },
         PresetIoEvent{Kind::Imported, TEXT}, only({"in.preset"})},
        {"a cancelled import says nothing", false,
         [](const fs::path&) { return std::string("exit 1"); }, std::nullopt, only({})},
        {"an unreadable file", false,
         [](const fs::path& d) {
             // Mode 0 makes the file unreadable while the NoPermissionOverride scope is in effect.
             put(d / "secret.preset", "x");
             ::chmod((d / "secret.preset").c_str(), 0);
             return answers(d / "secret.preset");
         },
         failed("Couldn't import: Permission denied (os error 13)"), only({"secret.preset"})},
        {"a missing file", false, [](const fs::path& d) { return answers(d / "gone.preset"); },
         failed("Couldn't import: No such file or directory (os error 2)"), only({})},
        {"a folder chosen to import", false,
         [](const fs::path& d) {
             fs::create_directories(d / "lib.presetbank");
             return answers(d / "lib.presetbank");
         },
         failed("Couldn't import: Is a directory (os error 21)"), only({"lib.presetbank"})},
        {"a FIFO chosen to import (nothing blocks)", false,
         [](const fs::path& d) {
             ::mkfifo((d / "pipe.preset").c_str(), 0644);
             // Opening a FIFO for reading with no writer would block. The expected event shows the
             // request fails instead, and finish would report a hang after 10 s.
             return answers(d / "pipe.preset");
         },
         failed("Couldn't import: it is not a regular file (a FIFO, a device or a socket)"),
         only({"pipe.preset"})},
        {"a library of some megabytes", false,
         [](const fs::path& d) {
             // 5 << 20 is 5,242,880 bytes, well under the 64 MiB limit, so the whole text must
             // come back unchanged.
             put(d / "big.presetbank", tessiline::testing::sized_library(size_t{5} << 20));
             return answers(d / "big.presetbank");
         },
         PresetIoEvent{Kind::Imported, tessiline::testing::sized_library(size_t{5} << 20)},
         only({"big.presetbank"})},
        {"a file over the size limit", false,
         [](const fs::path& d) {
             // ftruncate makes a sparse file of (64 << 20) + 1 = 67,108,865 bytes, one byte over
             // the limit, without writing any data.
             const int fd = ::open((d / "huge.presetbank").c_str(), O_WRONLY | O_CREAT, 0644);
             EXPECT_EQ(::ftruncate(fd, (off_t{64} << 20) + 1), 0);
             ::close(fd);
             return answers(d / "huge.presetbank");
         },
         failed("Couldn't import: the file is larger than 64 MiB, the most a preset library may "
                "hold"),
         only({"huge.presetbank"})},
        {"a file that is not UTF-8", false,
         [](const fs::path& d) {
             // A lone 0xE9 byte followed by a newline is not a valid UTF-8 sequence, so the import
             // must reject the file rather than pass its bytes on.
             put(d / "latin1.preset", "name = Caf\xE9\n");
             return answers(d / "latin1.preset");
         },
         failed("Couldn't import: stream did not contain valid UTF-8"), only({"latin1.preset"})},
        {"a dialog that prints garbage", false,
         [](const fs::path&) { return std::string("echo 'not a path'"); },
         failed("Couldn't import: the file dialog zenity-stand-in gave no file path"), only({})},
        {"a dialog that prints two paths", true,
         [](const fs::path&) { return std::string("printf '/a\\n/b\\n'"); },
         failed("Couldn't export: the file dialog zenity-stand-in gave no file path"), only({})},
        {"a dialog that fails", false,
         [](const fs::path&) {
             // The dialog's standard error text and exit status 3 are both expected, word for
             // word, in the failure message.
             return std::string("echo 'Gtk-WARNING: cannot open display:' >&2; exit 3");
         },
         failed("Couldn't import: the file dialog zenity-stand-in failed (exit status 3): "
                "Gtk-WARNING: cannot open display:"),
         only({})},
        {"a dialog that is killed", true,
         [](const fs::path& d) { return "kill -9 $$; " + answers(d / "x.preset"); },
         failed("Couldn't export: the file dialog zenity-stand-in was ended by signal 9 (Killed)"),
         only({})},
        {"a dialog program that cannot be run", false,
         [](const fs::path& d) {
             ::chmod((d.parent_path() / "bin" / STAND_IN).c_str(), 0644);
             // d is the "files" folder, so its parent is the StandIn folder. With the execute bit
             // gone the program cannot start at all, and "exit 1" never runs.
             return std::string("exit 1");
         },
         failed("Couldn't import: could not start {program}: Permission denied (os error 13)"),
         only({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The body is empty here because setup needs the "files" folder, which exists only after
        // the StandIn is made. The body is appended to the script afterwards.
        StandIn stand_in("");
        const fs::path files = stand_in.dir / "files";
        fs::create_directories(files);
        const std::string body = c.setup(files);
        put(stand_in.program, contents(stand_in.program) + body + "\n");
        // An empty parent-window source, so these calls carry no --attach argument.
        NativePresetIo io({}, stand_in.lookup());
        std::optional<PresetIoEvent> event;
        {
            // Every request runs and finishes while this is alive. The permission cases (0555
            // folder, mode-0 file, non-executable program) rely on it.
            const NoPermissionOverride as_a_user;
            if (c.is_export)
                io.export_text("Deep Pad.preset", TEXT);
            else
                io.import();
            event = finish(io);
        }
        if (c.expected) {
            std::string text = c.expected->text;
            if (const size_t at = text.find("{program}"); at != std::string::npos)
                text.replace(at, 9, stand_in.program.string());
            ASSERT_TRUE(event);
            EXPECT_EQ(event->kind, c.expected->kind);
            EXPECT_EQ(event->text, text);
        } else {
            // gtest evaluates the streamed message only when the check fails, so event->text is
            // read only when an event is present.
            EXPECT_FALSE(event) << event->text;
        }
        EXPECT_FALSE(PresetIoProbe::pending(io));
        // A second poll must give nothing, whatever the first event was.
        EXPECT_FALSE(io.poll());  // one event per request
        c.check(files);
    }
}

TEST(NativePresetIo, AFullDiskLeavesTheOldFile) {
    // A 64 KiB filesystem. The test is skipped where one cannot be mounted.
    testing::SmallDisk disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const fs::path target = disk.path() / "All.presetbank";
    // The old file is written before the disk is filled, so it survives the fill while no room is
    // left for the 200,000-byte export.
    put(target, "old library");
    disk.fill();
    StandIn stand_in(answers(target));
    NativePresetIo io({}, stand_in.lookup());
    io.export_text("All.presetbank", std::string(200000, 'n'));
    const std::optional<PresetIoEvent> event = finish(io);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->text, "Couldn't export: No space left on device (os error 28)");
    EXPECT_EQ(contents(target), "old library");
    // Only the old file and the filler remain, so a failed export leaves no partly written or
    // temporary file behind.
    EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"All.presetbank", "filler"}));
}

TEST(NativePresetIo, TheDialogsTitlesFiltersAndNamesAsEachProgramIsAsked) {
    struct Case {
        const char* what;
        // This only names the program. Both forms run the same recording script.
        const char* program;                   // the stand-in's name: kdialog is asked as kdialog
        std::optional<std::string> suggested;  // none: an import
        std::vector<std::string> args;         // "HOME" stands for the home folder
    };
    // Arguments are compared in full and in order. The parent window comes last in both forms,
    // --attach=4242 for zenity and --attach with 4242 for kdialog.
    const Case cases[] = {
        {"one preset",
         STAND_IN,
         "Deep Pad.preset",
         {"--file-selection", "--title=Export Preset", "--save", "--confirm-overwrite",
          "--filename=HOME/Deep Pad.preset", "--file-filter=Preset | *.preset", "--attach=4242"}},
        {"the user library",
         STAND_IN,
         "User presets.presetbank",
         {"--file-selection", "--title=Export User Presets", "--save", "--confirm-overwrite",
          "--filename=HOME/User presets.presetbank", "--file-filter=Preset library | *.presetbank",
          "--attach=4242"}},
        {"the extension compares exactly",
         STAND_IN,
         "Loud.PRESETBANK",
         {"--file-selection", "--title=Export Preset", "--save", "--confirm-overwrite",
          "--filename=HOME/Loud.PRESETBANK", "--file-filter=Preset | *.preset", "--attach=4242"}},
        {"a name that is no file name is made one",
         STAND_IN,
         "../a/b:c\x01.preset",
         {"--file-selection", "--title=Export Preset", "--save", "--confirm-overwrite",
          "--filename=HOME/_a_b_c_.preset", "--file-filter=Preset | *.preset", "--attach=4242"}},
        {"import",
         STAND_IN,
         std::nullopt,
         {"--file-selection", "--title=Import Presets", "--filename=HOME/",
          "--file-filter=Preset or library | *.preset *.presetbank", "--attach=4242"}},
        {"kdialog export",
         "kdialog",
         "-rf.preset",
         {"--title", "Export Preset", "--getsavefilename", "HOME/-rf.preset", "Preset (*.preset)",
          "--attach", "4242"}},
        {"kdialog import",
         "kdialog",
         std::nullopt,
         {"--title", "Import Presets", "--getopenfilename", "HOME/",
          "Preset or library (*.preset *.presetbank)", "--attach", "4242"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "exit 1" cancels, so every case ends silently and only the recorded arguments are
        // checked.
        StandIn stand_in("exit 1", c.program);
        // The parent-window source gives 4242, which must appear as the --attach value.
        NativePresetIo io([] { return std::optional<uint32_t>(4242); }, stand_in.lookup());
        if (c.suggested)
            io.export_text(*c.suggested, "text");
        else
            io.import();
        EXPECT_FALSE(finish(io));
        std::vector<std::string> expected = c.args;
        for (std::string& a : expected) {
            const size_t at = a.find("HOME");
            if (at != std::string::npos) a.replace(at, 4, (stand_in.dir / "home").string());
        }
        // Exactly one call is expected, so a cancel is not followed by a retry.
        EXPECT_EQ(stand_in.calls(), std::vector<std::vector<std::string>>{expected});
    }
}

TEST(NativePresetIo, TheProgramIsFoundOnThePathZenityFirst) {
    StandIn stand_in("exit 1", "kdialog");
    // Without this variable the program is looked for on PATH.
    stand_in.env.erase("POLYMOBBET_DIALOG");
    // A relative entry and an empty entry come before the absolute bin folder. The expected result
    // is the program in the absolute folder.
    stand_in.env["PATH"] = "relative/bin::" + (stand_in.dir / "bin").string();
    auto found = find_dialog_program(stand_in.lookup());
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->path, (stand_in.dir / "bin" / "kdialog").string());
    EXPECT_EQ(found->tool, DialogTool::Kdialog);

    // With zenity in the same folder as kdialog, zenity is the one chosen.
    put(stand_in.dir / "bin" / "zenity", "#!/bin/sh\nexit 1\n");
    ::chmod((stand_in.dir / "bin" / "zenity").c_str(), 0755);
    found = find_dialog_program(stand_in.lookup());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tool, DialogTool::Zenity);

    // With neither, the request fails at once with the packages to install.
    stand_in.env["PATH"] = (stand_in.dir / "home").string();
    NativePresetIo io({}, stand_in.lookup());
    io.import();
    io.export_text("x.preset", "text");
    // Nothing is pending because no dialog was started. Both failures are already queued, one
    // event for each request, in the order they were made.
    EXPECT_FALSE(PresetIoProbe::pending(io));
    const std::optional<PresetIoEvent> first = io.poll(), second = io.poll();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text,
              "Couldn't import: no file dialog program: install the package zenity (or kdialog)");
    EXPECT_EQ(second->text,
              "Couldn't export: no file dialog program: install the package zenity (or kdialog)");
    EXPECT_FALSE(io.poll());
}

TEST(NativePresetIo, OneDialogAtATime) {
    // The stand-in answers once it is told to.
    StandIn stand_in("");
    const fs::path go = stand_in.dir / "go";
    const fs::path out = stand_in.dir / "home" / "one.preset";
    // The script waits until the "go" file exists and only then prints its answer, so the dialog
    // stays open as long as the test needs.
    put(stand_in.program, contents(stand_in.program) + "while [ ! -e '" + go.string() +
                              "' ]; do sleep 0.01; done\n" + answers(out) + "\n");
    NativePresetIo io({}, stand_in.lookup());
    io.export_text("one.preset", "first");
    // These two requests come while the first dialog is open. Only one call is recorded and only
    // the first export's event and file appear.
    io.export_text("two.preset", "second");
    io.import();
    // While the dialog waits, each poll returns nothing rather than blocking.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(io.poll());
    EXPECT_TRUE(PresetIoProbe::pending(io));
    put(go, "");
    const std::optional<PresetIoEvent> event = finish(io);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->text, "one.preset");
    EXPECT_EQ(contents(out), "first");
    EXPECT_EQ(stand_in.calls().size(), 1u);
}

// kill with signal 0 still succeeds for a zombie, and its /proc entry stays until it is reaped.
// Both checks together show the process was ended and reaped.
bool is_gone(pid_t pid) {
    // Neither running nor a zombie waiting to be reaped.
    return ::kill(pid, 0) != 0 && errno == ESRCH && !fs::exists("/proc/" + std::to_string(pid));
}

TEST(NativePresetIo, ADialogStillOpenWhenTheEditorClosesIsEndedAndWritesNothing) {
    for (const bool by_close : {true, false}) {
        SCOPED_TRACE(by_close ? "close" : "destroyed");
        // A dialog that answers once told to (after the editor went), and one that never answers.
        for (const bool answers_late : {true, false}) {
            SCOPED_TRACE(answers_late ? "answers late" : "never answers");
            StandIn stand_in("");
            const fs::path go = stand_in.dir / "go";
            const fs::path out = stand_in.dir / "home" / "late.preset";
            // exec makes sleep take over the dialog's pid, so the never-answering case has one
            // long-lived process under the pid the probe reports.
            put(stand_in.program,
                contents(stand_in.program) +
                    (answers_late ? "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\n"
                                  : std::string("exec sleep 1000\n")) +
                    answers(out) + "\n");
            auto io =
                std::make_unique<NativePresetIo>(NativePresetIo::ParentWindow{}, stand_in.lookup());
            io->export_text("late.preset", "text");
            // The pid is known straight after export_text, so the dialog is already started when
            // the request is made.
            const std::optional<int> pid = PresetIoProbe::dialog_pid(*io);
            ASSERT_TRUE(pid);
            // Polling never waits for it: the editor stays responsive. Were a poll to wait, the
            // watchdog would end the dialog after a generous deadline and say so.
            std::promise<void> polled;
            std::atomic<bool> rescued{false};
            // If the five polls do not finish within 10 s, the watchdog kills the dialog so that a
            // blocked poll can return. It sets rescued, and the check below then fails.
            std::thread watchdog([&, done = polled.get_future()] {
                if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return;
                rescued = true;
                ::kill(*pid, SIGKILL);
            });
            for (int i = 0; i < 5; ++i) EXPECT_FALSE(io->poll());
            polled.set_value();
            watchdog.join();
            EXPECT_FALSE(rescued) << "a poll waited for the dialog";
            if (by_close) {
                io->close();
                EXPECT_FALSE(PresetIoProbe::pending(*io));
                // Requests made after close start no dialog.
                io->import();  // ignored once closed
                EXPECT_FALSE(PresetIoProbe::pending(*io));
            } else {
                io.reset();
            }
            // This holds right after close or destruction, before the late answer is released.
            EXPECT_TRUE(is_gone(*pid));
            // The moment the dialog would have answered comes and goes.
            put(go, "");
            if (io) {
                EXPECT_FALSE(io->poll());
            }
            // No export file was created, whether the dialog was closed or destroyed.
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

TEST(NativePresetIo, AProgramThatKnowsNoParentWindowIsAskedAgainWithout) {
    StandIn stand_in("");
    const fs::path out = stand_in.dir / "home" / "x.preset";
    // Any call whose arguments contain --attach fails with exit 255 and an unknown-option message.
    // Only a call without it writes the answer.
    put(stand_in.program, contents(stand_in.program) +
                              "case \"$*\" in *--attach*) echo \"Unknown option --attach=1\" >&2; "
                              "exit 255;; esac\n" +
                              answers(out) + "\n");
    // A parent window of 1, so the first call is made with --attach=1.
    NativePresetIo io([] { return std::optional<uint32_t>(1); }, stand_in.lookup());
    io.export_text("x.preset", "one");
    std::optional<PresetIoEvent> event = finish(io);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, Kind::Exported);
    io.export_text("x.preset", "two");
    event = finish(io);
    ASSERT_TRUE(event);
    EXPECT_EQ(contents(out), "two");
    const auto calls = stand_in.calls();
    // Three calls: the first with --attach, its retry without, and the second export with no
    // --attach from the start.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].back(), "--attach=1");
    EXPECT_NE(calls[1].back(), "--attach=1");
    EXPECT_NE(calls[2].back(), "--attach=1");  // later dialogs go without
}

TEST(NativePresetIo, SharingAndDropsAreNotOffered) {
    // Built with no arguments at all.
    NativePresetIo io;
    EXPECT_FALSE(io.can_share());
    const Status shared = io.share("text");
    ASSERT_FALSE(shared);
    EXPECT_EQ(shared.error(), "sharing isn't available here");
    const uint32_t items[] = {1, 2};
    // A drop of two items is refused, and it queues no event either.
    EXPECT_FALSE(io.take_drop(items));
    EXPECT_FALSE(io.poll());
}

TEST(ExportFileName, WhatADialogIsOffered) {
    // Expected results from export_file_name: path and control characters become "_", leading dots
    // go, a bare extension or an empty name becomes "Preset", and an invalid byte becomes U+FFFD
    // in UTF-8.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Deep Pad.preset", "Deep Pad.preset"},
        {"User presets.presetbank", "User presets.presetbank"},
        {"a/b\\c:d.preset", "a_b_c_d.preset"},
        {"..hidden.preset", "hidden.preset"},
        {".preset", "Preset.preset"},
        {"", "Preset"},
        {"tab\there.presetbank", "tab_here.presetbank"},
        {"caf\xE9.preset", "caf\xEF\xBF\xBD.preset"},
        {"noext", "noext"},
    };
    for (const auto& [suggested, expected] : cases)
        EXPECT_EQ(export_file_name(suggested), expected) << suggested;
}

TEST(ChosenPath, OnlyOneAbsolutePathCounts) {
    // One trailing newline is dropped, and a space inside the path is kept.
    EXPECT_EQ(chosen_path("/a/b c.preset\n"), fs::path("/a/b c.preset"));
    EXPECT_EQ(chosen_path("/a"), fs::path("/a"));
    // Rejected answers: empty, a lone newline, a relative path, two paths, and a path with an
    // embedded NUL. The NUL is kept by the explicit length of 4.
    for (const std::string_view bad :
         {std::string_view(""), std::string_view("\n"), std::string_view("rel/x"),
          std::string_view("/a\n/b\n"), std::string_view("/a\0b", 4)})
        EXPECT_FALSE(chosen_path(bad)) << bad;
}

}  // namespace
}  // namespace tessiline::host_native
