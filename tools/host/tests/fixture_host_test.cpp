#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tools/host/src/commands.hpp"
#include "tools/host/tests/host_test_support.hpp"
#include "tools/host_support/src/file_io.hpp"
#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"
#include "tools/host_support/src/renderer.hpp"

namespace polymobbet::host {
namespace {

using testing::CliRun;
using testing::lines_starting;
using testing::run;
using testing::ScratchDir;

// Built from a macro that must be defined when this file is compiled; every test names or loads
// the module through this path.
const std::string FIXTURE = POLYMOBBET_HOST_FIXTURE_PATH;

// Each case is a command line that must fail as a usage error before any work is done, with
// `message` found anywhere in err. Several messages are only prefixes, so one case stands for a
// family of wordings.
TEST(HostCli, InvalidArgumentsExitWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Worked limits: 2^28 = 268435456 frames, which is 699.0506 s at 384000 Hz (shown as 699.050)
    // and 5592.4053 s at 48000 Hz (shown as 5592.405). So 5592.406 is refused, and 400 + 400 s is
    // refused as a total even though each value alone fits. 4294967295 fits a 32-bit number but is
    // still above 1000000, and 1048577 is one past 2^20.
    const Case cases[] = {
        {{}, "usage:"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"info"}, "missing the module path"},
        {{"info", FIXTURE, "extra"}, "unexpected argument \"extra\""},
        {{"render", FIXTURE, "--rate", "0"},
         "--rate needs a whole number of hertz from 1 to 1000000"},
        {{"render", FIXTURE, "--rate", "44100.5"}, "--rate needs a whole number of hertz"},
        {{"render", FIXTURE, "--rate", "1000001"}, "--rate needs a whole number of hertz"},
        {{"render", FIXTURE, "--rate", "4294967295"}, "--rate needs a whole number of hertz"},
        {{"render", FIXTURE, "--rate", "fast"}, "--rate needs a number, got \"fast\""},
        {{"render", FIXTURE, "--rate"}, "--rate needs a value"},
        {{"render", FIXTURE, "--block", "0"}, "--block needs a whole number"},
        {{"render", FIXTURE, "--block", "64k"}, "--block needs a whole number"},
        {{"render", FIXTURE, "--block", "1048577"},
         "--block needs a whole number from 1 to 1048576"},
        {{"render", FIXTURE, "--block", "99999999999"}, "--block needs a whole number from 1"},
        {{"render", FIXTURE, "--notes", "C4,X9"}, "\"X9\" is no note"},
        {{"render", FIXTURE, "--notes", "C4,"}, "\"\" is no note"},
        {{"render", FIXTURE, "--velocity", "1.5"}, "--velocity needs a number from 0 to 1"},
        {{"render", FIXTURE, "--length", "-1"}, "--length needs a number"},
        {{"render", FIXTURE, "--tail", "nan"}, "--tail needs a number"},
        // The limit shown is the one applied: 2^28 frames at the rate given.
        {{"render", FIXTURE, "--length", "80000", "--rate", "384000"},
         "--length needs a number of seconds from 0 to 699.050 at 384000 Hz"},
        {{"render", FIXTURE, "--start", "5592.406"},
         "--start needs a number of seconds from 0 to 5592.405 at 48000 Hz"},
        {{"render", FIXTURE, "--rate", "384000", "--length", "400", "--tail", "400"},
         "the render is too long: --start, --length and --tail together last at most 699.050 s"},
        {{"render", FIXTURE, "--bogus", "1"}, "unknown option --bogus"},
        {{"render", FIXTURE, "--set", "Gain"}, "--set needs \"Name=value\""},
        {{"render", FIXTURE, "--set", "=1"}, "--set needs \"Name=value\""},
        {{"render", FIXTURE, "--set", "Volume=1"}, "no parameter is named \"Volume\""},
        {{"render", FIXTURE, "--set", "3=1"}, "no parameter is named \"3\""},
        {{"render", FIXTURE, "--set", "Gain=loud"}, "\"loud\" is no value for \"Gain\""},
        {{"render", FIXTURE, "--set=Gain=inf"}, "\"inf\" is no value for \"Gain\""},
        {{"render", FIXTURE, "--out="}, "--out needs a file name"},
        {{"state"}, "state needs save, load or roundtrip"},
        {{"state", "copy", FIXTURE}, "unknown state action \"copy\""},
        {{"state", "save", FIXTURE}, "missing the state file"},
        {{"state", "load", FIXTURE, "f", "--set", "Gain=1"}, "unknown option --set"},
        {{"state", "roundtrip", FIXTURE, "--chunk", "0"}, "--chunk needs a whole number"},
        {{"check"}, "missing the module path"},
        {{"check", FIXTURE, "--seconds", "0"}, "--seconds needs a number above 0"},
        {{"check", FIXTURE, "--seconds", "3601"}, "--seconds needs a number above 0"},
        {{"check", FIXTURE, "--seconds", "nan"}, "--seconds needs a number above 0"},
        {{"check", FIXTURE, "--seed", "-1"}, "--seed needs a whole number"},
        {{"check", FIXTURE, "--jobs", "257"}, "--jobs needs a whole number of at most 256"},
        {{"check", FIXTURE, "--profile", "p", "--no-profile"},
         "--profile and --no-profile exclude each other"},
    };
    // An empty argument list has no args[0], so it is labelled "(none)". Otherwise the first and
    // last arguments name the failing case.
    for (const Case& c : cases) {
        const CliRun r = run(c.args);
        const std::string joined = c.args.empty() ? "(none)" : c.args[0] + " ... " + c.args.back();
        EXPECT_EQ(r.status, EXIT_USAGE) << joined;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << joined << "\n" << r.err;
    }
    // --help with no command is no mistake: it exits EXIT_OK.
    EXPECT_EQ(run({"--help"}).status, EXIT_OK);
}

// The fixture keeps a stepped value cut down to a whole number where our plug-in rounds it: a
// conformance fault that the check must name, while every other check passes.
TEST(HostCheck, AFailedCheckIsAFailLineAndAFailedRun) {
    // No --profile is given, so the output must open with "profile: none". Of the 8 checks, the
    // Mode one alone fails, 7 print "ok   ", and the run ends EXIT_FAILED.
    const CliRun r = run({"check", FIXTURE, "--seconds", "1", "--jobs", "1"});
    EXPECT_EQ(r.status, EXIT_FAILED) << r.out << r.err;
    // rfind(x, 0) looks for x only at position 0, so comparing it with 0 is a starts-with test.
    EXPECT_EQ(r.out.rfind("profile: none\n", 0), 0u) << r.out;
    const std::vector<std::string> fails = lines_starting(r.out, "FAIL ");
    ASSERT_EQ(fails.size(), 1u) << r.out;
    EXPECT_EQ(fails[0].rfind("FAIL parameter values: Mode reads ", 0), 0u) << fails[0];
    EXPECT_EQ(lines_starting(r.out, "ok   ").size(), 7u) << r.out;
    EXPECT_NE(r.out.find("\n8 checks, 1 failed\n"), std::string::npos) << r.out;
}

// A plug-in without a profile is checked as any CLAP instrument; a profile given to check must
// be for the module's plug-in and name what it has, and its rules then hold in the streams.
TEST(HostCheck, TakesTheProfileItIsGiven) {
    ScratchDir dir("fixture-host");
    // Every call writes the same file and returns its path, so each profile replaces the one
    // before.
    const auto profile = [&](const std::string& text) {
        const std::string path = dir.file("fixture.profile");
        write_file_bytes(path,
                         std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        return path;
    };
    // A profile whose plug-in id differs from the module's is a usage error that names both ids.
    const CliRun other = run({"check", FIXTURE, "--profile", profile("plugin other.id\n")});
    EXPECT_EQ(other.status, EXIT_USAGE);
    EXPECT_NE(other.err.find("the profile is for \"other.id\", the module's plug-in is "
                             "\"polymobbet.test.fixture\""),
              std::string::npos)
        << other.err;
    // A keep line naming a parameter the module lacks is a usage error too.
    const CliRun unknown =
        run({"check", FIXTURE, "--profile",
             profile("plugin polymobbet.test.fixture\nkeep Gain\nkeep Volume\n")});
    EXPECT_EQ(unknown.status, EXIT_USAGE);
    EXPECT_NE(unknown.err.find("the profile's keep names no parameter \"Volume\""),
              std::string::npos)
        << unknown.err;
    // No "ok   " line appears, so the profile is refused before any check runs.
    EXPECT_TRUE(lines_starting(unknown.out, "ok   ").empty()) << unknown.out;

    // bound 0.01 tightens a limit the checks apply to the streams. Two checks then fail, and
    // exactly one of those failure lines carries the "(bound 0.01)" tag.
    const std::string tight = profile("plugin polymobbet.test.fixture\nbound 0.01\n");
    const CliRun bounded =
        run({"check", FIXTURE, "--seconds", "1", "--jobs", "1", "--profile", tight});
    EXPECT_EQ(bounded.status, EXIT_FAILED);
    // The header line echoes the profile path exactly as it was given.
    EXPECT_NE(bounded.out.find("profile: " + tight + "\n"), std::string::npos) << bounded.out;
    const std::vector<std::string> fails = lines_starting(bounded.out, "FAIL ");
    EXPECT_EQ(fails.size(), 2u) << bounded.out;
    EXPECT_EQ(std::count_if(fails.begin(), fails.end(),
                            [](const std::string& l) { return l.find("(bound 0.01)") != l.npos; }),
              1)
        << bounded.out;
}

// A missing file, a plain text file, a real shared object without clap_entry, and a bare name must
// all fail as EXIT_FAILED with a reason, not as usage errors.
TEST(HostCli, ModulesThatCannotBeHostedFailWithAReason) {
    ScratchDir dir("fixture-host");
    // The ".clap" suffix alone does not make a module: the loader must refuse the text inside.
    const std::string text_file = dir.file("not-a-module.clap");
    const std::string text = "plain text";
    write_file_bytes(text_file,
                     std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    struct Case {
        std::string module;
        const char* message;
    };
    // A real shared object without the entry: the C library this test runs with, found through
    // a function no sanitizer runtime intercepts (their dlopen lives in the test program).
    Dl_info libc{};
    // dladdr fills libc.dli_fname with the path of the object that holds gnu_get_libc_version.
    // Zero would mean no object was found.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &libc), 0);
    const Case cases[] = {
        {dir.file("missing.clap"), "cannot load module"},
        {text_file, "cannot load module"},
        {libc.dli_fname, "exports no clap_entry"},
        // A bare name is a file here, never a search of the library path.
        {"libc.so.6", "cannot load module \"libc.so.6\": ./libc.so.6: cannot open"},
    };
    // The arguments are well formed, so each failure must come from loading the module and end
    // EXIT_FAILED.
    for (const Case& c : cases) {
        const CliRun r = run({"info", c.module});
        EXPECT_EQ(r.status, EXIT_FAILED) << c.module;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The current directory is process-wide, so it is restored right after the run and before any
// check. The module is then named by its bare file name.
TEST(HostCli, AModuleNameWithoutASlashIsAFileInTheCurrentFolder) {
    const std::filesystem::path fixture(FIXTURE);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(fixture.parent_path());
    const CliRun r = run({"info", fixture.filename().string()});
    std::filesystem::current_path(before);
    EXPECT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(r.out.find("  id: polymobbet.test.fixture\n"), std::string::npos);
}

// Each command answers --help with its own usage alone, and a mistake with the same usage.
TEST(HostCli, EveryCommandAnswersHelpWithItsOwnUsage) {
    // For each help request, `own` lines must appear in out and `others` must not, which proves
    // the usage shown is the command's own.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> own;     // lines its usage shows
        std::vector<std::string> others;  // lines it must not show
    };
    const std::string info = "polymobbet-host info <module>";
    const std::string render = "polymobbet-host render <module>";
    const std::string save = "polymobbet-host state save";
    const std::string load = "polymobbet-host state load";
    const std::string roundtrip = "polymobbet-host state roundtrip";
    const std::string gui = "polymobbet-host gui --offscreen";
    // A -h after other arguments still gives help, and the arguments already parsed make no
    // difference.
    const Case cases[] = {
        {{"--help"}, {info, render, save, load, roundtrip, gui}, {}},
        // gui takes no --set: its help names none.
        {{"gui", "--help"},
         {gui, "polymobbet-host gui <module> --window"},
         {info, render, "--set"}},
        {{"info", "--help"}, {info}, {render, save}},
        {{"render", "--help"}, {render}, {info, save}},
        {{"render", FIXTURE, "--notes", "C4", "-h"}, {render}, {info, save}},
        {{"state", "--help"}, {save, load, roundtrip}, {info, render}},
        {{"state", "save", "--help"}, {save}, {load, roundtrip, render}},
        {{"state", "load", "--help"}, {load}, {save, roundtrip}},
        {{"state", "roundtrip", "--help"}, {roundtrip}, {save, load}},
    };
    for (const Case& c : cases) {
        // `1 % size` is 0 for the one-argument "--help" case, so joined never reads past the end
        // of args.
        const std::string joined = c.args[0] + " " + c.args[1 % c.args.size()];
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, EXIT_OK) << joined;
        EXPECT_EQ(r.err, "") << joined;
        // Help goes to out, starting with "usage:", and err stays empty.
        EXPECT_EQ(r.out.rfind("usage:\n", 0), 0u) << joined << "\n" << r.out;
        for (const std::string& line : c.own)
            EXPECT_NE(r.out.find(line), std::string::npos) << joined << ": " << line;
        for (const std::string& line : c.others)
            EXPECT_EQ(r.out.find(line), std::string::npos) << joined << ": " << line;
    }
    // A usage error prints the same usage to err, and only the command's own: render's line, not
    // save's.
    const CliRun wrong = run({"render", FIXTURE, "--block", "0"});
    EXPECT_EQ(wrong.status, EXIT_USAGE);
    EXPECT_NE(wrong.err.find(render), std::string::npos) << wrong.err;
    EXPECT_EQ(wrong.err.find(save), std::string::npos) << wrong.err;
}

TEST(HostCli, GuiChecksItsOptionsBeforeDrawing) {
    // Static, so the capture-less runner lambda can record the options it was handed without
    // capturing anything.
    static GuiOptions seen;
    const GuiRunner runner = [](const GuiOptions& o, std::ostream&, std::ostream&) {
        seen = o;
        return EXIT_OK;
    };
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // part of the error text
    };
    // Cases cover the offscreen and window modes and the options tied to each. Preset names match
    // in any case ("cHEERY pOTATO"), but a near name ("Cheery Potatoes") is refused. A module
    // given without --window gets the full command to type as its error.
    const Case cases[] = {
        {{"gui", "--offscreen", "--zoom", "1.25", "--out", "x.png"}, EXIT_OK, ""},
        {{"gui", "--offscreen"}, EXIT_OK, ""},
        {{"gui", "--offscreen", "--zoom", "1.1"}, EXIT_USAGE, "--zoom must be one of"},
        {{"gui", "--offscreen", "--zoom", "nan"}, EXIT_USAGE, "--zoom must be one of"},
        {{"gui", "--offscreen=yes"}, EXIT_USAGE, "--offscreen takes no value"},
        {{"gui", "--offscreen", "--out", ""}, EXIT_USAGE, "--out needs a file name"},
        {{"gui", "--offscreen", "extra"}, EXIT_USAGE, "takes no module"},
        {{"gui", "--zoom", "2"}, EXIT_USAGE, "gui needs --offscreen (the product's editor"},
        // A module without --window: what is missing, as the command to type.
        {{"gui", "m.clap", "--screenshot", "x.png"},
         EXIT_USAGE,
         "a module's editor opens with --window: polymobbet-host gui m.clap --window "
         "--screenshot x.png"},
        {{"gui", "m.clap"}, EXIT_USAGE, "polymobbet-host gui m.clap --window\n"},
        {{"gui", "--after", "10"}, EXIT_USAGE, "polymobbet-host gui <module> --window\n"},
        {{"gui", "m.clap", "--window", "--preset", "cHEERY pOTATO"}, EXIT_OK, ""},
        {{"gui", "m.clap", "--window", "--preset", "Cheery Potatoes"},
         EXIT_USAGE,
         "no factory preset is named"},
        {{"gui", "m.clap", "--window", "--zoom", "2", "--screenshot", "s.png", "--after", "300"},
         EXIT_OK,
         ""},
        {{"gui", "m.clap", "--window"}, EXIT_OK, ""},
        {{"gui", "--window"}, EXIT_USAGE, "missing the module path"},
        {{"gui", "m.clap", "--window", "--offscreen"}, EXIT_USAGE, "go apart"},
        {{"gui", "m.clap", "--window", "--after", "10"}, EXIT_USAGE, "--after goes with"},
        {{"gui", "m.clap", "--window", "--screenshot", "s.png", "--after", "-1"},
         EXIT_USAGE,
         "--after needs milliseconds"},
        {{"gui", "m.clap", "--window", "--out", "x.png"}, EXIT_USAGE, "use --screenshot"},
        {{"gui", "--offscreen", "--screenshot", "x.png"}, EXIT_USAGE, "go with --window"},
        {{"gui", "m.clap", "--window", "--zoom", "3"}, EXIT_USAGE, "--zoom must be one of"},
        {{"gui", "--offscreen", "--zoom", "2", "--preset", "Cheery Potato", "--script", "s.txt"},
         EXIT_OK,
         ""},
        {{"gui", "m.clap", "--window", "--script", "s.txt"},
         EXIT_USAGE,
         "--script goes with --offscreen"},
        {{"gui", "--offscreen", "--script", ""}, EXIT_USAGE, "--script needs a file name"},
        {{"gui", "--offscreen", "--script", "s.txt", "--out", "x.png"}, EXIT_USAGE, "png lines"},
    };
    // seen is cleared before each case. err is not a terminal, and the same runner stands in for
    // both gui runners, so no case draws anything.
    for (const Case& c : cases) {
        std::ostringstream out, err;
        seen = {};
        EXPECT_EQ(run_cli(c.args, out, err, CliOptions{false, runner, runner}), c.status)
            << c.args.back();
        // find("") is 0 for any string, so cases with an empty err text check only the status.
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    }
    {
        // 0.75 and 1.5 are exact in float, so the parsed zoom can be compared with ==.
        std::ostringstream out, err;
        const std::vector<std::string> args = {"gui",    "m.clap",  "--window",
                                               "--zoom", "0.75",    "--screenshot",
                                               "s.png",  "--after", "250"};
        ASSERT_EQ(run_cli(args, out, err, CliOptions{false, runner, runner}), EXIT_OK);
        EXPECT_TRUE(seen.window);
        EXPECT_EQ(seen.module, "m.clap");
        EXPECT_EQ(seen.zoom, 0.75f);
        EXPECT_EQ(seen.screenshot, "s.png");
        EXPECT_EQ(seen.after_ms, 250.0);
    }
    std::ostringstream out, err;
    const std::vector<std::string> args = {"gui", "--offscreen", "--zoom", "1.5", "--out", "f.png"};
    // Only one runner is passed here, and that is enough for --offscreen.
    ASSERT_EQ(run_cli(args, out, err, CliOptions{false, runner}), EXIT_OK);
    EXPECT_TRUE(seen.offscreen);
    EXPECT_EQ(seen.zoom, 1.5f);
    EXPECT_EQ(seen.out_path, "f.png");
    // Without a runner (the support library alone) the command says it cannot draw.
    EXPECT_EQ(run({"gui", "--offscreen"}).status, EXIT_FAILED);
}

// Each parameter line is tab-separated. For Gain it reads id 1, "Output", name, minimum 0, maximum
// 1, default 0.5, flags, and the default as text. Mode leaves the "Output" field empty and shows
// its default as "Off".
TEST(HostCli, InfoListsDescriptorPortsAndEveryParameter) {
    const CliRun r = run({"info", FIXTURE});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(r.out.find("  id: polymobbet.test.fixture\n"), std::string::npos);
    EXPECT_NE(r.out.find("  features: instrument stereo\n"), std::string::npos);
    EXPECT_NE(r.out.find("  clap.params: yes\n"), std::string::npos);
    EXPECT_NE(r.out.find("  clap.gui: no\n"), std::string::npos);
    EXPECT_NE(r.out.find("  output 0: id 0, name \"out\", channels 2, flags main, type \"stereo\", "
                         "in-place pair none\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("  input 0: id 0, name \"notes\", dialects clap, preferred clap\n"),
              std::string::npos);
    EXPECT_EQ(
        lines_starting(r.out, "param\t"),
        (std::vector<std::string>{"param\t1\tOutput\tGain\t0\t1\t0.5\tautomatable\t0.5",
                                  "param\t2\t\tMode\t0\t2\t0\tstepped automatable enum\tOff"}));
}

// 500000 is inside --rate's range, so parsing passes and the plug-in's own activate refuses it.
// Its log line reaches err tagged "[error]".
TEST(HostCli, ActivationRefusedByThePluginFails) {
    ScratchDir dir("fixture-host");
    const CliRun r = run({"render", FIXTURE, "--rate", "500000", "--out", dir.file("x.wav")});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_NE(r.err.find("activate at 500000 Hz"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[error] unsupported sample rate"), std::string::npos) << r.err;
}

// The fixture's output level is Gain × (held notes) / 8, so each rendered frame tells whether
// the notes were on at that frame.
TEST(HostRender, NotesAndSettingsLandOnTheirExactFrames) {
    // At --rate 1000 a frame is one millisecond. Start 0.013 is frame 13, and length 0.02 adds 20
    // frames, so the notes go off at 33. Tail 0.01 adds 10 more frames. Three notes at Gain 0.25
    // give 0.25 × 3 / 8 = 0.09375, and the default Gain 0.5 gives 0.1875.
    struct Case {
        std::string block;
        std::string start;
        std::string length;
        std::vector<std::string> sets;
        uint64_t on_frame;
        uint64_t off_frame;
        float level;
    };
    // Blocks of 7 and 1 put the note events inside a block, not on its edge. "1=0.25" sets Gain by
    // its id. Mode=High leaves the level at Gain × 3 / 8. A zero length turns the notes on and off
    // at frame 5, so every frame is silent and there are 15 in all.
    const Case cases[] = {
        {"7", "0.013", "0.02", {"--set", "Gain=0.25"}, 13, 33, 0.25f * 3 / 8},
        {"1", "0.013", "0.02", {"--set", "1=0.25"}, 13, 33, 0.25f * 3 / 8},
        {"64", "0", "0.02", {}, 0, 20, 0.5f * 3 / 8},
        {"10", "0.01", "0.01", {"--set", "Gain=1", "--set", "Mode=High"}, 10, 20, 3.0f / 8},
        {"256", "0.005", "0", {}, 5, 5, 0.0f},
    };
    ScratchDir dir("fixture-host");
    for (const Case& c : cases) {
        SCOPED_TRACE("block " + c.block + ", start " + c.start);
        const std::string out = dir.file("notes.wav");
        std::vector<std::string> args{
            "render",  FIXTURE, "--rate",   "1000",   "--block", c.block, "--notes", "C4,E4,G4",
            "--start", c.start, "--length", c.length, "--tail",  "0.01",  "--out",   out};
        args.insert(args.end(), c.sets.begin(), c.sets.end());
        const CliRun r = run(args);
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        const auto wav = testing::read_wav(out);
        ASSERT_TRUE(wav);
        const uint64_t frames = wav->samples.size() / 2;
        EXPECT_NE(r.out.find("frames: " + std::to_string(frames) + "\n"), std::string::npos)
            << r.out;
        // Total frames are the note-off frame plus the 10 tail frames, e.g. 33 + 10 = 43.
        ASSERT_EQ(frames, c.off_frame + 10);
        for (uint64_t i = 0; i < frames; ++i) {
            const float expected = i >= c.on_frame && i < c.off_frame ? c.level : 0.0f;
            // Samples are interleaved left then right, and each must equal the expected level
            // exactly, with no ramp.
            ASSERT_EQ(wav->samples[2 * i], expected) << "frame " << i;
            ASSERT_EQ(wav->samples[2 * i + 1], expected) << "frame " << i;
        }
    }
}

// Progress goes to a terminal only: the CLI is told whether err is one.
TEST(HostRender, ShowsProgressOnlyWhenAskedTo) {
    ScratchDir dir("fixture-host");
    const std::vector<std::string> args{"render",   FIXTURE, "--rate", "1000",
                                        "--length", "0.5",   "--out",  dir.file("p.wav")};
    // The same render is run once as if err were a file and once as if it were a terminal.
    for (const bool terminal : {false, true}) {
        std::ostringstream out, err;
        ASSERT_EQ(run_cli(args, out, err, CliOptions{terminal}), EXIT_OK) << err.str();
        if (terminal) {
            // The last "\rrendered " update must be the first one that says 100%, so 100% comes
            // once and last.
            EXPECT_EQ(err.str().rfind("\rrendered "), err.str().find("\rrendered 100%"))
                << err.str();
            EXPECT_TRUE(err.str().ends_with("\n")) << err.str();
        } else {
            EXPECT_EQ(err.str(), "");
        }
        // Progress never goes to out, in either mode.
        EXPECT_EQ(out.str().find("rendered "), std::string::npos) << out.str();
    }
}

TEST(HostRender, RunsProcessingOnAnAudioThreadOfItsOwn) {
    auto module = ClapModule::load(FIXTURE);
    HostedPlugin plugin(module);
    RenderSettings settings;
    // 0.05 s at 1000 Hz is 50 frames. In blocks of 16 that is 16 + 16 + 16 + 2, which is 4 blocks.
    settings.sample_rate = 1000.0;
    settings.block_frames = 16;
    settings.length_seconds = 0.05;
    settings.tail_seconds = 0.0;
    // Progress is reported on the calling thread, up to the last frame.
    std::vector<RenderProgress> reports;
    const std::thread::id main = std::this_thread::get_id();
    const RenderResult result = render(plugin, settings, [&](const RenderProgress& p) {
        EXPECT_EQ(std::this_thread::get_id(), main);
        reports.push_back(p);
    });
    ASSERT_FALSE(reports.empty());
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LE(reports[i - 1].frames_done, reports[i].frames_done);
    EXPECT_EQ(reports.back().frames_done, 50u);
    EXPECT_EQ(reports.back().frames_total, 50u);
    EXPECT_EQ(result.frames, 50u);
    EXPECT_EQ(result.blocks, 4u);
    // The three default keys at the default Gain give 0.5 × 3 / 8 = 0.1875.
    EXPECT_EQ(result.peak, 0.1875f);
    // render deactivates the plug-in before it returns.
    EXPECT_FALSE(plugin.active());
    // The fixture reports any call it gets on the wrong thread.
    EXPECT_EQ(plugin.host().log_count_at_least(CLAP_LOG_DEBUG), 0u);
}

TEST(HostedPlugins, ResolveSettingsByNameIdAndText) {
    auto module = ClapModule::load(FIXTURE);
    HostedPlugin plugin(module);
    // Six settings come back in the order given, repeats included. A name or an id may stand on
    // the left, and a number or the plug-in's value text on the right.
    const auto settings = resolve_settings(
        plugin, {"Gain=0.125", "2=Low", "Mode=2", "1=1e-1", "gain=0.5", "MODE=High"});
    ASSERT_EQ(settings.size(), 6u);
    EXPECT_EQ(settings[0].id, 1u);
    EXPECT_EQ(settings[0].value, 0.125);
    EXPECT_EQ(settings[1].id, 2u);
    EXPECT_EQ(settings[1].value, 1.0);  // through the plug-in's text_to_value
    EXPECT_EQ(settings[2].value, 2.0);  // a bare number is the plain value
    EXPECT_EQ(settings[3].value, 0.1);
    EXPECT_EQ(settings[4].id, 1u);  // names in any case
    EXPECT_EQ(settings[5].id, 2u);
    EXPECT_EQ(settings[5].value, 2.0);
}

TEST(HostedPlugins, AnUnknownNameListsTheClosestNames) {
    auto module = ClapModule::load(FIXTURE);
    HostedPlugin plugin(module);
    struct Case {
        const char* setting;
        const char* message;
    };
    // The closest names are listed nearest first, so "Gian" leads with "Gain" and "mod" leads with
    // "Mode". An unknown number is tried as an id before the error is raised.
    const Case cases[] = {
        {"Gian=1",
         "no parameter is named \"Gian\" or has that id; the closest are \"Gain\", \"Mode\""},
        {"mod=1", "the closest are \"Mode\", \"Gain\""},
        {"7=1", "no parameter is named \"7\" or has that id"},
    };
    for (const Case& c : cases) {
        try {
            resolve_settings(plugin, {c.setting});
            // Reached only if nothing was thrown. A thrown exception other than UsageError is not
            // caught here and fails the test.
            ADD_FAILURE() << c.setting << " was accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(HostedPlugins, WorkWithAHostThatOffersNoExtensions) {
    auto module = ClapModule::load(FIXTURE);
    // This host offers no extensions, yet the plug-in still lists its 2 parameters and takes a
    // state record saved by a full host.
    HostedPlugin bare(module, FakeHostOptions{HOST_EXT_NONE, nullptr});
    HostedPlugin full(module);
    EXPECT_EQ(bare.param_infos().size(), 2u);
    const std::vector<uint8_t> record = full.save_state();
    bare.load_state(record);
    full.load_state(record);
    EXPECT_TRUE(bare.host().rescan_calls().empty());
    // Only the full host sees a rescan after the load: one call, asking for values. The bare host
    // has no such extension to be called.
    EXPECT_EQ(full.host().rescan_calls(),
              std::vector<clap_param_rescan_flags>{CLAP_PARAM_RESCAN_VALUES});
    EXPECT_TRUE(bare.host().log_entries().empty());
}

TEST(HostState, SaveThenLoadShowsTheChangedParameters) {
    ScratchDir dir("fixture-host");
    const std::string file = dir.file("state.bin");
    // The fixture's record with both parameters set is 20 bytes long.
    const CliRun saved =
        run({"state", "save", FIXTURE, file, "--set", "Gain=0.75", "--set", "Mode=Low"});
    ASSERT_EQ(saved.status, EXIT_OK) << saved.err;
    EXPECT_EQ(saved.out, "saved 20 bytes to " + file + "\n");

    // Loading in chunks of 3, which do not divide 20, must still give the full record. Each
    // changed line lists id, name, plain value and the value's text.
    const CliRun loaded = run({"state", "load", FIXTURE, file, "--chunk", "3"});
    ASSERT_EQ(loaded.status, EXIT_OK) << loaded.err;
    EXPECT_EQ(
        lines_starting(loaded.out, "changed\t"),
        (std::vector<std::string>{"changed\t1\tGain\t0.75\t0.75", "changed\t2\tMode\t1\tLow"}));
    EXPECT_NE(loaded.out.find("2 parameters differ from their defaults\n"), std::string::npos);
}

// A state file is read no further than the largest record the plug-in takes.
TEST(HostState, FilesLargerThanAStateAreRefusedUnread) {
    ScratchDir dir("fixture-host");
    const std::string huge = dir.file("huge.bin");
    write_file_bytes(huge, std::vector<uint8_t>(1, 0));
    // The file is one byte over MAX_STATE_FILE_BYTES. The error shows that limit as 64 MiB and
    // comes from the size alone.
    std::filesystem::resize_file(huge, MAX_STATE_FILE_BYTES + 1);  // sparse: costs no disk
    const CliRun r = run({"state", "load", FIXTURE, huge});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_NE(r.err.find("cannot read \"" + huge +
                         "\": it is larger than 64 MiB, the most a state file may hold"),
              std::string::npos)
        << r.err;
    // A device or a FIFO is no state file: refused at once, never waited on.
    const std::string fifo = dir.file("fifo");
    // With no writer, a read from the FIFO would block and /dev/zero would never end. Both must be
    // refused by their file type before any read.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& file : {std::string("/dev/zero"), fifo}) {
        const CliRun refused = run({"state", "load", FIXTURE, file});
        EXPECT_EQ(refused.status, EXIT_FAILED) << file;
        EXPECT_EQ(refused.err, "error: cannot read \"" + file +
                                   "\": it is not a regular file (a FIFO, a device or a socket)\n");
    }
}

TEST(HostState, ABrokenRecordFailsTheLoad) {
    ScratchDir dir("fixture-host");
    const std::string file = dir.file("broken.bin");
    // 20 bytes, the size of a real record, but not in the fixture's format. The fixture logs an
    // error, and the load command fails.
    const std::vector<uint8_t> junk(20, 0x5a);
    write_file_bytes(file, junk);
    const CliRun r = run({"state", "load", FIXTURE, file});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_NE(r.err.find("[error] not a fixture state record"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("state load failed"), std::string::npos) << r.err;
}

TEST(HostState, RoundtripSurvivesEveryChunkSize) {
    // A chunk of 1 reads byte by byte, 17 and 23 do not divide the 20-byte record, and 100000 is
    // larger than the whole record. The size and the round trip must hold for all four.
    for (const char* chunk : {"1", "17", "23", "100000"}) {
        const CliRun r =
            run({"state", "roundtrip", FIXTURE, "--chunk", chunk, "--set", "Gain=0.3"});
        EXPECT_EQ(r.status, EXIT_OK) << chunk << "\n" << r.err;
        EXPECT_NE(r.out.find("record size: 20 bytes\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("roundtrip ok\n"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace polymobbet::host
