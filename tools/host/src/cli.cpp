/*
 * Reads the host tool's command line and hands each command to its run_ function. run_cli takes
 * the first argument as the command, and dispatch picks info, render, check or gui directly, or
 * goes through with_actions for state and preset, whose next argument names an action. Each
 * command reads its arguments with an ArgReader limited to its own options and flags, checks the
 * values, fills an options struct and calls the matching run_ function. Bad input is thrown as
 * UsageError; with_usage turns it into a CommandUsageError carrying that command's usage, and
 * run_cli prints the message with that usage, or with the full usage, and returns EXIT_USAGE.
 */
#include "tools/host/src/cli.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "tessiline-host-native/src/window.hpp"
#include "tools/host/src/commands.hpp"
#include "tools/host/src/preset_commands.hpp"
#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/number_text.hpp"

namespace polymobbet::host {

namespace {

// There is one usage block per command line form. usage_of joins the blocks and adds notes
// according to the text it finds in them.
constexpr const char* INFO_USAGE = "  polymobbet-host info <module>\n";
constexpr const char* RENDER_USAGE =
    "  polymobbet-host render <module> [--rate 48000] [--block 256] [--notes C4,E4,G4]\n"
    "                  [--start 0] [--length 1.0] [--tail 1.0] [--velocity 0.8]\n"
    "                  [--preset \"Factory Name\"] [--set \"Name=value\"]... [--out out.wav]\n";
constexpr const char* STATE_SAVE_USAGE =
    "  polymobbet-host state save <module> <file> [--preset \"Factory Name\"]\n"
    "                  [--set \"Name=value\"]... [--chunk N]\n";
constexpr const char* STATE_LOAD_USAGE =
    "  polymobbet-host state load <module> <file> [--chunk N]\n";
constexpr const char* STATE_ROUNDTRIP_USAGE =
    "  polymobbet-host state roundtrip <module> [--chunk N] [--preset \"Factory Name\"]\n"
    "                  [--set \"Name=value\"]...\n";
constexpr const char* CHECK_USAGE =
    "  polymobbet-host check <module> [--seconds 60] [--seed 1] [--jobs N]\n"
    "                        [--profile FILE | --no-profile]\n";
constexpr const char* GUI_USAGE =
    "  polymobbet-host gui --offscreen [--zoom 0.75|1|1.25|1.5|2] [--out faceplate.png]\n"
    "                  [--preset \"Factory Name\"] [--script actions.txt]\n"
    "  polymobbet-host gui <module> --window [--zoom 1] [--play] [--preset \"Factory Name\"]\n"
    "                  [--screenshot shot.png [--after 500]]\n";
constexpr const char* PRESET_CHECK_USAGE = "  polymobbet-host preset check <file>...\n";
constexpr const char* PRESET_LIST_USAGE = "  polymobbet-host preset list\n";
constexpr const char* PRESET_EXPORT_USAGE = "  polymobbet-host preset export-library <file>\n";
constexpr const char* PRESET_IMPORT_USAGE = "  polymobbet-host preset import-library <file>\n";
constexpr const char* PRESET_RANDOM_USAGE = "  polymobbet-host preset random <seed>\n";

// What the usage adds about the arguments.
constexpr const char* MODULE_NOTE = "<module> is the path of a .clap file.\n";
// usage_of chooses between this note and PRESET_SET_NOTE, depending on whether --set also appears.
constexpr const char* PRESET_NOTE = "--preset names one of the 80 factory presets (in any case).\n";
constexpr const char* PRESET_SET_NOTE =
    "--preset names one of the 80 factory presets (in any case); --set values apply on top\n"
    "of it.\n";
// This note is added only to the usage of preset subcommands.
constexpr const char* FOLDER_NOTE =
    "The user preset folder is $APPDATA, else $XDG_DATA_HOME, else $HOME/.local/share,\n"
    "then \"Orvane Labs/Poly-Mobbet/Presets\". A seed is five characters of\n"
    "0123456789ABCDEFGHJKMNPQRSTVWXYZ, as a random preset's comment shows it.\n";
constexpr const char* SET_NOTE =
    "--set takes a parameter name (any case) or id and a value: the plug-in's own text\n"
    "(\"50 %\", \"1 kHz\", \"20 ms\", \"Sawtooth\") or a bare number, taken as the plain value.\n";

// The chosen lines follow "usage:", and each note is added at most once, in a fixed order.
// Example: RENDER_USAGE alone mentions <module>, --set and --preset, so it gets MODULE_NOTE,
// SET_NOTE and PRESET_SET_NOTE. GUI_USAGE gets MODULE_NOTE and PRESET_NOTE, and STATE_LOAD_USAGE
// gets only MODULE_NOTE.
std::string usage_of(std::span<const char* const> lines) {
    std::string text = "usage:\n";
    bool takes_module = false, takes_set = false, takes_preset = false, preset_command = false;
    for (const char* line : lines) {
        text += line;
        const std::string_view l(line);
        takes_module = takes_module || l.find("<module>") != std::string_view::npos;
        takes_set = takes_set || l.find("--set") != std::string_view::npos;
        takes_preset = takes_preset || l.find("--preset") != std::string_view::npos;
        // The trailing space makes this match "polymobbet-host preset ..." lines but not a
        // "--preset" option.
        preset_command = preset_command || l.find("host preset ") != std::string_view::npos;
    }
    if (takes_module) text += MODULE_NOTE;
    if (takes_set) text += SET_NOTE;
    if (takes_preset) text += takes_set ? PRESET_SET_NOTE : PRESET_NOTE;
    if (preset_command) text += FOLDER_NOTE;
    return text;
}

// This overload lets callers pass a brace list. The list's storage lives until the call returns.
std::string usage_of(std::initializer_list<const char*> lines) {
    return usage_of(std::span<const char* const>(lines.begin(), lines.size()));
}

// The text is built once on first use. All twelve usages go in, so every note appears.
const std::string& full_usage() {
    static const std::string text =
        usage_of({INFO_USAGE, RENDER_USAGE, STATE_SAVE_USAGE, STATE_LOAD_USAGE,
                  STATE_ROUNDTRIP_USAGE, CHECK_USAGE, PRESET_CHECK_USAGE, PRESET_LIST_USAGE,
                  PRESET_EXPORT_USAGE, PRESET_IMPORT_USAGE, PRESET_RANDOM_USAGE, GUI_USAGE});
    return text;
}

// A bad command line, with the usage of the command it was meant for.
class CommandUsageError : public UsageError {
public:
    // run_cli prints this usage after the message, in place of the full usage.
    CommandUsageError(const std::string& message, std::string usage)
        : UsageError(message), usage_(std::move(usage)) {}
    const std::string& usage() const { return usage_; }

private:
    std::string usage_;
};

// Any argument counts, including one meant as an option's value: "--out -h" asks for help.
bool asks_for_help(std::span<const std::string> args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& a) { return a == "--help" || a == "-h"; });
}

