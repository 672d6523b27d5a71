// The editor's frame rendering: the first frame of a new editor (its images from the process's
// decoded images, or decoded as in a fresh process), a warm full frame, and the damage of one
// knob the host changed, at zoom 1 and 2. Reports milliseconds per frame (microseconds for the
// knob) and the pixels written per frame.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/editor_support.hpp"
#include "curves/src/param_index.hpp"
#include "src/src/offscreen_editor.hpp"
#include "tessiline-core/src/assets.hpp"

namespace {

using bench::pixels;
using bench::zoom_of;
using polymobbet::OffscreenEditor;

// A fresh editor each time: nothing cached at the scale; the images come from the process's
// decoded images (another instance's editor, or this one before a zoom change, made them).
// With forget: every image is decoded again.
void first_frame(benchmark::State& state, bool forget) {
    double written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (forget) tessiline::core::forget_decoded_images();
        auto editor = std::make_unique<OffscreenEditor>();
        state.ResumeTiming();
        editor->set_scale(zoom_of(state));
        written = pixels(editor->render());
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["pixels"] = written;
}

void cold_first_frame(benchmark::State& state) { first_frame(state, false); }
// The first frame a process draws: one iteration, every image decoded, every page of memory
// fresh. Run it alone (--benchmark_filter), once per process, for the figure a user meets.
void first_frame_in_a_fresh_process(benchmark::State& state) { first_frame(state, true); }

void warm_full_frame(benchmark::State& state) {
    OffscreenEditor editor;
    editor.set_scale(zoom_of(state));
    editor.render();
    double written = 0;
    for (auto _ : state) {
        editor.view().damage_all();
        written = pixels(editor.render());
    }
    state.counters["pixels"] = written;
}

void one_knob(benchmark::State& state) {
    OffscreenEditor editor;
    editor.set_scale(zoom_of(state));
    editor.render();
    double written = 0;
    int step = 0;
    for (auto _ : state) {
        editor.state().model().load_value(curves::RESO, static_cast<float>(++step % 100) / 100.0f);
        written = pixels(editor.render());
    }
    state.counters["pixels"] = written;
}

}  // namespace

BENCHMARK(cold_first_frame)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(first_frame_in_a_fresh_process)
    ->Arg(100)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(warm_full_frame)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(one_knob)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// A new editor takes its frame and compositing buffers from the allocator. Whether their pages
// come back fresh (a fault per page, which on a virtual machine can cost more than the frame)
// depends on when the allocator trims its heap, not on the frame: the program keeps what it
// frees, so every build is measured on the frame's own work.
int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
