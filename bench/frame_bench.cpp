// The editor's frame rendering: the first frame after a scale change (images decoded and
// resampled), a warm full frame, and one knob's damage, at zoom 1 and 2. Reports milliseconds
// per frame and the pixels written per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "curves/src/param_index.hpp"
#include "src/src/offscreen_editor.hpp"

namespace {

using polymobbet::OffscreenEditor;
using tessiline::core::DeviceRect;

double pixels(const std::vector<DeviceRect>& rects) {
    double n = 0;
    for (const DeviceRect& r : rects) n += static_cast<double>(r.w) * r.h;
    return n;
}

float zoom_of(const benchmark::State& state) { return static_cast<float>(state.range(0)) / 100.0f; }

// A fresh editor each time: nothing decoded, nothing cached at the scale.
void cold_first_frame(benchmark::State& state) {
    double written = 0;
    for (auto _ : state) {
        state.PauseTiming();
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
BENCHMARK(warm_full_frame)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(one_knob)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