// Splits the arguments into positionals, "--name value" / "--name=value" options and "--flag"
// switches, checking each name against the ones the command takes.
class ArgReader {
public:
    // The constructor makes one pass. Anything not starting with "--" (including "-h") is a
    // positional. A value follows '=' or is the next argument, even if that argument starts with
    // "--". Flags are checked before allowed names, and a flag given "=value" is refused. Example:
    // "--rate 44100" and "--rate=44100" read the same, while "--play=1" fails.
    ArgReader(std::span<const std::string> args, std::initializer_list<std::string_view> allowed,
              std::initializer_list<std::string_view> flags = {}) {
        for (size_t i = 0; i < args.size(); ++i) {
            std::string_view arg = args[i];
            if (!arg.starts_with("--")) {
                positionals_.emplace_back(arg);
                continue;
            }
            std::string name(arg.substr(2));
            std::optional<std::string> value;
            if (size_t eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
            }
            if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
                if (value) throw UsageError("--" + name + " takes no value");
                flags_.push_back(name);
                continue;
            }
            bool known = false;
            for (std::string_view a : allowed) known = known || a == name;
            if (!known) throw UsageError("unknown option --" + name);
            if (!value) {
                // An option at the end with no value fails here instead of reading past the
                // arguments.
                if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
                value = args[++i];
            }
            options_.emplace_back(std::move(name), std::move(*value));
        }
    }

    const std::string& positional(size_t index, const char* what) const {
        // Too few positionals fail here with a "missing ..." message naming the argument.
        if (index >= positionals_.size()) throw UsageError(std::string("missing ") + what);
        return positionals_[index];
    }
    const std::vector<std::string>& positionals() const { return positionals_; }
    // This only refuses extras. A shortage is caught by positional().
    void expect_positionals(size_t count) const {
        if (positionals_.size() > count)
            throw UsageError("unexpected argument \"" + positionals_[count] + "\"");
    }
    // The last value given for the option.
    std::optional<std::string> last(std::string_view name) const {
        // Later values replace earlier ones: "--rate 44100 --rate 48000" gives 48000.
        std::optional<std::string> found;
        for (const auto& [n, v] : options_) {
            if (n == name) found = v;
        }
        return found;
    }
    bool has_flag(std::string_view name) const {
        return std::find(flags_.begin(), flags_.end(), name) != flags_.end();
    }
    // All values come back in command line order, for repeatable options such as --set.
    std::vector<std::string> all(std::string_view name) const {
        std::vector<std::string> found;
        for (const auto& [n, v] : options_) {
            if (n == name) found.push_back(v);
        }
        return found;
    }

