// CPU per block while the delay and reverb tails decay for a minute after the last note, with the
// processor's FTZ/DAZ guard around each block and without it. The tails fade into the subnormal
// range within that minute; with the guard the cost must stay flat as they do. Counters: the
// mean microseconds per 256-frame block in each ten seconds of the tail ("us_0s" is the first
// ten, while the voices still release), and the dearest of the later segments over the
// cheapest ("spread_after_10s", 1 for a flat cost).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bench/bench_support.hpp"
#include "curves/src/param_index.hpp"
#include "engine/src/poly_engine.hpp"
#include "src/src/param_table.hpp"

namespace {

constexpr double RATE = 48000.0;
constexpr uint32_t BLOCK = 256;
constexpr int TAIL_SECONDS = 60;
constexpr int SEGMENT_SECONDS = 10;
constexpr int SEGMENTS = TAIL_SECONDS / SEGMENT_SECONDS;

using enum curves::ParamIndex;

// The default sound with the delay and the reverb on at their default settings, a chord held
// for half a second and then released.
std::unique_ptr<engine::PolyEngine> released_chord() {
    auto eng = std::make_unique<engine::PolyEngine>(RATE);
    const auto table = polymobbet::param_table();
    for (uint32_t i = 0; i < table.size(); ++i) eng->set_param(i, table[i].default_value);
    eng->set_param(DELAY_ON, 1.0f);
    eng->set_param(REVERB_ON, 1.0f);
    eng->reset();
    return eng;
}

void play_chord(engine::PolyEngine& eng, float* const* channels, bool guarded) {
    constexpr uint8_t KEYS[] = {48, 55, 60, 64};
    for (uint8_t key : KEYS)
        eng.handle_event({static_cast<uint8_t>(engine::EngineEventKind::NoteOn), 0, key, 0, 0.9f});
    const uint32_t held = static_cast<uint32_t>(0.5 * RATE) / BLOCK;
    for (uint32_t b = 0; b < held; ++b) {
        std::optional<bench::FlushDenormals> guard;
        if (guarded) guard.emplace();
        eng.render(channels, 2, BLOCK);
    }
    for (uint8_t key : KEYS)
        eng.handle_event({static_cast<uint8_t>(engine::EngineEventKind::NoteOff), 0, key, 0, 0.5f});
}

void decaying_tail(benchmark::State& state, bool guarded) {
    std::array<float, BLOCK> left{}, right{};
    float* channels[2] = {left.data(), right.data()};
    const uint32_t blocks_per_segment = static_cast<uint32_t>(SEGMENT_SECONDS * RATE) / BLOCK;
    std::array<double, SEGMENTS> seconds{};
    for (auto _ : state) {
        state.PauseTiming();
        auto eng = released_chord();
        play_chord(*eng, channels, guarded);
        state.ResumeTiming();
        for (int s = 0; s < SEGMENTS; ++s) {
            const auto begin = std::chrono::steady_clock::now();
            for (uint32_t b = 0; b < blocks_per_segment; ++b) {
                // As the processor does: the guard is set and restored around every block.
                std::optional<bench::FlushDenormals> guard;
                if (guarded) guard.emplace();
                eng->render(channels, 2, BLOCK);
                benchmark::DoNotOptimize(left.data());
                benchmark::ClobberMemory();
            }
            seconds[s] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        }
    }
    const double runs = static_cast<double>(state.iterations());
    for (int s = 0; s < SEGMENTS; ++s) {
        state.counters["us_" + std::to_string(s * SEGMENT_SECONDS) + "s"] =
            seconds[s] / runs / blocks_per_segment * 1e6;
    }
    double dearest = seconds[1], cheapest = seconds[1];
    for (int s = 2; s < SEGMENTS; ++s) {
        dearest = std::max(dearest, seconds[s]);
        cheapest = std::min(cheapest, seconds[s]);
    }
    state.counters["spread_after_10s"] = dearest / cheapest;
    bench::report_realtime(state, static_cast<double>(TAIL_SECONDS) * RATE, RATE);
}

void BM_TailWithGuard(benchmark::State& state) { decaying_tail(state, true); }
void BM_TailWithoutGuard(benchmark::State& state) { decaying_tail(state, false); }

BENCHMARK(BM_TailWithGuard)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TailWithoutGuard)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
