#pragma once

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

namespace bench {

// The plug-in's processor renders with denormals flushed (FTZ and DAZ); so do the benchmarks.
class FlushDenormals {
public:
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(saved_); }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    unsigned saved_;
};

// Seconds of audio per second of work, as the counter "realtime_x".
inline void report_realtime(benchmark::State& state, double frames_per_iteration, double rate) {
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames_per_iteration / rate,
                           benchmark::Counter::kIsRate);
}

}  // namespace bench