private:
    std::vector<std::string> positionals_;
    std::vector<std::pair<std::string, std::string>> options_;
    std::vector<std::string> flags_;
};

// The option as a number; its range is checked with the other render limits.
double number_option(const ArgReader& args, std::string_view name, double fallback) {
    std::optional<std::string> text = args.last(name);
    if (!text) return fallback;
    // Only the syntax is checked here. Ranges are checked by the caller.
    std::optional<double> value = parse_number(*text);
    if (!value)
        throw UsageError("--" + std::string(name) + " needs a number, got \"" + *text + "\"");
    return *value;
}

uint64_t whole_option(const ArgReader& args, std::string_view name, uint64_t fallback) {
    std::optional<std::string> text = args.last(name);
    if (!text) return fallback;
    std::optional<uint64_t> value = parse_unsigned(*text);
    if (!value) {
        throw UsageError("--" + std::string(name) + " needs a whole number, got \"" + *text + "\"");
    }
    return *value;
}

uint64_t chunk_option(const ArgReader& args, uint64_t fallback) {
    const uint64_t chunk = whole_option(args, "chunk", fallback);
    // Zero is the only whole number below 1, so the message can state it.
    if (chunk < 1) throw UsageError("--chunk needs a whole number of at least 1, got 0");
    return chunk;
}

// The text is split at commas, and each piece must be a note name. Example: "C4,E4" gives two
// keys, while empty text gives none and so plays no notes.
std::vector<int16_t> parse_notes(std::string_view text) {
    std::vector<int16_t> keys;
    if (text.empty()) return keys;
    size_t begin = 0;
    while (true) {
        const size_t comma = text.find(',', begin);
        const std::string_view name =
            text.substr(begin, comma == std::string_view::npos ? text.npos : comma - begin);
        std::optional<int16_t> key = parse_note_name(name);
        if (!key)
            throw UsageError("\"" + std::string(name) + "\" is no note (C4, C#4, Db4 or 0..127)");
        keys.push_back(*key);
        if (comma == std::string_view::npos) break;
        begin = comma + 1;
    }
    return keys;
}

