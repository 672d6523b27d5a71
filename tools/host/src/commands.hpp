#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/host_support/src/check.hpp"
#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"
#include "tools/host_support/src/renderer.hpp"

namespace polymobbet::host {

// The parameter flags as words ("automatable stepped enum"), "-" for none.
std::string param_flag_words(clap_param_info_flags flags);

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
    // The profile to check with; without one, the built-in profile for the module's plug-in id
    // when there is one. no_profile checks it as any CLAP instrument.
    std::optional<std::string> profile_file;
    bool no_profile = false;
};

// The built-in profile for a plug-in id (those the host's products supply), or an empty one.
CheckProfile builtin_check_profile(std::string_view plugin_id);

// The largest check profile --profile reads.
inline constexpr uint64_t MAX_CHECK_PROFILE_BYTES = uint64_t{1} << 20;

// The conformance run: one line per check on `out`, then a summary; fails when any check does.
int run_check(const CheckOptions& options, std::ostream& out, std::ostream& err);

}  // namespace polymobbet::host
