#pragma once
// The 80 built-in presets: eight categories of ten, sorted by category and then by name (the
// stepping order). Constant data; any thread.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tessiline/src/preset_text.hpp"
#include "tessiline/src/presets.hpp"

namespace polymobbet {

inline constexpr size_t FACTORY_PRESET_COUNT = 80;
inline constexpr std::string_view FACTORY_AUTHOR = "Orvane Labs";
// The factory texts were generated from the default sound with this Gain (Trim 0, Limit off).
inline constexpr float FACTORY_GAIN = 0.668f;

struct FactoryRow {
    std::string_view category;
    std::string_view name;
};

// The rows in table order, without their texts: what the factory search tool fills.
extern const std::array<FactoryRow, FACTORY_PRESET_COUNT> FACTORY_ROWS;

// The rows with their embedded texts, in table order.
std::span<const tessiline::FactoryPreset> factory_presets();

// The first row of that name, in any category; else the first whose name differs only in case.
const tessiline::FactoryPreset* find_factory_preset(std::string_view name);

// A row's preset as the generator makes it from a seed: the row's name and category, the
// factory author, the seed's comment and, in id order, the values that differ from the
// defaults. What tools/factory_search writes and the tests check the embedded texts against.
tessiline::Preset make_factory_preset(const FactoryRow& row, uint32_t seed);

}  // namespace polymobbet