int info(std::span<const std::string> rest, std::ostream& out, std::ostream& err) {
    // info takes no options and exactly one positional, the module path.
    ArgReader args(rest, {});
    InfoOptions options{args.positional(0, "the module path")};
    args.expect_positionals(1);
    return run_info(options, out, err);
}

int render(std::span<const std::string> rest, std::ostream& out, std::ostream& err,
           bool show_progress) {
    // Only these names are accepted; any other "--name" fails with "unknown option".
    ArgReader args(rest, {"rate", "block", "notes", "start", "length", "tail", "velocity", "set",
                          "out", "preset"});
    RenderOptions options;
    options.module = args.positional(0, "the module path");
    args.expect_positionals(1);
    RenderSettings& r = options.render;
    r.sample_rate = number_option(args, "rate", r.sample_rate);
    // Saturated, so that a huge count is reported as out of range rather than wrapped.
    r.block_frames = static_cast<uint32_t>(
        std::min<uint64_t>(whole_option(args, "block", r.block_frames), UINT32_MAX));
    if (auto notes = args.last("notes")) r.keys = parse_notes(*notes);
    r.start_seconds = number_option(args, "start", r.start_seconds);
    r.length_seconds = number_option(args, "length", r.length_seconds);
    r.tail_seconds = number_option(args, "tail", r.tail_seconds);
    r.velocity = number_option(args, "velocity", r.velocity);
    // Before the module is loaded or any memory is spent.
    check_render_settings(r);
    options.sets = args.all("set");
    options.preset = args.last("preset");
    // factory_preset_settings is called here only for its error on an unknown name; its result is
    // not kept.
    if (options.preset)
        factory_preset_settings(*options.preset);  // an unknown name, before loading
    if (auto path = args.last("out")) options.out_path = *path;
    // An empty --out (such as "--out=") is refused, and so is an empty default.
    if (options.out_path.empty()) throw UsageError("--out needs a file name");
    options.show_progress = show_progress;
    return run_render(options, out, err);
}

using tessiline::host_native::ZOOM_STEPS;

