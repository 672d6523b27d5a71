// The preset browser over 10,000 user presets in 100 folders (and the 80 factory presets):
// one keystroke of a search (the rows filtered and the preset list rebuilt from the listing),
// a search that keeps nearly every row, the re-listing from disk that a change elsewhere costs
// once, and the open browser's poll of the folder's change stamp. Reports time per keystroke,
// per re-listing and per poll, and the rows the last search kept.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "src/src/factory_presets.hpp"
#include "src/src/offscreen_editor.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tessiline/src/browser.hpp"

namespace {

namespace fs = std::filesystem;
using polymobbet::OffscreenEditor;
using tessiline::Browser;
using tessiline::core::InputEvent;
using tessiline::core::Key;
using tessiline::core::NamedKey;

constexpr int FOLDERS = 100;
constexpr int PER_FOLDER = 100;

constexpr std::string_view ADJECTIVES[] = {"Warm",  "Bright", "Dusty", "Glassy", "Hollow",
                                           "Lush",  "Muted",  "Rough", "Silky",  "Wide",
                                           "Crisp", "Dark",   "Fuzzy", "Noisy",  "Soft"};
constexpr std::string_view NOUNS[] = {"Pad",   "Lead",    "Bass", "Keys",  "Pluck",
                                      "Brass", "Strings", "Bell", "Choir", "Drone",
                                      "Sweep", "Stab",    "Organ"};

std::string preset_name(int i) {
    return std::string(ADJECTIVES[i % std::size(ADJECTIVES)]) + " " +
           std::string(NOUNS[(i / 7) % std::size(NOUNS)]) + " " + std::to_string(i);
}

std::string folder_name(int f) { return "Folder " + std::to_string(f); }

void fill(tessiline::PresetStore& store) {
    for (int f = 0; f < FOLDERS; ++f)
        for (int p = 0; p < PER_FOLDER; ++p)
            (void)store.save(tessiline::PresetId(folder_name(f), preset_name(f * PER_FOLDER + p)),
                             "name = x\n");
}

// A user preset folder on disk, made on first use and removed at the end.
fs::path disk_base;

fs::path disk_root() {
    if (disk_base.empty()) {
        std::string pattern = (fs::temp_directory_path() / "pm-browser-bench-XXXXXX").string();
        disk_base = fs::path(::mkdtemp(pattern.data()));
        tessiline::host_native::FilePresetStore store(disk_base / "Presets");
        fill(store);
    }
    return disk_base / "Presets";
}

struct Rig {
    OffscreenEditor editor;
    std::unique_ptr<Browser> browser;

    explicit Rig(bool on_disk) {
        std::unique_ptr<tessiline::PresetStore> store;
        if (on_disk) {
            store = std::make_unique<tessiline::host_native::FilePresetStore>(disk_root());
        } else {
            store = std::make_unique<tessiline::MemoryPresetStore>();
            fill(*store);
        }
        editor.state().set_presets(std::move(store), polymobbet::factory_presets());
        editor.state().presets().set_place(tessiline::PresetPlace::user(folder_name(0)));
        std::unique_ptr<tessiline::Overlay> overlay = editor.state().open_browser();
        browser.reset(static_cast<Browser*>(overlay.release()));
    }
    void key(Key k) {
        (void)browser->handle_event({0, InputEvent::KeyInput{k, {}, true}}, editor.state());
    }
};

// "warm pad" typed and taken back, one keystroke per iteration.
void search_keystroke(benchmark::State& state) {
    Rig rig(false);
    const std::u32string typed = U"warm pad";
    size_t step = 0, rows = 0;
    for (auto _ : state) {
        if (step < typed.size())
            rig.key(Key::character(typed[step]));
        else
            rig.key(Key::named(NamedKey::Backspace));
        if (step + 1 == typed.size()) rows = rig.browser->preset_rows().size();
        step = (step + 1) % (2 * typed.size());
    }
    // What the whole search kept.
    state.counters["rows"] = static_cast<double>(rows);
}

// "e" keeps nearly every row, so every label is made.
void search_matching_most(benchmark::State& state) {
    Rig rig(false);
    size_t rows = 0;
    bool typed = false;
    for (auto _ : state) {
        rig.key(typed ? Key::named(NamedKey::Backspace) : Key::character(U'e'));
        if (!typed) rows = rig.browser->preset_rows().size();
        typed = !typed;
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// What a change costs once: the listing read again and both columns rebuilt, from memory and
// from disk.
void relist(benchmark::State& state, bool on_disk) {
    Rig rig(on_disk);
    for (auto _ : state) {
        rig.browser->relist(true);
        rig.browser->rebuild_folders();
        rig.browser->rebuild_presets(rig.editor.state());
    }
    state.counters["rows"] = static_cast<double>(rig.browser->preset_rows().size());
}

void relist_from_memory(benchmark::State& state) { relist(state, false); }
void relist_from_disk(benchmark::State& state) { relist(state, true); }

// The open browser's poll of the folder, twice a second.
void poll_disk_stamp(benchmark::State& state) {
    const tessiline::host_native::FilePresetStore store(disk_root());
    for (auto _ : state) benchmark::DoNotOptimize(store.change_stamp());
}

}  // namespace

BENCHMARK(search_keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(search_matching_most)->Unit(benchmark::kMillisecond);
BENCHMARK(relist_from_memory)->Unit(benchmark::kMillisecond);
BENCHMARK(relist_from_disk)->Unit(benchmark::kMillisecond);
BENCHMARK(poll_disk_stamp)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (!disk_base.empty()) fs::remove_all(disk_base, ec);
    return 0;
}
