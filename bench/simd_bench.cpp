// The voice engine's realtime factor on every SIMD path this CPU has, side by side: 48 kHz,
// 256-frame blocks, held voices on distinct keys. Each path renders the same bits; only the time
// differs. After Google Benchmark's own rows, a table puts the paths in columns (the median over
// --benchmark_repetitions) with each wide path's ratio to SSE2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/engine_support.hpp"
#include "engine/src/simd.hpp"

namespace {

using bench::Patch;
using engine::SimdPath;

struct Case {
    const char* key;    // the benchmark's name
    const char* label;  // the table's row
    Patch patch;
    int voices;
    bool effects;
};

constexpr std::array<Case, 6> CASES = {{
    {"default/1", "default patch, 1 voice", Patch::Default, 1, false},
    {"default/4", "default patch, 4 voices", Patch::Default, 4, false},
    {"default/8", "default patch, 8 voices", Patch::Default, 8, false},
    {"default/16", "default patch, 16 voices", Patch::Default, 16, false},
    {"bright/16", "bright patch, 16 voices", Patch::Bright, 16, false},
    {"bright/16/effects", "bright, 16 voices, chorus+delay+reverb+limiter", Patch::Bright, 16,
     true},
}};

// Collects each benchmark's realtime factors while the console reporter prints as usual.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto it = run.counters.find("realtime_x");
            if (it != run.counters.end())
                factors_[run.run_name.function_name].push_back(it->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median factor of a benchmark, 0 where it did not run.
    double median(const std::string& name) const {
        const auto it = factors_.find(name);
        if (it == factors_.end() || it->second.empty()) return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 != 0 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

private:
    std::map<std::string, std::vector<double>> factors_;
};

std::string name_of(const Case& c, SimdPath path) {
    return std::string("simd/") + c.key + "/" + std::string(engine::simd_path_name(path));
}

void print_table(const TableReporter& reporter) {
    std::printf("\nrealtime factor by SIMD path (48 kHz, 256-frame blocks; x: ratio to sse2)\n");
    std::printf("%-50s", "");
    for (const SimdPath p : engine::SIMD_PATHS)
        std::printf("%16s", std::string(engine::simd_path_name(p)).c_str());
    std::printf("\n");
    for (const Case& c : CASES) {
        std::printf("%-50s", c.label);
        const double base = reporter.median(name_of(c, SimdPath::Sse2));
        for (const SimdPath p : engine::SIMD_PATHS) {
            const double f = reporter.median(name_of(c, p));
            char cell[32];
            if (f <= 0.0) {
                std::snprintf(cell, sizeof cell, "%s",
                              engine::cpu_supports(p) ? "-" : "not on this CPU");
            } else if (p == SimdPath::Sse2 || base <= 0.0) {
                std::snprintf(cell, sizeof cell, "%.1f", f);
            } else {
                std::snprintf(cell, sizeof cell, "%.1f (%.2fx)", f, f / base);
            }
            std::printf("%16s", cell);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : CASES) {
        for (const SimdPath p : engine::SIMD_PATHS) {
            if (!engine::cpu_supports(p)) continue;
            benchmark::RegisterBenchmark(name_of(c, p).c_str(), [c, p](benchmark::State& state) {
                auto eng = bench::make_engine(
                    c.patch, c.voices, p, c.effects ? bench::all_effects : bench::EngineSetup{});
                bench::run_engine(state, *eng);
            });
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_table(reporter);
    benchmark::Shutdown();
    return 0;
}