int gui(std::span<const std::string> rest, std::ostream& out, std::ostream& err, GuiRunner run_gui,
        GuiRunner run_gui_window) {
    ArgReader args(rest, {"zoom", "out", "screenshot", "after", "preset", "script"},
                   {"offscreen", "window", "play"});
    GuiOptions options;
    options.offscreen = args.has_flag("offscreen");
    options.window = args.has_flag("window");
    options.play = args.has_flag("play");
    // Flag combinations are checked before anything else about the mode.
    if (options.play && !options.window) throw UsageError("--play goes with --window");
    if (options.offscreen && options.window) throw UsageError("--offscreen and --window go apart");
    // When neither flag is given, a module path, --screenshot or --after implies a window. The
    // message spells out that command. Example: "gui x.clap --screenshot s.png" suggests
    // "polymobbet-host gui x.clap --window --screenshot s.png".
    if (!options.offscreen && !options.window) {
        // Name what is missing for what was asked.
        const std::optional<std::string> shot = args.last("screenshot");
        if (!args.positionals().empty() || shot || args.last("after")) {
            const std::string module =
                args.positionals().empty() ? "<module>" : printable(args.positionals()[0]);
            throw UsageError("a module's editor opens with --window: polymobbet-host gui " +
                             module + " --window" +
                             (shot ? " --screenshot " + printable(*shot) : std::string()));
        }
        throw UsageError(
            "gui needs --offscreen (the product's editor drawn into a PNG) or --window (a "
            "module's editor in a window)");
    }
    options.preset = args.last("preset");
    if (options.preset)
        factory_preset_settings(*options.preset);  // an unknown name, before drawing or loading
    if (options.window) {
        options.module = args.positional(0, "the module path");
        args.expect_positionals(1);
        if (args.last("out")) throw UsageError("--out goes with --offscreen; use --screenshot");
        options.screenshot = args.last("screenshot");
        if (options.screenshot && options.screenshot->empty())
            throw UsageError("--screenshot needs a file name");
        if (auto after = args.last("after")) {
            if (!options.screenshot) throw UsageError("--after goes with --screenshot");
            const std::optional<double> ms = parse_number(*after);
            // Written as !(in range), this also refuses NaN.
            if (!ms || !(*ms >= 0.0 && *ms <= 3600000.0))
                throw UsageError("--after needs milliseconds from 0 to 3600000, got \"" + *after +
                                 "\"");
            options.after_ms = *ms;
        }
    } else {
        // Offscreen draws the product's own editor, so module arguments and the screenshot options
        // are refused.
        if (!args.positionals().empty())
            throw UsageError(
                "--offscreen draws the product's own editor and takes no module; "
                "a module's editor opens with --window");
        if (args.last("screenshot") || args.last("after"))
            throw UsageError("--screenshot and --after go with --window");
    }
    options.script = args.last("script");
    if (options.script) {
        // A script runs only against the offscreen editor, and it writes its pictures itself, so
        // --out is refused alongside it.
        if (!options.offscreen) throw UsageError("--script goes with --offscreen");
        if (options.script->empty()) throw UsageError("--script needs a file name");
        if (args.last("out"))
            throw UsageError(
                "--out goes without --script; a script writes pictures with png lines");
    }
    if (auto text = args.last("zoom")) {
        const std::optional<double> zoom = parse_number(*text);
        // The parsed number must equal one of ZOOM_STEPS exactly; anything else, or text that does
        // not parse, is refused.
        const auto step = std::find_if(std::begin(ZOOM_STEPS), std::end(ZOOM_STEPS),
                                       [&](float z) { return zoom && *zoom == z; });
        if (step == std::end(ZOOM_STEPS))
            throw UsageError("--zoom must be one of 0.75, 1, 1.25, 1.5 and 2, got \"" + *text +
                             "\"");
        options.zoom = *step;
    }
    if (auto path = args.last("out")) options.out_path = *path;
    if (options.out_path.empty()) throw UsageError("--out needs a file name");
    if (options.window) {
        // A build may supply no runner for a mode. That is reported as EXIT_FAILED rather than as
        // a usage error.
        if (run_gui_window == nullptr) {
            err << "error: this build of the host tool cannot open the editor window\n";
            return EXIT_FAILED;
        }
        return run_gui_window(options, out, err);
    }
    if (run_gui == nullptr) {
        err << "error: this build of the host tool cannot draw the editor\n";
        return EXIT_FAILED;
    }
    return run_gui(options, out, err);
}

// One action of a command that has several ("state save").
struct Action {
    const char* name;
    const char* usage;
};

constexpr Action STATE_ACTIONS[] = {
    {"save", STATE_SAVE_USAGE}, {"load", STATE_LOAD_USAGE}, {"roundtrip", STATE_ROUNDTRIP_USAGE}};

// take_preset records --preset and fails early on an unknown name. with_actions passes only save,
// load or roundtrip, so the fall-through below handles roundtrip.
int state(const std::string& action, std::span<const std::string> rest, std::ostream& out,
          std::ostream& err) {
    StateOptions options;
    const auto take_preset = [&](const ArgReader& args) {
        options.preset = args.last("preset");
        if (options.preset) factory_preset_settings(*options.preset);  // an unknown name, first
    };
    if (action == "save") {
        ArgReader args(rest, {"set", "chunk", "preset"});
        options.module = args.positional(0, "the module path");
        options.file = args.positional(1, "the state file");
        args.expect_positionals(2);
        options.sets = args.all("set");
        take_preset(args);
        options.chunk = chunk_option(args, options.chunk);
        return run_state_save(options, out, err);
    }
    if (action == "load") {
        // load takes only --chunk; --set and --preset are unknown options here.
        ArgReader args(rest, {"chunk"});
        options.module = args.positional(0, "the module path");
        options.file = args.positional(1, "the state file");
        args.expect_positionals(2);
        options.chunk = chunk_option(args, options.chunk);
        return run_state_load(options, out, err);
    }
    ArgReader args(rest, {"set", "chunk", "preset"});
    options.module = args.positional(0, "the module path");
    args.expect_positionals(1);
    options.sets = args.all("set");
    take_preset(args);
    options.chunk = chunk_option(args, options.chunk);
    return run_state_roundtrip(options, out, err);
}

