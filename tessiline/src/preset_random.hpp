#pragma once
// Random presets: the generator all preset draws use (xorshift64* seeded through splitmix64),
// seeds and their five-character texts, random names, the seed draw of the random action and
// the preset a seed makes. Deterministic; main thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessiline-model/src/param.hpp"
#include "tessiline/src/preset_text.hpp"

namespace tessiline {

inline constexpr std::string_view SEED_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr uint32_t SEED_MASK = (1u << 25) - 1;
inline constexpr size_t SEED_TEXT_LENGTH = 5;

// One xorshift64* step: the state becomes x, the output is x times the multiplier.
uint64_t preset_step(uint64_t& state);
// The top 24 bits of one step's output, times 2^-24: in [0, 1).
float preset_uniform(uint64_t& state);
float uniform_of(uint64_t output);
// One step's output modulo n.
uint64_t preset_pick(uint64_t& state, uint64_t n);
// One step's uniform number is below p.
bool preset_chance(uint64_t& state, float p);

// The first output of splitmix64 started at the seed; 0 becomes 1.
uint64_t splitmix_hash(uint32_t seed);
// The same mixing over a full 64-bit state.
uint64_t splitmix_mix(uint64_t state);

// Five characters of SEED_ALPHABET, the most significant five bits first.
std::string seed_text(uint32_t seed);
// The seed of a text of exactly five characters of SEED_ALPHABET (upper case), else none.
std::optional<uint32_t> parse_seed_text(std::string_view text);

// "{adjective} {noun}": two steps, the first picks the adjective, the second the noun.
std::string random_preset_name(uint64_t& state, std::span<const std::string_view> adjectives,
                               std::span<const std::string_view> nouns);

// What a patch generator makes: one value per parameter (table order), a name, and optionally
// the category and the comment.
struct RandomPatch {
    std::vector<float> values;
    std::string name;
    std::optional<std::string> category;
    std::optional<std::string> comment;
};

// The product's patch generator: (generator state, current values, default values).
using RandomPatchHook = RandomPatch (*)(uint64_t& state, std::span<const float> current,
                                        std::span<const float> defaults);
// The product's seed-to-category predictor.
using CategoryPredictor = uint64_t (*)(uint32_t seed);

// The random action's seed: advances the random state and, with a predictor, avoids (once, by
// chance 0.5) the category of the last random preset and records the new one.
uint32_t draw_seed(uint64_t& random_state, std::optional<uint64_t>& last_category,
                   CategoryPredictor predictor);

// One value per parameter from one step each: without a patch generator, this is the patch.
std::vector<float> random_parameter_values(uint64_t& state,
                                           std::span<const model::ParamSpec> table);

struct SeedPreset {
    Preset preset;                        // one pair per parameter, the seed's comment
    std::optional<std::string> category;  // the patch's category (none without a generator)
};

// The preset a seed makes from the current values: the generator's patch and name with the
// comment "{}, seed {}", or without a generator random values named "Random".
SeedPreset seed_preset(uint32_t seed, std::span<const model::ParamSpec> table,
                       RandomPatchHook generator, std::span<const float> current);

}  // namespace tessiline
