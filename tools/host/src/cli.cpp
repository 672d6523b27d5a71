#include "tools/host/src/cli.hpp"

#include <cmath>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "tools/host/src/commands.hpp"
#include "tools/host/src/gui_window.hpp"
#include "tools/host/src/host_error.hpp"
#include "tools/host/src/number_text.hpp"

namespace polymobbet::host {

namespace {

constexpr const char* USAGE =
    "usage:\n"
    "  polymobbet-host info <module>\n"
    "  polymobbet-host render <module> [--rate 48000] [--block 256] [--notes C4,E4,G4]\n"
    "                  [--start 0] [--length 1.0] [--tail 1.0] [--velocity 0.8]\n"
    "                  [--set \"Name=value\"]... [--out out.wav]\n"
    "  polymobbet-host state save <module> <file> [--set \"Name=value\"]... [--chunk N]\n"
    "  polymobbet-host state load <module> <file> [--chunk N]\n"
    "  polymobbet-host state roundtrip <module> [--chunk N] [--set \"Name=value\"]...\n"
    "  polymobbet-host gui <module> --window [--zoom 1] [--screenshot shot.png [--after 500]]\n";

constexpr uint64_t MAX_BLOCK_FRAMES = uint64_t{1} << 20;

// Splits the arguments into positionals and "--name value" / "--name=value" options, checking
// each option name against the ones the command takes.
class ArgReader {
public:
    ArgReader(std::span<const std::string> args, std::initializer_list<std::string_view> allowed) {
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
            bool known = false;
            for (std::string_view a : allowed) known = known || a == name;
            if (!known) throw UsageError("unknown option --" + name);
            if (!value) {
                if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
                value = args[++i];
            }
            options_.emplace_back(std::move(name), std::move(*value));
        }
    }

    const std::string& positional(size_t index, const char* what) const {
        if (index >= positionals_.size()) throw UsageError(std::string("missing ") + what);
        return positionals_[index];
    }
    void expect_positionals(size_t count) const {
        if (positionals_.size() > count)
            throw UsageError("unexpected argument \"" + positionals_[count] + "\"");
    }
    // The last value given for the option.
    std::optional<std::string> last(std::string_view name) const {
        std::optional<std::string> found;
        for (const auto& [n, v] : options_) {
            if (n == name) found = v;
        }
        return found;
    }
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
};

double number_option(const ArgReader& args, std::string_view name, double fallback, double min,
                     double max) {
    std::optional<std::string> text = args.last(name);
    if (!text) return fallback;
    std::optional<double> value = parse_number(*text);
    if (!value || !std::isfinite(*value) || *value < min || *value > max) {
        throw UsageError("--" + std::string(name) + " needs a number from " + format_number(min) +
                         " to " + format_number(max) + ", got \"" + *text + "\"");
    }
    return *value;
}

uint64_t count_option(const ArgReader& args, std::string_view name, uint64_t fallback,
                      uint64_t max) {
    std::optional<std::string> text = args.last(name);
    if (!text) return fallback;
    std::optional<uint64_t> value = parse_unsigned(*text);
    if (!value || *value < 1 || *value > max) {
        throw UsageError("--" + std::string(name) + " needs a whole number from 1 to " +
                         std::to_string(max) + ", got \"" + *text + "\"");
    }
    return *value;
}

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
    ArgReader args(rest, {});
    InfoOptions options{args.positional(0, "the module path")};
    args.expect_positionals(1);
    return run_info(options, out, err);
}

