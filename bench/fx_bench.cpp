// Cost of each effect stage alone: 48 kHz, 256-frame stereo blocks in 64-frame chunks, as the
// effect chain hands them on; and of waking the delay and the reverb from silence.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "bench/bench_support.hpp"
#include "dsp/src/fx/chorus.hpp"
#include "dsp/src/fx/delay.hpp"
#include "dsp/src/fx/reverb.hpp"

namespace {

constexpr double RATE = 48000.0;
constexpr uint32_t BLOCK = 256;
constexpr uint32_t CHUNK = 64;

// A fixed block of noise, copied in before each block so every block sounds alike.
struct Block {
    std::array<float, BLOCK> source_l{}, source_r{}, l{}, r{};

    Block() {
        uint32_t x = 12345;
        for (uint32_t n = 0; n < BLOCK; ++n) {
            x = x * 1664525u + 1013904223u;
            source_l[n] = static_cast<float>(static_cast<int32_t>(x)) * 1e-10f;
            x = x * 1664525u + 1013904223u;
            source_r[n] = static_cast<float>(static_cast<int32_t>(x)) * 1e-10f;
        }
    }
    template <typename Stage>
    void render(Stage& stage) {
        l = source_l;
        r = source_r;
        for (uint32_t n = 0; n < BLOCK; n += CHUNK)
            stage.process(l.data() + n, r.data() + n, CHUNK);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
};

template <typename Stage, typename Params>
void steady(benchmark::State& state, Params p) {
    const bench::FlushDenormals flush;
    p.on = state.range(0) != 0;
    Stage stage(RATE);
    stage.set_params(p);
    Block block;
    // Past the first second, so the lines are full and any fade has ended.
    for (int i = 0; i < 200; ++i) block.render(stage);
    for (auto _ : state) block.render(stage);
    bench::report_realtime(state, BLOCK, RATE);
}

void BM_Chorus(benchmark::State& state) {
    dsp::fx::ChorusParams p;
    p.hiss = p.drift = p.ripple = state.range(1) != 0 ? 0.5f : 0.0f;
    steady<dsp::fx::Chorus>(state, p);
}
void BM_Delay(benchmark::State& state) {
    dsp::fx::DelayParams p;
    p.colour = state.range(1) != 0 ? 0.5f : 0.0f;
    steady<dsp::fx::Delay>(state, p);
}
void BM_Reverb(benchmark::State& state) { steady<dsp::fx::Reverb>(state, dsp::fx::ReverbParams{}); }

// Args: on (0 off and faded out, 1 on), extras (hiss, drift and ripple / colour).
BENCHMARK(BM_Chorus)->ArgNames({"on", "extras"})->Args({1, 0})->Args({1, 1})->Args({0, 0});
BENCHMARK(BM_Delay)->ArgNames({"on", "colour"})->Args({1, 0})->Args({1, 1})->Args({0, 0});
BENCHMARK(BM_Reverb)->ArgNames({"on", "x"})->Args({1, 0})->Args({0, 0});

// The block in which a stage wakes from silence (after a reset, its rings full of old sound):
// the clear of its rings is spread over the blocks that follow, so this costs about one block.
template <typename Stage, typename Params>
void wake(benchmark::State& state) {
    const bench::FlushDenormals flush;
    const auto rate = static_cast<double>(state.range(0));
    Stage stage(rate);
    Params on;
    on.on = true;
    Params off = on;
    off.on = false;
    stage.set_params(on);
    Block block;
    for (int i = 0; i < static_cast<int>(5 * rate / BLOCK); ++i) block.render(stage);
    for (auto _ : state) {
        stage.reset();
        stage.set_params(off);
        stage.set_params(on);
        block.render(stage);
    }
}
void BM_DelayWake(benchmark::State& state) { wake<dsp::fx::Delay, dsp::fx::DelayParams>(state); }
void BM_ReverbWake(benchmark::State& state) { wake<dsp::fx::Reverb, dsp::fx::ReverbParams>(state); }
BENCHMARK(BM_DelayWake)->ArgName("rate")->Arg(48000)->Arg(192000);
BENCHMARK(BM_ReverbWake)->ArgName("rate")->Arg(48000)->Arg(192000);

// For comparison: emptying the delay's two 4-second rings at once, as an eager clear would.
void BM_DelayEagerClearReference(benchmark::State& state) {
    const auto rate = static_cast<double>(state.range(0));
    std::vector<float> rings(2 * dsp::fx::next_power_of_two(4.0 * rate), 1.0f);
    for (auto _ : state) {
        std::fill(rings.begin(), rings.end(), 0.0f);
        benchmark::DoNotOptimize(rings.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DelayEagerClearReference)->ArgName("rate")->Arg(48000)->Arg(192000);

}  // namespace

BENCHMARK_MAIN();
