// Realtime factor of the voice engine: 48 kHz, 256-frame blocks, held voices on distinct keys.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <xmmintrin.h>

#include "curves/src/param_index.hpp"
#include "engine/src/poly_engine.hpp"
#include "src/src/param_table.hpp"

namespace {

constexpr double RATE = 48000.0;
constexpr uint32_t BLOCK = 256;

using enum curves::ParamIndex;

enum class Patch { Default, Bright };

std::unique_ptr<engine::PolyEngine> make_engine(Patch patch, int voices) {
  auto eng = std::make_unique<engine::PolyEngine>(RATE);
  const auto table = polymobbet::param_table();
  for (uint32_t i = 0; i < table.size(); ++i) eng->set_param(i, table[i].default_value);
  eng->set_param(WIDTH, 0.0f);
  if (patch == Patch::Bright) {
    eng->set_param(SELECT, 0.0f);  // Duet
    eng->set_param(BALANCE, 0.5f);
    eng->set_param(RESO, 0.5f);
  }
  eng->reset();
  for (int v = 0; v < voices; ++v) {
    const engine::EngineEvent on{static_cast<uint8_t>(engine::EngineEventKind::NoteOn), 0,
                                 static_cast<uint8_t>(40 + 3 * v), 0, 0.8f};
    eng->handle_event(on);
  }
  return eng;
}

// The plug-in's processor renders with denormals flushed (FTZ and DAZ); so does the benchmark.
class FlushDenormals {
 public:
  FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
  ~FlushDenormals() { _mm_setcsr(saved_); }
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;

 private:
  unsigned saved_;
};

void render_voices(benchmark::State& state, Patch patch) {
  const FlushDenormals flush;
  const int voices = static_cast<int>(state.range(0));
  auto eng = make_engine(patch, voices);
  std::array<float, BLOCK> left{}, right{};
  float* channels[2] = {left.data(), right.data()};
  // Past the attack, so every voice sounds at full cost.
  for (int i = 0; i < 100; ++i) eng->render(channels, 2, BLOCK);

  for (auto _ : state) {
    eng->render(channels, 2, BLOCK);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
  }
  // Seconds of audio per second of work.
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK / RATE, benchmark::Counter::kIsRate);
}

void BM_EngineDefaultPatch(benchmark::State& state) { render_voices(state, Patch::Default); }
void BM_EngineBrightPatch(benchmark::State& state) { render_voices(state, Patch::Bright); }

BENCHMARK(BM_EngineDefaultPatch)->Arg(1)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_EngineBrightPatch)->Arg(1)->Arg(4)->Arg(8)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
