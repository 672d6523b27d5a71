#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"
#include "tools/host/src/hosted_plugin.hpp"

namespace polymobbet::host {

struct ParamSetting {
    clap_id id;
    double value;
};

struct RenderSettings {
    double sample_rate = 48000.0;
    uint32_t block_frames = 256;
    std::vector<int16_t> keys{60, 64, 67};
    double start_seconds = 0.0;
    double length_seconds = 1.0;
    double tail_seconds = 1.0;
    double velocity = 0.8;
    // Sent as PARAM_VALUE events at time 0 of the first block.
    std::vector<ParamSetting> settings;
};

struct RenderResult {
    uint64_t frames = 0;
    std::vector<float> left;
    std::vector<float> right;
    float peak = 0.0f;  // largest finite magnitude
    uint64_t non_finite_samples = 0;
    uint64_t blocks = 0;
    double process_seconds = 0.0;  // wall time spent inside process()
};

// Renders never exceed this many frames (about 93 minutes at 48 kHz).
inline constexpr uint64_t MAX_RENDER_FRAMES = uint64_t{1} << 28;

// The MIDI key of "C4" (60), "C#4", "Db4", "C-1" (0) or a bare "60"; nothing outside 0..127.
std::optional<int16_t> parse_note_name(std::string_view text);

// Frames in `seconds` at `sample_rate`, rounded to the nearest frame.
uint64_t frames_for_seconds(double seconds, double sample_rate);

// Activates the plug-in, plays the notes on an audio thread of its own (start_processing,
// process per block, stop_processing) and deactivates it. Notes go on at the start and off
// after the length, each at its exact frame inside its block. Main thread. Throws HostError.
RenderResult render(HostedPlugin& plugin, const RenderSettings& settings);

}  // namespace polymobbet::host
