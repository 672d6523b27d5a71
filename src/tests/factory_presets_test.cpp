/*
 * Checks the factory preset table and what each row holds. The first test checks the table's shape
 * and name lookup: rows come in blocks of ten per category, ordered as in `categories`, with names
 * ascending inside each block, and lookup ignores case but nothing else. The second test parses
 * each row's text and writes it back. It regenerates the row from the seed named in its comment,
 * so the stored text, the writer and the random generator must all agree. It also checks that each
 * row lists its parameters by ascending id, each one different from its default.
 */
#include "src/src/factory_presets.hpp"

#include <gtest/gtest.h>

#include "src/src/flavours.hpp"
#include "src/src/param_table.hpp"
#include "src/src/plugin_definition.hpp"
#include "tessiline/src/preset_random.hpp"
#include "tessiline/src/preset_text.hpp"

namespace polymobbet {
namespace {

TEST(FactoryPresets, TableShape) {
    const auto table = factory_presets();
    ASSERT_EQ(table.size(), FACTORY_PRESET_COUNT);
    const std::string_view categories[] = {"Bass", "Brass", "FX",    "Keys",
                                           "Lead", "Pad",   "Pluck", "Poly"};
    for (size_t r = 0; r < table.size(); ++r) {
        // r / 10 picks the block, so rows 0 to 9 must be Bass, rows 10 to 19 Brass, and so on, ten
        // rows for each category in turn.
        EXPECT_EQ(table[r].category, categories[r / 10]) << r;
        // The first row of a block starts a new category, so the name ordering is only compared
        // from its second row on.
        if (r % 10 != 0) {
            EXPECT_LT(table[r - 1].name, table[r].name) << r;
        }
    }
    // The lookup must return the address of the row itself, compared here with the table's last
    // element: the last Poly name.
    EXPECT_EQ(find_factory_preset("Wan Cardigan"), &table.back());
    EXPECT_EQ(find_factory_preset("Cheery Potato")->category, "Keys");
    // Any case finds a name, as the preset lists compare names; nothing else does.
    for (const char* name : {"cheery potato", "CHEERY POTATO", "wAN cARDIGAN"})
        EXPECT_NE(find_factory_preset(name), nullptr) << name;
    EXPECT_EQ(find_factory_preset("cheery potato")->name, "Cheery Potato");
    // A trailing space, a missing space and the empty string all miss, so only letter case is
    // folded.
    for (const char* name : {"Cheery Potato ", "CheeryPotato", ""})
        EXPECT_EQ(find_factory_preset(name), nullptr) << name;
}

// Every text reads as its row, is what the writer makes of its own values, and is what the
// generator makes of the seed its comment names.
TEST(FactoryPresets, EveryTextIsTheGeneratorsAndTheWritersOwn) {
    const auto params = param_table();
    const std::vector<float> defaults = tessiline::model::default_values(params);
    for (const tessiline::FactoryPreset& row : factory_presets()) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.text.empty());
        // Exactly one newline ends each text, never a blank line.
        EXPECT_TRUE(row.text.ends_with("\n") && !row.text.ends_with("\n\n"));
        const auto preset = tessiline::read_preset_text(row.text);
        ASSERT_TRUE(preset.ok()) << preset.error();
        EXPECT_EQ(preset->name, row.name);
        EXPECT_EQ(preset->category, row.category);
        EXPECT_EQ(preset->author, FACTORY_AUTHOR);
        // Factory texts carry no product or version line, and the compatibility check must accept
        // that absence.
        EXPECT_FALSE(preset->product || preset->version);
        EXPECT_TRUE(tessiline::check_preset_compat(preset->product, preset->version, PRODUCT_NAME,
                                                   PLUGIN_VERSION)
                        .ok());
        // Writing the parsed preset must give back the stored text byte for byte, so the stored
        // texts are in the writer's own format.
        EXPECT_EQ(tessiline::write_preset_text(*preset, params), row.text);

        // Comments read "Random <category>, seed <seed text>", as in the worked example's "Random
        // Keys, seed 78SM8"; the rest after the prefix is the seed.
        const std::string prefix = "Random " + std::string(row.category) + ", seed ";
        ASSERT_TRUE(preset->comment && preset->comment->starts_with(prefix)) << *preset->comment;
        const auto seed = tessiline::parse_seed_text(preset->comment->substr(prefix.size()));
        ASSERT_TRUE(seed.has_value());
        // The seed must itself draw the row's category, so a row cannot claim a category its seed
        // would not give.
        EXPECT_EQ(CATEGORY_NAMES[random_flavour(*seed)], row.category);
        EXPECT_EQ(make_factory_preset({row.category, row.name}, *seed), *preset);

        // A row lists from 15 to 68 parameters.
        EXPECT_GE(preset->params.size(), 15u);
        EXPECT_LE(preset->params.size(), 68u);
        for (size_t k = 0; k < preset->params.size(); ++k) {
            const auto [id, value] = preset->params[k];
            if (k > 0) {
                EXPECT_LT(preset->params[k - 1].first, id);
            }
            ASSERT_TRUE(id >= 1 && id <= params.size());
            // Ids start at 1, hence id - 1. A value equal to its default must not be listed at
            // all.
            EXPECT_NE(value, defaults[id - 1]) << id;
        }
    }
}

}  // namespace
}  // namespace polymobbet
