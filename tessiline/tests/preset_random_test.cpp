/*
 * Checks the preset randomiser: the five-character seed text and its parser, the generator step,
 * hash and uniform mapping, and the seed draw that avoids repeating the last category. It also
 * covers the two-word name maker and seed_preset with and without a patch generator. Every check
 * starts from a fixed seed or state, so results are exact and repeatable, and no state is shared
 * between tests.
 */
#include "tessiline/src/preset_random.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tessiline {
namespace {

// Each character is one 5-bit digit, and the first holds bits 20 to 24, so five characters cover
// 25 bits. 32 is a one in the second-lowest digit, giving "00010". The digits 7, 8, 25, 20 and 8
// shifted into place read "78SM8".
TEST(PresetRandom, SeedTexts) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "00000"},
        {1, "00001"},
        {32, "00010"},
        {33554431, "ZZZZZ"},
        {(7u << 20) | (8u << 15) | (25u << 10) | (20u << 5) | 8u, "78SM8"},
    };
    for (const auto& [seed, text] : cases) {
        EXPECT_EQ(seed_text(seed), text);
        EXPECT_EQ(parse_seed_text(text), seed);
    }
    EXPECT_EQ(seed_text(0xFFFFFFFFu), "ZZZZZ");  // bits above 24 are ignored
    // These are refused: wrong lengths, lowercase, the letters I, L, O and U, a space and
    // punctuation.
    for (const char* bad :
         {"", "7", "78SM", "78SM88", "78sm8", "78SI8", "LLLLL", "O0000", "U0000", "78 M8", "78-M8"})
        EXPECT_FALSE(parse_seed_text(bad).has_value()) << bad;
}

TEST(PresetRandom, GeneratorSteps) {
    // The published splitmix64's first output from 0.
    EXPECT_EQ(splitmix_hash(0), 0xE220A8397B1DCDAFULL);
    // preset_step advances the state in place and returns a value computed from the new state.
    uint64_t state = 1;
    const uint64_t output = preset_step(state);
    EXPECT_EQ(state, 0x2000001ULL ^ (0x2000001ULL >> 27));  // 1, then 1 << 25, then >> 27
    EXPECT_EQ(output, state * 0x2545F4914F6CDD1DULL);
    // uniform_of keeps only the top 24 bits and divides by 2^24. All ones gives the largest value
    // below 1, and a value whose top 24 bits are zero gives 0.
    EXPECT_EQ(uniform_of(~0ULL), 16777215.0f / 16777216.0f);
    EXPECT_EQ(uniform_of(0x000000FFFFFFFFFFULL), 0.0f);
}

// These are predictors for the draw: one puts every seed in category 3, the other uses the seed's
// low three bits.
uint64_t always_three(uint32_t) { return 3; }
uint64_t low_bits(uint32_t seed) { return seed & 7; }

TEST(PresetRandom, SeedDrawAvoidsTheLastCategoryAtMostOnce) {
    // A predictor that always answers the same: every draw after the first meets the rule, and
    // about half of them redraw once (the seed then differs from the undisturbed draw).
    uint64_t state = 0;
    std::optional<uint64_t> last;
    int redrawn = 0;
    const int presses = 2000;
    for (int i = 0; i < presses; ++i) {
        // probe copies the state, so the draw without a predictor starts from the same place as
        // the real one.
        uint64_t probe = state;
        std::optional<uint64_t> none;
        const uint32_t plain = draw_seed(probe, none, nullptr);
        const uint32_t seed = draw_seed(state, last, always_three);
        EXPECT_EQ(probe, state);  // the state advances the same way either way
        // The first press has no last category, so only later presses can count as redrawn.
        if (i > 0 && seed != plain) ++redrawn;
        EXPECT_EQ(last, 3u);
        EXPECT_LE(seed, SEED_MASK);
    }
    // Half of 2000 presses is 1000, with 200 either way allowed.
    EXPECT_NEAR(redrawn, presses / 2, presses / 10);

    // Without a predictor the last category is never touched.
    std::optional<uint64_t> untouched;
    for (int i = 0; i < 10; ++i) draw_seed(state, untouched, nullptr);
    EXPECT_FALSE(untouched.has_value());

    // Two editors whose first ticks came at different times draw different first seeds.
    uint64_t a = 0, b = 0 ^ 0x4059000000000000ULL;
    std::optional<uint64_t> la, lb;
    // The two draws differ only in their starting state, so equal seeds would mean the start was
    // not used.
    EXPECT_NE(draw_seed(a, la, low_bits), draw_seed(b, lb, low_bits));
}

