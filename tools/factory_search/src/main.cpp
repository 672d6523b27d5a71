// Finds a seed for every factory row and writes the 80 preset texts.
//
// For each row the search walks a fixed sequence of candidate seeds made from the row's name
// and takes the first one whose patch has the row's category, between 15 and 68 parameter
// lines, a seed no other row uses, and a test chord that is heard and stays finite. Keys /
// Cheery Potato keeps its pinned seed. Each text holds only the values that differ from the
// defaults, generated from the default sound with the factory Gain, Trim 0 and Limit off.
//
// Usage: polymobbet-factory-search [OUT_DIR]   (default: assets/factory)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/src/poly_engine.hpp"
#include "src/src/factory_presets.hpp"
#include "src/src/flavours.hpp"
#include "src/src/param_table.hpp"
#include "tessiline/src/preset_random.hpp"
#include "tessiline/src/preset_text.hpp"

namespace {

using namespace polymobbet;

constexpr size_t MIN_LINES = 15;
constexpr size_t MAX_LINES = 68;
constexpr double RATE = 48000.0;
constexpr float QUIETEST_PEAK_DB = -40.0f;
constexpr float LOUDEST_PEAK_DB = 0.0f;  // full scale: nothing clips before the limiter

struct Pinned {
    std::string_view name;
    std::string_view seed;
};
constexpr Pinned PINNED[] = {{"Cheery Potato", "78SM8"}};

uint64_t name_hash(std::string_view name) {
    uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const char c : name) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ULL;
    return h;
}

uint32_t category_index(std::string_view category) {
    for (uint32_t i = 0; i < CATEGORY_COUNT; ++i)
        if (CATEGORY_NAMES[i] == category) return i;
    return CATEGORY_COUNT;
}

// The peak of a held chord and its release, in dBFS; NaN when any sample is not finite.
float chord_peak_db(const tessiline::Preset& preset, std::string_view category) {
    const std::vector<float> values = tessiline::preset_values(preset, param_table());
    engine::PolyEngine engine(RATE);
    for (uint32_t i = 0; i < values.size(); ++i) engine.set_param(i, values[i]);
    engine.reset();
    const uint8_t root = category == "Bass" ? 36 : 60;
    const uint8_t keys[] = {root, static_cast<uint8_t>(root + 4), static_cast<uint8_t>(root + 7)};
    for (const uint8_t key : keys) engine.handle_event({0, 0, key, 0, 0.8f});
    std::vector<float> left(512), right(512);
    float* channels[] = {left.data(), right.data()};
    float peak = 0.0f;
    const uint32_t blocks = static_cast<uint32_t>(3.0 * RATE / 512);
    for (uint32_t b = 0; b < blocks; ++b) {
        if (b == blocks * 2 / 3)
            for (const uint8_t key : keys) engine.handle_event({1, 0, key, 0, 0.0f});
        engine.render(channels, 2, 512);
        for (size_t k = 0; k < left.size(); ++k) {
            if (!std::isfinite(left[k]) || !std::isfinite(right[k])) return NAN;
            peak = std::max({peak, std::fabs(left[k]), std::fabs(right[k])});
        }
    }
    return peak > 0.0f ? 20.0f * std::log10(peak) : -INFINITY;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path out_dir = argc > 1 ? argv[1] : "assets/factory";
    std::set<uint32_t> used;
    std::printf("%-6s %-20s %-5s %5s %8s\n", "cat", "name", "seed", "lines", "peak dB");
    for (const FactoryRow& row : FACTORY_ROWS) {
        const uint32_t wanted = category_index(row.category);
        std::optional<uint32_t> pinned;
        for (const Pinned& p : PINNED)
            if (p.name == row.name) pinned = tessiline::parse_seed_text(p.seed);
        tessiline::Preset preset;
        uint32_t seed = 0;
        float peak = 0.0f;
        for (uint64_t k = 0;; ++k) {
            seed = pinned
                       ? *pinned
                       : static_cast<uint32_t>(tessiline::splitmix_mix(name_hash(row.name) + k)) &
                             tessiline::SEED_MASK;
            if (!pinned && (random_flavour(seed) != wanted || used.contains(seed))) continue;
            preset = make_factory_preset(row, seed);
            const bool shaped =
                preset.params.size() >= MIN_LINES && preset.params.size() <= MAX_LINES;
            peak = chord_peak_db(preset, row.category);
            if (pinned || (shaped && std::isfinite(peak) && peak > QUIETEST_PEAK_DB &&
                           peak < LOUDEST_PEAK_DB))
                break;
        }
        used.insert(seed);
        const std::string text = tessiline::write_preset_text(preset, param_table());
        const std::filesystem::path file =
            out_dir / std::string(row.category) / (std::string(row.name) + ".preset");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        std::printf("%-6s %-20s %-5s %5zu %8.1f\n", std::string(row.category).c_str(),
                    std::string(row.name).c_str(), tessiline::seed_text(seed).c_str(),
                    preset.params.size(), peak);
    }
    return 0;
}