int render(std::span<const std::string> rest, std::ostream& out, std::ostream& err) {
    ArgReader args(rest,
                   {"rate", "block", "notes", "start", "length", "tail", "velocity", "set", "out"});
    RenderOptions options;
    options.module = args.positional(0, "the module path");
    args.expect_positionals(1);
    RenderSettings& r = options.render;
    r.sample_rate = number_option(args, "rate", r.sample_rate, 1.0, 4294967295.0);
    r.block_frames =
        static_cast<uint32_t>(count_option(args, "block", r.block_frames, MAX_BLOCK_FRAMES));
    if (auto notes = args.last("notes")) r.keys = parse_notes(*notes);
    constexpr double MAX_SECONDS = 86400.0;
    r.start_seconds = number_option(args, "start", r.start_seconds, 0.0, MAX_SECONDS);
    r.length_seconds = number_option(args, "length", r.length_seconds, 0.0, MAX_SECONDS);
    r.tail_seconds = number_option(args, "tail", r.tail_seconds, 0.0, MAX_SECONDS);
    r.velocity = number_option(args, "velocity", r.velocity, 0.0, 1.0);
    const double frames = (r.start_seconds + r.length_seconds + r.tail_seconds) * r.sample_rate;
    if (frames > static_cast<double>(MAX_RENDER_FRAMES)) {
        throw UsageError("the render is too long: at most " + std::to_string(MAX_RENDER_FRAMES) +
                         " frames");
    }
    options.sets = args.all("set");
    if (auto path = args.last("out")) options.out_path = *path;
    if (options.out_path.empty()) throw UsageError("--out needs a file name");
    return run_render(options, out, err);
}

int state(std::span<const std::string> rest, std::ostream& out, std::ostream& err) {
    if (rest.empty()) throw UsageError("state needs save, load or roundtrip");
    const std::string& action = rest.front();
    rest = rest.subspan(1);
    StateOptions options;
    if (action == "save") {
        ArgReader args(rest, {"set", "chunk"});
        options.module = args.positional(0, "the module path");
        options.file = args.positional(1, "the state file");
        args.expect_positionals(2);
        options.sets = args.all("set");
        options.chunk = count_option(args, "chunk", options.chunk, UINT64_MAX);
        return run_state_save(options, out, err);
    }
    if (action == "load") {
        ArgReader args(rest, {"chunk"});
        options.module = args.positional(0, "the module path");
        options.file = args.positional(1, "the state file");
        args.expect_positionals(2);
        options.chunk = count_option(args, "chunk", options.chunk, UINT64_MAX);
        return run_state_load(options, out, err);
    }
    if (action == "roundtrip") {
        ArgReader args(rest, {"set", "chunk"});
        options.module = args.positional(0, "the module path");
        args.expect_positionals(1);
        options.sets = args.all("set");
        options.chunk = count_option(args, "chunk", options.chunk, UINT64_MAX);
        return run_state_roundtrip(options, out, err);
    }
    throw UsageError("unknown state action \"" + action + "\" (save, load or roundtrip)");
}

int gui(std::span<const std::string> rest, std::ostream& out, std::ostream& err) {
    std::vector<std::string> kept;
    bool window = false;
    for (const std::string& a : rest) {
        if (a == "--window") {
            window = true;
        } else {
            kept.push_back(a);
        }
    }
    ArgReader args(kept, {"zoom", "screenshot", "after"});
    GuiWindowOptions options;
    options.module = args.positional(0, "the module path");
    args.expect_positionals(1);
    if (!window) throw UsageError("gui needs --window");
    const double zoom = number_option(args, "zoom", 1.0, 0.75, 2.0);
    if (zoom != 0.75 && zoom != 1.0 && zoom != 1.25 && zoom != 1.5 && zoom != 2.0)
        throw UsageError("--zoom is one of 0.75, 1, 1.25, 1.5 and 2");
    options.zoom = static_cast<float>(zoom);
    options.screenshot = args.last("screenshot");
    if (options.screenshot && options.screenshot->empty())
        throw UsageError("--screenshot needs a file name");
    if (args.last("after") && !options.screenshot)
        throw UsageError("--after goes with --screenshot");
    options.after_ms = number_option(args, "after", options.after_ms, 0.0, 3600000.0);
    return run_gui_window(options, out, err);
}

}  // namespace

int run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << USAGE;
        return EXIT_USAGE;
    }
    const std::string& command = args.front();
    if (command == "help" || command == "--help" || command == "-h") {
        out << USAGE;
        return EXIT_OK;
    }
    try {
        const auto rest = args.subspan(1);
        if (command == "info") return info(rest, out, err);
        if (command == "render") return render(rest, out, err);
        if (command == "state") return state(rest, out, err);
        if (command == "gui") return gui(rest, out, err);
        throw UsageError("unknown command \"" + command + "\"");
    } catch (const UsageError& e) {
        err << "error: " << e.what() << '\n' << USAGE;
        return EXIT_USAGE;
    }
}

}  // namespace polymobbet::host
