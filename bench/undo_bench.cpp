// One undo or redo of the editor whose current preset and undo steps are user presets, over a
// user preset folder on disk that nobody changes: 100, 2,000 and 10,000 presets, spread over
// the root and ten folders, their times long past. Reports the time per step.
//
// `undo_bench --steps=N --presets=M` makes the folder, takes N steps and stops: run it under
// `strace -f -c -e trace=getdents64`, with N = 0 for what the rest costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/src/factory_presets.hpp"
#include "src/src/offscreen_editor.hpp"
#include "tessiline-host-native/src/preset_io.hpp"

namespace {

namespace fs = std::filesystem;
using polymobbet::OffscreenEditor;

constexpr int FOLDERS = 10;
// The presets loaded one after another: the undo steps and the current preset.
constexpr int LOADS = 4;

std::string folder_name(int f) { return "Folder " + std::to_string(f); }

// Preset i lies in the root or in one of the folders, in turn.
std::optional<std::string> folder_of(int i) {
    const int f = i % (FOLDERS + 1);
    if (f == FOLDERS) return std::nullopt;
    return folder_name(f);
}

std::string preset_name(int i) { return "Preset " + std::to_string(i); }

// A user preset folder of `presets` factory sounds, made once per size and removed at the end.
std::map<int, fs::path> bases;

fs::path user_folder(int presets) {
    if (const auto found = bases.find(presets); found != bases.end()) return found->second;
    std::string pattern = (fs::temp_directory_path() / "pm-undo-bench-XXXXXX").string();
    const fs::path base(::mkdtemp(pattern.data()));
    bases[presets] = base;
    const fs::path root = base / "Presets";
    fs::create_directories(root);
    for (int f = 0; f < FOLDERS; ++f) fs::create_directory(root / folder_name(f));
    const auto factory = polymobbet::factory_presets();
    for (int i = 0; i < presets; ++i) {
        const std::optional<std::string> folder = folder_of(i);
        const fs::path dir = folder ? root / *folder : root;
        std::ofstream(dir / (preset_name(i) + ".preset"), std::ios::binary)
            << factory[static_cast<size_t>(i) % factory.size()].text;
    }
    // Changed long ago, as a folder nobody has touched for a while.
    timespec day_ago{};
    ::clock_gettime(CLOCK_REALTIME, &day_ago);
    day_ago.tv_sec -= 86400;
    const timespec times[2] = {{0, UTIME_OMIT}, day_ago};
    ::utimensat(AT_FDCWD, root.c_str(), times, 0);
    for (int f = 0; f < FOLDERS; ++f)
        ::utimensat(AT_FDCWD, (root / folder_name(f)).c_str(), times, 0);
    return base;
}

// An editor over the folder with LOADS user presets loaded, at the newest.
struct Rig {
    OffscreenEditor editor;

    explicit Rig(int presets) {
        tessiline::EditorState& state = editor.state();
        state.set_presets(std::make_unique<tessiline::host_native::FilePresetStore>(
                              user_folder(presets) / "Presets"),
                          polymobbet::factory_presets());
        for (int i = 0; i < LOADS; ++i) {
            const tessiline::PresetEntry entry{tessiline::PresetPlace::user(folder_of(i)),
                                               preset_name(i)};
            if (auto failed = state.load_preset_entry(entry))
                std::fprintf(stderr, "undo_bench: %s\n", failed->c_str());
        }
    }
    // Undo and redo by turns, so the history stays where it is.
    bool step(bool redo) { return redo ? editor.state().redo() : editor.state().undo(); }
};

void undo_redo_step(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    bool redo = false;
    for (auto _ : state) {
        if (!rig.step(redo)) state.SkipWithError("no step to undo or redo");
        redo = !redo;
    }
    state.counters["presets"] = static_cast<double>(state.range(0));
}

void remove_folders() {
    std::error_code ec;
    for (const auto& [presets, base] : bases) fs::remove_all(base, ec);
}

// The value of `--name=` among the arguments, if given.
std::optional<int> option(int argc, char** argv, std::string_view name) {
    const std::string prefix = "--" + std::string(name) + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return std::atoi(argv[i] + prefix.size());
    return std::nullopt;
}

}  // namespace

BENCHMARK(undo_redo_step)->Arg(100)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (const std::optional<int> steps = option(argc, argv, "steps")) {
        Rig rig(option(argc, argv, "presets").value_or(2000));
        for (int i = 0; i < *steps; ++i)
            if (!rig.step(i % 2 == 1)) return 1;
        remove_folders();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_folders();
    return 0;
}
