// The product's editor as a host runs it at 60 frames per second: an idle tick (nothing playing),
// a tick while the scope and the meters move (a new audio block published before each), and a
// whole frame of that (tick and render), at zoom 1 and 2 (one knob's damage is frame_bench's
// one_knob). Reports microseconds per tick or frame, the pixels written per frame and, for the
// moving frame, the share of one core it takes at 60 frames per second ("core_at_60fps").
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/editor_support.hpp"
#include "src/src/offscreen_editor.hpp"

namespace {

using bench::pixels;
using bench::zoom_of;
using polymobbet::OffscreenEditor;

constexpr double FRAME_MS = 1000.0 / 60.0;
// One frame's worth of audio at 48 kHz.
constexpr size_t BLOCK = 800;

struct Player {
    std::vector<float> left = std::vector<float>(BLOCK), right = std::vector<float>(BLOCK);
    uint32_t phase = 0;

    // One block of a tone whose level swings, as the audio thread would publish it.
    void publish(OffscreenEditor& editor) {
        const float level = 0.3f + 0.3f * std::sin(static_cast<float>(phase) * 1e-4f);
        for (size_t i = 0; i < BLOCK; ++i, ++phase)
            left[i] = right[i] = level * std::sin(static_cast<float>(phase) * 0.07f);
        const float* channels[] = {left.data(), right.data()};
        editor.audio().telemetry().publish(channels, 2, BLOCK, {level, level}, level);
    }
};

void open_at(OffscreenEditor& editor, float zoom) {
    editor.set_scale(zoom);
    editor.render();
}

void idle_tick(benchmark::State& state) {
    OffscreenEditor editor;
    open_at(editor, zoom_of(state));
    double now = 0.0;
    for (auto _ : state) editor.tick(now += FRAME_MS);
    state.counters["pixels"] = pixels(editor.render());
}

void tick_with_moving_scope_and_meters(benchmark::State& state) {
    OffscreenEditor editor;
    open_at(editor, zoom_of(state));
    Player player;
    double now = 0.0;
    const uint64_t before = editor.state().live().scope_generation;
    for (auto _ : state) {
        player.publish(editor);
        editor.tick(now += FRAME_MS);
    }
    state.counters["snapshots/tick"] =
        static_cast<double>(editor.state().live().scope_generation - before) /
        static_cast<double>(state.iterations());
}

// Tick and render, as the window does once per frame while music plays.
void moving_frame(benchmark::State& state) {
    OffscreenEditor editor;
    open_at(editor, zoom_of(state));
    Player player;
    double now = 0.0, written = 0.0;
    for (auto _ : state) {
        player.publish(editor);
        editor.tick(now += FRAME_MS);
        written += pixels(editor.render());
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["pixels/frame"] = written / frames;
    // Seconds of work per 1/60 s of time: the share of one core.
    state.counters["core_at_60fps"] = benchmark::Counter(
        frames / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(idle_tick)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(tick_with_moving_scope_and_meters)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(moving_frame)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