// Three adjectives by two nouns give six names, and 200 seeds are expected to reach all of them.
TEST(PresetRandom, NamesAreTwoWordsOfTheLists) {
    const std::string_view adjectives[] = {"Acrid", "Zesty", "Lush"};
    const std::string_view nouns[] = {"Apron", "Zipper"};
    std::set<std::string> seen;
    for (uint32_t seed = 0; seed < 200; ++seed) {
        uint64_t state = splitmix_hash(seed);
        const std::string name = random_preset_name(state, adjectives, nouns);
        const size_t space = name.find(' ');
        ASSERT_NE(space, std::string::npos);
        EXPECT_NE(std::find(std::begin(adjectives), std::end(adjectives), name.substr(0, space)),
                  std::end(adjectives));
        EXPECT_NE(std::find(std::begin(nouns), std::end(nouns), name.substr(space + 1)),
                  std::end(nouns));
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 6u);
}

// Fills only the fields the randomiser reads; the rest stay value-initialised.
model::ParamSpec spec(model::ParamKind kind, uint32_t id, float min, float max,
                      std::span<const std::string_view> labels = {}) {
    model::ParamSpec s{};
    s.kind = kind;
    s.labels = labels;
    s.name = "P";
    s.min = min;
    s.max = max;
    s.id = id;
    return s;
}

TEST(PresetRandom, WithoutAGeneratorEveryParameterTakesOneDraw) {
    constexpr std::string_view THREE[] = {"a", "b", "c"};
    const model::ParamSpec table[] = {
        spec(model::ParamKind::Continuous, 1, -2.0f, 2.0f),
        spec(model::ParamKind::Stepped, 2, 0.0f, 2.0f, THREE),
        spec(model::ParamKind::Toggle, 3, 0.0f, 1.0f),
    };
    const float current[] = {0.0f, 0.0f, 0.0f};
    std::set<float> steps;
    // Continuous values stay in [min, max), the stepped row reaches each of its three indices, and
    // toggles give 0 or 1. The same seed always yields the same values.
    for (uint32_t seed = 0; seed < 300; ++seed) {
        const SeedPreset made = seed_preset(seed, table, nullptr, current);
        EXPECT_EQ(made.preset.name, "Random");
        EXPECT_EQ(made.preset.comment, "Random, seed " + seed_text(seed));
        EXPECT_FALSE(made.category.has_value());
        ASSERT_EQ(made.preset.params.size(), 3u);
        const float c = made.preset.params[0].second;
        EXPECT_TRUE(c >= -2.0f && c < 2.0f);
        steps.insert(made.preset.params[1].second);
        EXPECT_TRUE(made.preset.params[2].second == 0.0f || made.preset.params[2].second == 1.0f);
        EXPECT_EQ(made.preset.params, seed_preset(seed, table, nullptr, current).preset.params);
    }
    EXPECT_EQ(steps, (std::set<float>{0.0f, 1.0f, 2.0f}));
}

// This patch generator advances the state once and returns the current values unchanged, with a
// fixed name, category and comment.
RandomPatch fixed_patch(uint64_t& state, std::span<const float> current, std::span<const float>) {
    preset_step(state);
    return RandomPatch{{current.begin(), current.end()}, "Made", "Pad", "Random Pad"};
}

TEST(PresetRandom, WithAGeneratorThePatchNamesThePreset) {
    const model::ParamSpec table[] = {spec(model::ParamKind::Continuous, 7, 0.0f, 1.0f)};
    const float current[] = {0.25f};
    const SeedPreset made = seed_preset(33, table, fixed_patch, current);
    EXPECT_EQ(made.preset.name, "Made");
    // The patch's comment gains ", seed " and the seed text. 33 is 1*32 + 1, so the text is
    // "00011".
    EXPECT_EQ(made.preset.comment, "Random Pad, seed 00011");
    EXPECT_EQ(made.category, "Pad");
    EXPECT_EQ(made.preset.params, (std::vector<std::pair<uint32_t, float>>{{7, 0.25f}}));
    EXPECT_FALSE(made.preset.category || made.preset.author || made.preset.product);
}

}  // namespace
}  // namespace tessiline
