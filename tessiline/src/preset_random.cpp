/*
 * Builds deterministic random presets. A xorshift64* step drives every draw, and a splitmix
 * finaliser turns a seed or a running state into a well-spread starting state. A seed is written
 * as SEED_TEXT_LENGTH characters of 5 bits each, and it fixes the starting state of the preset
 * built from it, whether through the generator hook or by drawing each parameter in table order.
 */
#include "tessiline/src/preset_random.hpp"

#include "tessiline/src/text_lines.hpp"

namespace tessiline {
namespace {

constexpr uint64_t XORSHIFT_MULTIPLIER = 0x2545F4914F6CDD1DULL;
constexpr float UNIFORM_SCALE = 1.0f / 16777216.0f;  // 2^-24

}  // namespace

uint64_t preset_step(uint64_t& state) {
    uint64_t x = state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state = x;
    // The three shifts move the state; the multiply only scrambles the output.
    return x * XORSHIFT_MULTIPLIER;
}

// The top 24 bits, scaled by 2^-24, give a float in [0, 1) that floats hold exactly; the largest
// is 1 − 2^-24.
float uniform_of(uint64_t output) { return static_cast<float>(output >> 40) * UNIFORM_SCALE; }

float preset_uniform(uint64_t& state) { return uniform_of(preset_step(state)); }

// n must be at least 1.
uint64_t preset_pick(uint64_t& state, uint64_t n) { return preset_step(state) % n; }

// A p of 0 or less is never met; a p of 1 or more always is.
bool preset_chance(uint64_t& state, float p) { return preset_uniform(state) < p; }

uint64_t splitmix_mix(uint64_t state) {
    uint64_t z = state + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // Zero is mapped to 1 because a xorshift state of 0 stays 0 at every step.
    return z == 0 ? 1 : z;
}

uint64_t splitmix_hash(uint32_t seed) { return splitmix_mix(seed); }

std::string seed_text(uint32_t seed) {
    std::string text(SEED_TEXT_LENGTH, '0');
    for (size_t k = 0; k < SEED_TEXT_LENGTH; ++k)
        text[k] = SEED_ALPHABET[(seed >> (20 - 5 * k)) & 31];
    return text;
}

std::optional<uint32_t> parse_seed_text(std::string_view text) {
    if (text.size() != SEED_TEXT_LENGTH) return std::nullopt;
    uint32_t seed = 0;
    for (const char c : text) {
        const size_t digit = SEED_ALPHABET.find(c);
        if (digit == std::string_view::npos) return std::nullopt;
        // Each character shifts in 5 bits, the highest group first, as seed_text writes them.
        seed = (seed << 5) | static_cast<uint32_t>(digit);
    }
    return seed;
}

std::string random_preset_name(uint64_t& state, std::span<const std::string_view> adjectives,
                               std::span<const std::string_view> nouns) {
    // The adjective is drawn before the noun, so a given state always gives the same name.
    const std::string_view adjective = adjectives[preset_pick(state, adjectives.size())];
    const std::string_view noun = nouns[preset_pick(state, nouns.size())];
    return concat(adjective, " ", noun);
}

uint32_t draw_seed(uint64_t& random_state, std::optional<uint64_t>& last_category,
                   CategoryPredictor predictor) {
    // random_state takes its next step from x, the mixed value; the seed is drawn from y, a
    // separate copy of that value.
    uint64_t x = splitmix_mix(random_state);
    random_state = preset_step(x);
    uint64_t y = x;
    uint32_t seed = static_cast<uint32_t>(preset_step(y)) & SEED_MASK;
    if (!predictor) return seed;
    // A seed in the same category as the last one is redrawn with chance 0.5. The redraw is not
    // checked again, and last_category takes the final seed's category.
    if (last_category && *last_category == predictor(seed)) {
        uint64_t w = y;
        if (preset_uniform(w) < 0.5f) seed = static_cast<uint32_t>(preset_step(w)) & SEED_MASK;
    }
    last_category = predictor(seed);
    return seed;
}

std::vector<float> random_parameter_values(uint64_t& state,
                                           std::span<const model::ParamSpec> table) {
    std::vector<float> values;
    values.reserve(table.size());
    for (const model::ParamSpec& spec : table) {
        // Every parameter takes one step whatever its kind, so each value depends on its place in
        // the table.
        const uint64_t output = preset_step(state);
        // A stepped parameter with n labels takes min plus output mod n: with 3 labels and min 0,
        // that is one of 0, 1 or 2. An n of 0 falls back to the continuous draw.
        const uint32_t n = spec.kind == model::ParamKind::Continuous ? 0 : spec.label_count();
        if (n == 0) {
            values.push_back(spec.from_normalized(uniform_of(output)));
        } else {
            values.push_back(spec.clamp(spec.min + static_cast<float>(output % n)));
        }
    }
    return values;
}

SeedPreset seed_preset(uint32_t seed, std::span<const model::ParamSpec> table,
                       RandomPatchHook generator, std::span<const float> current) {
    // The state depends on the seed alone, so both branches start from the same state for a given
    // seed.
    uint64_t state = splitmix_hash(seed);
    if (!generator) {
        SeedPreset out{Preset::from_model("Random", table, random_parameter_values(state, table)),
                       std::nullopt};
        out.preset.comment = concat("Random, seed ", seed_text(seed));
        return out;
    }
    RandomPatch patch = generator(state, current, model::default_values(table));
    SeedPreset out{Preset::from_model(std::move(patch.name), table, patch.values),
                   std::move(patch.category)};
    out.preset.comment =
        concat(patch.comment ? *patch.comment : "Random", ", seed ", seed_text(seed));
    return out;
}

}  // namespace tessiline
