#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "bench/bench_support.hpp"
#include "curves/src/param_index.hpp"
#include "engine/src/poly_engine.hpp"
#include "engine/src/simd.hpp"
#include "src/src/param_table.hpp"

namespace bench {

inline constexpr double ENGINE_RATE = 48000.0;
inline constexpr uint32_t ENGINE_BLOCK = 256;

using EngineSetup = std::function<void(engine::PolyEngine&)>;

// The default patch, or the bright one: Duet, Balance 50 %, Reso 50 %.
enum class Patch { Default, Bright };

// An engine at the product's defaults (one voice a note) on a SIMD path, the patch and setup
// applied, then reset and holding voices on distinct keys three semitones apart from E2.
inline std::unique_ptr<engine::PolyEngine> make_engine(Patch patch, int voices,
                                                       engine::SimdPath path,
                                                       const EngineSetup& setup = {}) {
    using enum curves::ParamIndex;
    auto eng = std::make_unique<engine::PolyEngine>(ENGINE_RATE, path);
    const auto table = polymobbet::param_table();
    for (uint32_t i = 0; i < table.size(); ++i) eng->set_param(i, table[i].default_value);
    eng->set_param(WIDTH, 0.0f);
    if (patch == Patch::Bright) {
        eng->set_param(SELECT, 0.0f);  // Duet
        eng->set_param(BALANCE, 0.5f);
        eng->set_param(RESO, 0.5f);
    }
    if (setup) setup(*eng);
    eng->reset();
    for (int v = 0; v < voices; ++v) {
        const engine::EngineEvent on{static_cast<uint8_t>(engine::EngineEventKind::NoteOn), 0,
                                     static_cast<uint8_t>(40 + 3 * v), 0, 0.8f};
        eng->handle_event(on);
    }
    return eng;
}

// Renders the engine's stereo blocks for the benchmark's iterations, past the attack first so
// every voice sounds at full cost, with denormals flushed; reports the realtime factor.
inline void run_engine(benchmark::State& state, engine::PolyEngine& eng) {
    const FlushDenormals flush;
    std::array<float, ENGINE_BLOCK> left{}, right{};
    float* channels[2] = {left.data(), right.data()};
    for (int i = 0; i < 100; ++i) eng.render(channels, 2, ENGINE_BLOCK);
    for (auto _ : state) {
        eng.render(channels, 2, ENGINE_BLOCK);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    report_realtime(state, ENGINE_BLOCK, ENGINE_RATE);
}

// Chorus, delay, reverb and limiter on.
inline void all_effects(engine::PolyEngine& e) {
    using enum curves::ParamIndex;
    for (const uint32_t index : {CHORUS_ON, DELAY_ON, REVERB_ON, LIMIT}) e.set_param(index, 1.0f);
}

}  // namespace bench
