// Realtime factor of the voice engine on the process's SIMD path (POLYMOBBET_SIMD forces one):
// 48 kHz, 256-frame blocks, held voices on distinct keys. simd_bench compares the paths.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "bench/bench_support.hpp"
#include "bench/engine_support.hpp"
#include "curves/src/mod_routes.hpp"
#include "curves/src/param_index.hpp"
#include "engine/src/poly_engine.hpp"

namespace {

using enum curves::ParamIndex;
using Setup = bench::EngineSetup;
using bench::Patch;

std::unique_ptr<engine::PolyEngine> make_engine(Patch patch, int voices, const Setup& setup = {}) {
    return bench::make_engine(patch, voices, engine::simd_path(), setup);
}

void render_voices(benchmark::State& state, Patch patch, int voices, const Setup& setup = {}) {
    auto eng = make_engine(patch, voices, setup);
    bench::run_engine(state, *eng);
}

void BM_EngineDefaultPatch(benchmark::State& state) {
    render_voices(state, Patch::Default, static_cast<int>(state.range(0)));
}
void BM_EngineBrightPatch(benchmark::State& state) {
    render_voices(state, Patch::Bright, static_cast<int>(state.range(0)));
}

BENCHMARK(BM_EngineDefaultPatch)->Arg(1)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_EngineBrightPatch)->Arg(1)->Arg(4)->Arg(8)->Arg(16);

// 16 voices with every slot off (0) against all eight slots routed to per-voice destinations,
// moving at every tick (1): the matrix's share of the work. The routes change values, not which
// streams a bank renders (Balance and Select stay), so the difference is the control work.
void BM_EngineMatrix(benchmark::State& state) {
    using namespace curves;
    const bool routed = state.range(1) != 0;
    const Setup setup = [routed](engine::PolyEngine& e) {
        struct Route {
            uint32_t source, dest, curve, scale_by;
            float depth;
        };
        const Route routes[SLOT_COUNT] = {
            {SRC_LFO, DEST_CUTOFF, 0, 0, 0.3f},
            {SRC_CHORUS_LFO, DEST_PAN, 0, 0, 0.5f},
            {SRC_KEY, DEST_PITCH, 2, 0, 0.2f},
            {SRC_ENV, DEST_RESO, 1, 0, 0.4f},
            {SRC_VELOCITY, DEST_VCO1_PITCH, 0, 1 + SRC_LFO, 0.3f},
            {SRC_DELAY, DEST_VIBRATO_DEPTH, 0, 0, 0.5f},
            {SRC_LFO, DEST_FILTER_ENV, 9, 0, 0.2f},
            {SRC_CHORUS_LFO, DEST_HIGH_PASS, 6, 0, 0.2f},
        };
        for (uint32_t s = 0; s < SLOT_COUNT; ++s) {
            e.set_param(mod_param(s, SLOT_ON), routed ? 1.0f : 0.0f);
            e.set_param(mod_param(s, SLOT_SOURCE), static_cast<float>(routes[s].source));
            e.set_param(mod_param(s, SLOT_DEST), static_cast<float>(routes[s].dest));
            e.set_param(mod_param(s, SLOT_CURVE), static_cast<float>(routes[s].curve));
            e.set_param(mod_param(s, SLOT_SCALE_BY), static_cast<float>(routes[s].scale_by));
            e.set_param(mod_param(s, SLOT_DEPTH), routes[s].depth);
        }
    };
    render_voices(state, state.range(0) != 0 ? Patch::Bright : Patch::Default, 16, setup);
}
BENCHMARK(BM_EngineMatrix)->ArgNames({"bright", "routed"})->ArgsProduct({{0, 1}, {0, 1}});

// 16 voices with Limit off (0) and on (1).
void BM_EngineLimiter(benchmark::State& state) {
    const bool on = state.range(1) != 0;
    render_voices(state, state.range(0) != 0 ? Patch::Bright : Patch::Default, 16,
                  [on](engine::PolyEngine& e) { e.set_param(LIMIT, on ? 1.0f : 0.0f); });
}
BENCHMARK(BM_EngineLimiter)->ArgNames({"bright", "limit"})->ArgsProduct({{0, 1}, {0, 1}});

// The bright patch on 16 voices with the effects: none (0), the chorus (1), the delay (2), the
// reverb (3), the limiter (4) alone, or all of them (5).
void BM_EngineEffects(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    render_voices(state, Patch::Bright, 16, [which](engine::PolyEngine& e) {
        e.set_param(CHORUS_ON, which == 1 || which == 5 ? 1.0f : 0.0f);
        e.set_param(DELAY_ON, which == 2 || which == 5 ? 1.0f : 0.0f);
        e.set_param(REVERB_ON, which == 3 || which == 5 ? 1.0f : 0.0f);
        e.set_param(LIMIT, which == 4 || which == 5 ? 1.0f : 0.0f);
    });
}
BENCHMARK(BM_EngineEffects)->ArgName("effects")->DenseRange(0, 5);

}  // namespace

BENCHMARK_MAIN();
