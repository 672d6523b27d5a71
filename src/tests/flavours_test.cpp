/*
 * Tests the random patch generator. From a seed it picks a category (its flavour) and draws
 * parameter values under that category's rules, keeping only a few values from the current sound.
 * One test reproduces a worked example bit for bit, both as preset text and through the
 * generator's own name. One checks the word lists behind the names, and one runs 6000 seeds and
 * checks every rule on every patch. The last checks which destinations and sources free modulation
 * routes may choose from.
 */
#include "src/src/flavours.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "curves/src/mod_routes.hpp"
#include "curves/src/param_index.hpp"
#include "src/src/factory_presets.hpp"
#include "src/src/param_table.hpp"
#include "src/src/word_lists.hpp"
#include "tessiline/src/preset_random.hpp"
#include "tessiline/src/preset_text.hpp"

namespace polymobbet {
namespace {

using tessiline::model::ParamKind;

// Linear search of the parameter table. An unknown name records a non-fatal failure and returns 0,
// so the test goes on reading parameter 0.
uint32_t index_of(std::string_view name) {
    for (uint32_t i = 0; i < PARAM_TABLE.size(); ++i)
        if (PARAM_TABLE[i].name == name) return i;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// A fresh vector each call, so a test may change its copy freely.
std::vector<float> defaults() { return tessiline::model::default_values(param_table()); }

// The worked example: seed 78SM8 from a sound with Gain 0.668, Trim 0 and Limit off.
TEST(Flavours, WorkedExampleReproducesBitForBit) {
    // The dereference is unchecked, so this literal must parse.
    const uint32_t seed = *tessiline::parse_seed_text("78SM8");
    EXPECT_EQ(random_flavour(seed), 1u);  // Keys
    // The category and name are given here, and the seed supplies every drawn value.
    const tessiline::Preset preset = make_factory_preset({"Keys", "Cheery Potato"}, seed);
    // Only parameters that differ from their defaults appear, each id once and ascending, each
    // with its display name after the "#".
    const char* expected =
        "# tessiline preset\n"
        "format = 1\n"
        "name = Cheery Potato\n"
        "category = Keys\n"
        "author = Orvane Labs\n"
        "comment = Random Keys, seed 78SM8\n"
        "p1 = 3  # Scale: 4'\n"
        "p2 = 0  # Wave: Triangle\n"
        "p4 = 0.13926646  # Balance\n"
        "p5 = 0.16666667  # VCO 2\n"
        "p8 = 2  # Tuning: Equal\n"
        "p10 = 4.2889624  # Low Pass\n"
        "p12 = 0.022688292  # Reso\n"
        "p13 = 0.2087616  # Env\n"
        "p14 = 0.06606144  # Attack\n"
        "p15 = 0.2  # Decay\n"
        "p29 = 0.668  # Gain\n"
        "p44 = 1  # Mod 2 On: On\n"
        "p45 = 2  # Mod 2 Source: Velocity\n"
        "p46 = 5  # Mod 2 Dest: Cutoff\n"
        "p50 = 0.48603374  # Mod 2 Depth\n";
    EXPECT_EQ(tessiline::write_preset_text(preset, param_table()), expected);

    // And by name: the generator's own name for the seed.
    std::vector<float> current = defaults();
    current[index_of("Gain")] = 0.668f;
    // The generator advances state through the reference, so the name drawn here depends on
    // starting from this exact hash.
    uint64_t state = tessiline::splitmix_hash(seed);
    const tessiline::RandomPatch patch = generate_random_patch(state, current, defaults());
    EXPECT_EQ(patch.name, "Cheery Potato");
    EXPECT_EQ(patch.category, "Keys");
    // The patch's comment has no seed; in the preset text above it reads "Random Keys, seed
    // 78SM8".
    EXPECT_EQ(patch.comment, "Random Keys");
}

// Every word has 3 to 9 letters, a capital first and lower case after, and each list is strictly
// ascending by bytes.
TEST(Flavours, WordLists) {
    for (const auto& list : {std::span<const std::string_view>(ADJECTIVES),
                             std::span<const std::string_view>(NOUNS)}) {
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string_view w = list[i];
            EXPECT_TRUE(w.size() >= 3 && w.size() <= 9) << w;
            EXPECT_TRUE(w[0] >= 'A' && w[0] <= 'Z') << w;
            for (const char c : w.substr(1)) EXPECT_TRUE(c >= 'a' && c <= 'z') << w;
            if (i > 0) {  // ascending bytes, so no repeats
                EXPECT_LT(list[i - 1], w);
            }
        }
    }
    EXPECT_EQ(ADJECTIVES.front(), "Absent");
    EXPECT_EQ(ADJECTIVES.back(), "Zesty");
    // The worked example's words are pinned at fixed positions, so inserting a word before either
    // of them fails here as well as there.
    EXPECT_EQ(ADJECTIVES[103], "Cheery");
    EXPECT_EQ(NOUNS.front(), "Apron");
    EXPECT_EQ(NOUNS.back(), "Zipper");
    EXPECT_EQ(NOUNS[124], "Potato");
}

// A closed interval: a value must satisfy lo <= v <= hi, and a range like {1, 1} pins a switch on.
struct Range {
    float lo, hi;
};

// What each category's rules allow beyond the common ones (before the fix-ups, which only
// ever raise Decay and lower High Pass).
const std::map<std::string, std::map<std::string, Range>>& category_ranges() {
    // Keyed by category, then by parameter name. Each category's map is checked in full against
    // every patch of that category.
    static const std::map<std::string, std::map<std::string, Range>> ranges = {
        {"Bass",
         {{"Scale", {0, 1}},
          {"Balance", {0, 0.3f}},
          {"Low Pass", {2, 5}},
          {"Reso", {0.05f, 0.45f}},
          {"Attack", {0, 0.1f}},
          {"Mode", {1, 1}}}},
        {"Keys",
         {{"Scale", {2, 3}},
          {"Balance", {0, 0.5f}},
          {"Low Pass", {4, 8}},
          {"Attack", {0, 0.15f}},
          {"Mode", {0, 0}}}},
        {"Poly",
         {{"Scale", {1, 2}},
          {"Low Pass", {5, 9}},
          {"Sustain", {1, 1}},
          {"Fine", {-0.2f, 0.2f}},
          {"Mode", {0, 0}}}},
        {"Brass",
         {{"Scale", {1, 2}}, {"Attack", {0.5f, 0.68f}}, {"Sustain", {1, 1}}, {"Mode", {0, 0}}}},
        {"Pad",
         {{"Sustain", {1, 1}},
          {"Long", {1, 1}},
          {"Attack", {0.35f, 0.8f}},
          {"High Pass", {0, 2.9068906f}},
          {"Mode", {0, 0}}}},
        {"Lead", {{"Scale", {1, 3}}, {"Sustain", {1, 1}}, {"Low Pass", {5, 9}}}},
        {"Pluck",
         {{"Sustain", {0, 0}}, {"Attack", {0, 0.05f}}, {"Decay", {0.2f, 0.45f}}, {"Mode", {1, 1}}}},
        {"FX", {{"Mode", {1, 1}}}},
    };
    // Built once, on first call, as a function-local static.
    return ranges;
}

// Parameters only FX names: every other category keeps their defaults.
const char* const FX_ONLY[] = {"Bender", "Cutoff Vibrato"};

// 6000 seeds, each multiplied by 5591 and masked to the seed range, so they spread over that range
// instead of crowding near 0.
TEST(Flavours, EveryGeneratedPatchKeepsTheRules) {
    const auto table = param_table();
    const std::vector<float> base = defaults();
    // A current sound far from the defaults: only Gain, Trim and Limit may come through.
    std::vector<float> current = base;
    // Every parameter starts at its maximum, so any value copied from the current sound other than
    // Gain, Trim and Limit would show.
    for (uint32_t i = 0; i < current.size(); ++i) current[i] = table[i].max;
    current[index_of("Gain")] = 0.5f;
    current[index_of("Trim")] = -3.0f;
    current[index_of("Limit")] = 1.0f;

    // Modulation slots are SLOT_FIELD_COUNT consecutive parameters each, starting at Mod 1 On.
    const uint32_t first_slot = index_of("Mod 1 On");
    std::map<std::string, int> per_category;
    std::set<std::string> names;
    for (uint32_t seed = 0; seed < 6000; ++seed) {
        // The category check below repeats this expression, so both use the same seed.
        uint64_t state = tessiline::splitmix_hash(seed * 5591u & tessiline::SEED_MASK);
        // The starting state is kept so the same draw can be replayed below.
        const uint64_t start = state;
        const tessiline::RandomPatch patch = generate_random_patch(state, current, base);
        SCOPED_TRACE(seed);
        const std::string category = *patch.category;
        ++per_category[category];
        names.insert(patch.name);
        ASSERT_EQ(category, CATEGORY_NAMES[random_flavour(seed * 5591u & tessiline::SEED_MASK)]);
        EXPECT_EQ(patch.comment, "Random " + category);
        ASSERT_EQ(patch.values.size(), table.size());

        uint64_t again = start;
        // The same starting state must give the same values: generation depends on nothing but its
        // inputs.
        EXPECT_EQ(generate_random_patch(again, current, base).values, patch.values);

        const auto v = [&](std::string_view name) { return patch.values[index_of(name)]; };
        for (uint32_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(table[i].clamp(patch.values[i]), patch.values[i]) << table[i].name;
        EXPECT_EQ(v("Gain"), 0.5f);
        EXPECT_EQ(v("Trim"), -3.0f);
        EXPECT_EQ(v("Limit"), 1.0f);
        EXPECT_EQ(v("Stop"), 1.0f);
        EXPECT_LE(v("High Pass"), 7.643856f);
        // Low Pass never sits below High Pass.
        EXPECT_GE(v("Low Pass"), v("High Pass"));
        // A sound that does not sustain gets a Decay of at least 0.2.
        if (v("Sustain") < 0.5f) {
            EXPECT_GE(v("Decay"), 0.2f);
        }
        EXPECT_LE(v("Chorus Hiss"), 0.09f);
        // At most two of the three effects are on at once.
        EXPECT_LE(v("Chorus On") + v("Delay On") + v("Reverb On"), 2.0f);
        // With Width 0, Detune and Spread stay at their defaults; with Width at most 1, Dist does
        // too.
        if (v("Width") == 0) {
            EXPECT_EQ(v("Detune"), base[index_of("Detune")]);
            EXPECT_EQ(v("Spread"), base[index_of("Spread")]);
        }
        if (v("Width") <= 1) {
            EXPECT_EQ(v("Dist"), base[index_of("Dist")]);
        }
        for (const char* name : {"Effect", "Phase", "Fix", "Reverb Low Cut"})
            EXPECT_EQ(v(name), base[index_of(name)]) << name;
        if (category != "FX") {
            for (const char* name : FX_ONLY) EXPECT_EQ(v(name), base[index_of(name)]) << name;
        }

        // The ratio: musical ones are Just or Equal, free ones keep 25 cents from every just one.
        const double ratio = 1.0 + 3.0 * static_cast<double>(v("VCO 2"));
        if (v("Tuning") == 0.0f) {
            // The 1e-3 cent tolerance absorbs rounding in the float value.
            EXPECT_GE(std::abs(1200.0 * std::log2(ratio)), 25.0 - 1e-3);
            for (const double r : {16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3, 45.0 / 32, 1.5,
                                   8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8})
                for (const double octave : {1.0, 2.0})
                    EXPECT_GE(std::abs(1200.0 * std::log2(ratio / (r * octave))), 25.0 - 1e-3);
        }

        // Slot 1 keeps its default route; the others route only where they may.
        for (uint32_t f = 0; f < curves::SLOT_FIELD_COUNT; ++f)
            EXPECT_EQ(patch.values[first_slot + f], base[first_slot + f]);
        // Slot fields as used here: s[0] on, s[1] source, s[2] destination, s[3] and s[5] curves,
        // s[4] a second source plus one (0 for none), and s[6] depth. Slots switched off are
        // skipped.
        for (uint32_t slot = 1; slot < curves::SLOT_COUNT; ++slot) {
            const float* s = &patch.values[first_slot + curves::SLOT_FIELD_COUNT * slot];
            if (s[0] < 0.5f) continue;
            const uint32_t dest = static_cast<uint32_t>(s[2]);
            EXPECT_NE(dest, curves::DEST_AMP);
            EXPECT_TRUE(curves::mod_route_allowed(dest, static_cast<uint32_t>(s[1])));
            if (s[4] > 0.0f) {
                EXPECT_TRUE(curves::mod_route_allowed(dest, static_cast<uint32_t>(s[4]) - 1));
            }
            EXPECT_LT(s[3], 9.0f);  // never a Unipolar curve
            EXPECT_LT(s[5], 9.0f);
            EXPECT_NE(s[6], 0.0f);
            // The category routes switch the vibrato on for it (FX's free routes do not).
            if (dest == curves::DEST_VIBRATO_DEPTH && category != "FX") {
                EXPECT_TRUE(v("Vibrato") == 1.0f || v("Delay Vibrato") == 1.0f);
            }
        }

        // at() throws for a category missing from the map, which would fail the test.
        for (const auto& [name, range] : category_ranges().at(category)) {
            EXPECT_GE(v(name), range.lo) << category << " " << name;
            EXPECT_LE(v(name), range.hi) << category << " " << name;
        }
    }
    // Every category is drawn, and each gets more than 500 of the 6000 seeds, against an even
    // share of 750.
    EXPECT_EQ(per_category.size(), CATEGORY_COUNT);
    for (const auto& [category, count] : per_category) EXPECT_GT(count, 500) << category;
    // More than 5000 distinct names from 6000 seeds.
    EXPECT_GT(names.size(), 5000u);
}

// Free routes may target every destination but amp, numbered 0 to 16. Cutoff accepts 16 sources,
// while vibrato speed and repeat rate accept only the four global ones.
TEST(Flavours, FreeRouteChoices) {
    const auto dests = non_amp_destinations();
    EXPECT_EQ(std::count(dests.begin(), dests.end(), curves::DEST_AMP), 0);
    EXPECT_EQ(dests.front(), 0u);
    EXPECT_EQ(dests.back(), 16u);
    EXPECT_EQ(eligible_mod_sources(curves::DEST_CUTOFF).size(), 16u);
    const std::vector<uint32_t> global = {curves::SRC_LFO, curves::SRC_MOD_WHEEL,
                                          curves::SRC_PITCH_BEND, curves::SRC_CONSTANT};
    EXPECT_EQ(eligible_mod_sources(curves::DEST_VIBRATO_SPEED), global);
    EXPECT_EQ(eligible_mod_sources(curves::DEST_REPEAT_RATE), global);
}

}  // namespace
}  // namespace polymobbet