// The longest random stream `check` plays, and the most streams at once.
constexpr double MAX_CHECK_SECONDS = 3600.0;
// jobs is checked against 256 before the cast below, so the narrowing to uint32_t cannot truncate.
constexpr uint64_t MAX_CHECK_JOBS = 256;

int check(std::span<const std::string> rest, std::ostream& out, std::ostream& err) {
    ArgReader args(rest, {"seconds", "seed", "jobs", "profile"}, {"no-profile"});
    CheckOptions options;
    options.module = args.positional(0, "the module path");
    args.expect_positionals(1);
    options.profile_file = args.last("profile");
    options.no_profile = args.has_flag("no-profile");
    if (options.profile_file && options.no_profile)
        throw UsageError("--profile and --no-profile exclude each other");
    CheckSettings& c = options.check;
    c.stream_seconds = number_option(args, "seconds", c.stream_seconds);
    // Written as !(in range), this also refuses NaN.
    if (!(c.stream_seconds > 0.0 && c.stream_seconds <= MAX_CHECK_SECONDS))
        throw UsageError("--seconds needs a number above 0 and at most 3600");
    c.seed = whole_option(args, "seed", c.seed);
    const uint64_t jobs = whole_option(args, "jobs", c.jobs);
    if (jobs > MAX_CHECK_JOBS) throw UsageError("--jobs needs a whole number of at most 256");
    c.jobs = static_cast<uint32_t>(jobs);
    return run_check(options, out, err);
}

constexpr Action PRESET_ACTIONS[] = {{"check", PRESET_CHECK_USAGE},
                                     {"list", PRESET_LIST_USAGE},
                                     {"export-library", PRESET_EXPORT_USAGE},
                                     {"import-library", PRESET_IMPORT_USAGE},
                                     {"random", PRESET_RANDOM_USAGE}};

// No preset action takes options. check needs one or more files, list none, and the others exactly
// one argument. The last branch is random, because with_actions passes only known names.
int preset(const std::string& action, std::span<const std::string> rest, std::ostream& out,
           std::ostream& err) {
    ArgReader args(rest, {});
    if (action == "check") {
        // The result is unused; this call only makes sure at least one file was given.
        args.positional(0, "a preset file");
        return run_preset_check(args.positionals(), out, err);
    }
    if (action == "list") {
        args.expect_positionals(0);
        return run_preset_list(out, err);
    }
    const std::string& argument =
        args.positional(0, action == "random" ? "the seed" : "the library file");
    args.expect_positionals(1);
    if (action == "export-library") return run_preset_export_library(argument, out, err);
    if (action == "import-library") return run_preset_import_library(argument, out, err);
    return run_preset_random(argument, out, err);
}

// Runs one command whose usage is `usage`: --help prints it, a bad command line reports it.
template <class Body>
int with_usage(std::span<const std::string> rest, const std::string& usage, std::ostream& out,
               Body body) {
    // Help is answered before the body runs, so no argument is checked. A plain UsageError is
    // rethrown with this usage attached. A CommandUsageError passes through unchanged, keeping the
    // usage it already carries.
    if (asks_for_help(rest)) {
        out << usage;
        return EXIT_OK;
    }
    try {
        return body();
    } catch (const CommandUsageError&) {
        throw;
    } catch (const UsageError& e) {
        throw CommandUsageError(e.what(), usage);
    }
}

