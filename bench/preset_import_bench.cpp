// Large preset libraries into a real user folder: 100,000 sections of one name (every one a
// clash), of 100,000 names in 100 folders, and 100,000 empty folders; and the parse of a state
// record of 16.7 million empty string pairs. Each import runs once into a fresh folder on the
// temporary file system; the time is the import's whole time, flush included.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "src/src/param_table.hpp"
#include "tessiline-clap/src/params.hpp"
#include "tessiline-clap/src/state.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tessiline/src/library.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int ITEMS = 100000;

std::string library_text(int shape) {
    std::string text = "# tessiline preset library\nlibrary = 1\n";
    for (int i = 0; i < ITEMS; ++i) {
        switch (shape) {
            case 0:
                text += "\n[Pad]\nname = Pad\n";
                break;
            case 1:
                text += "\n[F" + std::to_string(i % 100) + "/Pad " + std::to_string(i) +
                        "]\nname = Pad\n";
                break;
            default:
                text += "\n[Folder " + std::to_string(i) + "/]\n";
                break;
        }
    }
    return text;
}

void import_library(benchmark::State& state) {
    const auto library =
        tessiline::read_preset_library(library_text(static_cast<int>(state.range(0))));
    if (!library) {
        state.SkipWithError(library.error().c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::string pattern = (fs::temp_directory_path() / "pm-import-XXXXXX").string();
        const fs::path dir = ::mkdtemp(pattern.data());
        tessiline::host_native::FilePresetStore store(dir / "Presets");
        state.ResumeTiming();
        const tessiline::ImportReport report =
            tessiline::import_preset_library(store, *library, {});
        state.PauseTiming();
        if (!report.skipped.empty()) state.SkipWithError(report.skipped.front().c_str());
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    state.counters["items"] = ITEMS;
}
BENCHMARK(import_library)
    ->ArgName("shape")  // 0: one name, 1: distinct names in 100 folders, 2: empty folders
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void parse_pair_bomb(benchmark::State& state) {
    const auto table = polymobbet::param_table();
    std::string error;
    const auto ids = tessiline::clap::ParamIdMap::build(table, error);
    std::vector<uint8_t> record =
        tessiline::clap::write_state_blob(table, tessiline::model::default_values(table), 1.0f, {});
    // The record ends in its pair count: fill the rest of the largest record with empty pairs.
    const size_t head = record.size();
    const uint64_t pairs = (tessiline::clap::STATE_SIZE_LIMIT - head) / 4;
    for (int i = 0; i < 4; ++i) record[head - 4 + i] = static_cast<uint8_t>(pairs >> (8 * i));
    record.resize(head + 4 * pairs);
    size_t kept = 0;
    for (auto _ : state) {
        const auto parsed = tessiline::clap::parse_state_blob(record, *ids);
        kept = parsed.state ? parsed.state->pairs.size() : 0;
    }
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(parse_pair_bomb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
