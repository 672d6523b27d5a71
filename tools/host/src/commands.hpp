#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/host/src/check.hpp"
#include "tools/host/src/host_error.hpp"
#include "tools/host/src/hosted_plugin.hpp"
#include "tools/host/src/renderer.hpp"

namespace polymobbet::host {

// Exit statuses of the host's commands.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// A text with control characters shown as \xNN, safe to print on a terminal (file names,
// preset names and messages that quote a file come from outside).
std::string printable(const std::string& text);

// Runs a command body, turning exceptions into a message and an exit status.
template <class Body>
int guarded(std::ostream& err, Body body) {
    try {
        return body();
    } catch (const UsageError& e) {
        err << "error: " << printable(e.what()) << '\n';
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        err << "error: " << printable(e.what()) << '\n';
        return EXIT_FAILED;
    }
}

// The parameter flags as words ("automatable stepped enum"), "-" for none.
std::string param_flag_words(clap_param_info_flags flags);

// "Name=value" or "id=value" resolved against the plug-in (names in any ASCII case): a bare
// number is the plain value, any other text goes through the plug-in's text_to_value.
// Throws UsageError, naming the closest parameters for an unknown name.
std::vector<ParamSetting> resolve_settings(const HostedPlugin& plugin,
                                           const std::vector<std::string>& texts);

struct InfoOptions {
    std::string module;
};

struct RenderOptions {
    std::string module;
    RenderSettings render;
    // A factory preset applied before the --set values.
    std::optional<std::string> preset;
    std::vector<std::string> sets;
    std::string out_path = "out.wav";
    // A progress line on `err`, rewritten in place (for a terminal).
    bool show_progress = false;
};

struct StateOptions {
    std::string module;
    std::string file;
    // A factory preset the instance opens first, as its editor would; the --set values apply
    // on top.
    std::optional<std::string> preset;
    std::vector<std::string> sets;
    uint64_t chunk = UNLIMITED_CHUNK;
};

// Each command loads the module, runs, prints to `out` and reports failures and plug-in log
// messages on `err`. Main thread. They return an exit status.
int run_info(const InfoOptions& options, std::ostream& out, std::ostream& err);
int run_render(const RenderOptions& options, std::ostream& out, std::ostream& err);
// The largest state file `state load` reads: the most the plug-in takes.
inline constexpr uint64_t MAX_STATE_FILE_BYTES = uint64_t{64} << 20;

int run_state_save(const StateOptions& options, std::ostream& out, std::ostream& err);
int run_state_load(const StateOptions& options, std::ostream& out, std::ostream& err);
// Save, load into a fresh instance, save again: the records and every value must match bit for bit.
int run_state_roundtrip(const StateOptions& options, std::ostream& out, std::ostream& err);

struct CheckOptions {
    std::string module;
    CheckSettings check;
};

// The conformance run: one line per check on `out`, then a summary; fails when any check does.
int run_check(const CheckOptions& options, std::ostream& out, std::ostream& err);

}  // namespace polymobbet::host