// "a, b or c".
std::string action_names(std::span<const Action> actions) {
    // The names are joined with commas and "or" before the last one. Example: the three state
    // actions give "save, load or roundtrip".
    std::string text;
    for (size_t i = 0; i < actions.size(); ++i) {
        if (i > 0) text += i + 1 == actions.size() ? " or " : ", ";
        text += actions[i].name;
    }
    return text;
}

// Runs the action named first in `rest` with its own usage; --help alone, no action or an
// unknown one answer with the usage of every action.
template <class Run>
int with_actions(const char* command, std::span<const Action> actions,
                 std::span<const std::string> rest, std::ostream& out, Run run) {
    std::vector<const char*> lines;
    for (const Action& a : actions) lines.push_back(a.usage);
    const std::string all = usage_of(lines);
    const std::string names = action_names(actions);
    // A bare "state" or "preset" fails with the usage of every action.
    if (rest.empty()) throw CommandUsageError(std::string(command) + " needs " + names, all);
    const std::string& action = rest.front();
    for (const Action& a : actions) {
        // A known action is matched before --help is considered, so "state save --help" prints
        // only save's usage. The help check looks past the action name.
        if (action == a.name)
            return with_usage(rest.subspan(1), usage_of({a.usage}), out,
                              [&] { return run(action); });
    }
    // --help with no known action prints every action's usage: "state --help" returns EXIT_OK.
    if (asks_for_help(rest)) {
        out << all;
        return EXIT_OK;
    }
    throw CommandUsageError(
        "unknown " + std::string(command) + " action \"" + action + "\" (" + names + ")", all);
}

int dispatch(const std::string& command, std::span<const std::string> rest, std::ostream& out,
             std::ostream& err, const CliOptions& cli) {
    if (command == "info") {
        return with_usage(rest, usage_of({INFO_USAGE}), out, [&] { return info(rest, out, err); });
    }
    if (command == "render") {
        return with_usage(rest, usage_of({RENDER_USAGE}), out,
                          [&] { return render(rest, out, err, cli.progress_on_err); });
    }
    if (command == "check") {
        return with_usage(rest, usage_of({CHECK_USAGE}), out,
                          [&] { return check(rest, out, err); });
    }
    if (command == "state") {
        return with_actions("state", STATE_ACTIONS, rest, out, [&](const std::string& action) {
            return state(action, rest.subspan(1), out, err);
        });
    }
    if (command == "preset") {
        return with_actions("preset", PRESET_ACTIONS, rest, out, [&](const std::string& action) {
            return preset(action, rest.subspan(1), out, err);
        });
    }
    if (command == "gui") {
        return with_usage(rest, usage_of({GUI_USAGE}), out,
                          [&] { return gui(rest, out, err, cli.run_gui, cli.run_gui_window); });
    }
    // This is a plain UsageError, so run_cli follows it with the full usage.
    throw UsageError("unknown command \"" + command + "\"");
}

}  // namespace

int run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err,
            const CliOptions& options) {
    // Without arguments, the full usage goes to err with EXIT_USAGE. Explicit help goes to out
    // with EXIT_OK.
    if (args.empty()) {
        err << full_usage();
        return EXIT_USAGE;
    }
    const std::string& command = args.front();
    if (command == "help" || command == "--help" || command == "-h") {
        out << full_usage();
        return EXIT_OK;
    }
    try {
        return dispatch(command, args.subspan(1), out, err, options);
    } catch (const CommandUsageError& e) {
        err << "error: " << e.what() << '\n' << e.usage();
        return EXIT_USAGE;
    } catch (const UsageError& e) {
        err << "error: " << e.what() << '\n' << full_usage();
        return EXIT_USAGE;
    }
}

}  // namespace polymobbet::host
