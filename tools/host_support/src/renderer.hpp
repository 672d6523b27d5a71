#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"

namespace polymobbet::host {

// The host's limits, each stated once and checked before any work is done or memory spent.
// No plug-in of ours runs above this rate.
inline constexpr double MAX_SAMPLE_RATE = 1'000'000.0;
inline constexpr uint32_t MAX_BLOCK_FRAMES = uint32_t{1} << 20;
// Renders never exceed this many frames (about 93 minutes at 48 kHz).
inline constexpr uint64_t MAX_RENDER_FRAMES = uint64_t{1} << 28;

// The longest render (start, length and tail together) at `sample_rate`, in seconds, rounded
// down to milliseconds so that the figure shown is itself accepted.
double max_render_seconds(double sample_rate);

struct RenderSettings {
    double sample_rate = 48000.0;
    uint32_t block_frames = 256;
    std::vector<int16_t> keys{60, 64, 67};
    double start_seconds = 0.0;
    double length_seconds = 1.0;
    double tail_seconds = 1.0;
    double velocity = 0.8;
    // Applied through params.flush before activation, so the first sample already has them.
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

struct RenderProgress {
    uint64_t frames_done = 0;
    uint64_t frames_total = 0;
    double process_seconds = 0.0;  // wall time inside process() so far
};

// Called on the main thread while a render runs.
using ProgressFn = std::function<void(const RenderProgress&)>;

// Progress is reported at most this often, and once more at the end.
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{250};

// Throws UsageError naming the first setting outside the host's limits.
void check_render_settings(const RenderSettings& settings);

// The MIDI key of "C4" (60), "C#4", "Db4", "C-1" (0) or a bare "60"; nothing outside 0..127.
std::optional<int16_t> parse_note_name(std::string_view text);

// Frames in `seconds` at `sample_rate`, rounded to the nearest frame.
uint64_t frames_for_seconds(double seconds, double sample_rate);

// Applies the settings, activates the plug-in, plays the notes on an audio thread of its own
// (start_processing, process per block, stop_processing) and deactivates it. Notes go on at the
// start and off after the length, each at its exact frame inside its block. `progress`, when
// given, hears how far the render is. Main thread. Throws HostError (UsageError for settings
// outside the limits).
RenderResult render(HostedPlugin& plugin, const RenderSettings& settings,
                    const ProgressFn& progress = {});

// A chord played on an audio thread of its own at the pace of real time, as a host plays while
// its user looks at the editor: held for 1.5 s, released for 0.5 s, again and again. The plug-in
// is activated when the player starts and deactivated when it goes. Main thread; throws
// HostError when the plug-in cannot be activated.
class LoopingChord {
public:
    explicit LoopingChord(HostedPlugin& plugin, std::vector<int16_t> keys = {60, 64, 67},
                          double sample_rate = 48000.0, uint32_t block_frames = 256);
    ~LoopingChord();
    LoopingChord(const LoopingChord&) = delete;
    LoopingChord& operator=(const LoopingChord&) = delete;

    // Any thread.
    uint64_t blocks() const { return blocks_.load(std::memory_order_relaxed); }
    // The largest finite output magnitude so far. Any thread.
    float peak() const { return peak_.load(std::memory_order_relaxed); }
    // Stops the audio thread and deactivates; the reason when processing failed.
    std::string stop();

    static constexpr double HELD_SECONDS = 1.5;
    static constexpr double LOOP_SECONDS = 2.0;

private:
    // The audio thread, with the channel counts of the plug-in's ports.
    void play(std::vector<int16_t> keys, double sample_rate, uint32_t block_frames,
              const std::vector<uint32_t>& input_channels,
              const std::vector<uint32_t>& output_channels);

    HostedPlugin& plugin_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> blocks_{0};
    std::atomic<float> peak_{0.0f};
    std::string failure_;
    std::thread thread_;
};

}  // namespace polymobbet::host
