#pragma once
// The product's random patch generator: a sound of one of eight categories from a generator
// state. The same state always gives the same patch, except that Gain, Trim and Limit keep the
// current sound's values. Main thread; no state of its own.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tessiline/src/preset_random.hpp"

namespace polymobbet {

enum class PatchCategory : uint8_t { Bass, Keys, Poly, Brass, Pad, Lead, Pluck, FX };
inline constexpr size_t CATEGORY_COUNT = 8;
inline constexpr std::array<std::string_view, CATEGORY_COUNT> CATEGORY_NAMES = {
    "Bass", "Keys", "Poly", "Brass", "Pad", "Lead", "Pluck", "FX"};

// The category the generator gives the patch of this seed (the seed's category predictor).
uint64_t random_flavour(uint32_t seed);

// The editor's patch generator hook; forwards to generate_random_patch.
tessiline::RandomPatch random_patch_hook(uint64_t& state, std::span<const float> current,
                                         std::span<const float> defaults);
tessiline::RandomPatch generate_random_patch(uint64_t& state, std::span<const float> current,
                                             std::span<const float> defaults);
// One value per parameter for one category, fixed up.
std::vector<float> generate_category_patch(PatchCategory category, uint64_t& state,
                                           std::span<const float> current,
                                           std::span<const float> defaults);

// Destinations and sources the free routes may use (the modulation matrix's numbering).
std::vector<uint32_t> eligible_mod_sources(uint32_t destination);
std::array<uint32_t, 16> non_amp_destinations();

}  // namespace polymobbet
