// The editor's preset actions over the product's 80 factory presets, its patch generator and a
// user preset folder on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "curves/src/param_index.hpp"
#include "src/src/factory_presets.hpp"
#include "src/src/flavours.hpp"
#include "src/src/offscreen_editor.hpp"
#include "src/src/param_table.hpp"
#include "src/src/plugin_definition.hpp"
#include "tessiline-base/tests/scratch_dir.hpp"
#include "tessiline-bridge/src/native.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/preset_random.hpp"
#include "tessiline/src/preset_text.hpp"

namespace polymobbet::testing {
namespace {

using tessiline::EditorState;
using tessiline::PresetPlace;

// An editor state without controls over the product's table, with the factory presets and a
// user folder in a fresh temporary directory.
struct ProductPresets : ::testing::Test {
    // root / "Presets" is the user folder given to the store; tests write and delete files there
    // directly.
    tessiline::testing::ScratchDir root{"preset-actions"};
    std::unique_ptr<EditorState> state;

    void SetUp() override {
        static const tessiline::core::Layout NO_CONTROLS{};
        // create returns a pair; only its first member, the link built from the table's default
        // values, is kept for the editor state.
        auto link = tessiline::bridge::ParamBridge::create(
                        tessiline::model::default_values(param_table()), 1024, 0)
                        .first;
        state = std::make_unique<EditorState>(NO_CONTROLS, param_table(),
                                              std::vector<std::unique_ptr<tessiline::Controller>>{},
                                              std::move(link));
        state->set_product(PRODUCT_NAME, PLUGIN_VERSION);
        state->set_presets(
            std::make_unique<tessiline::host_native::FilePresetStore>(root / "Presets"),
            factory_presets());
    }

    // Formats the current origin as category/name for a factory preset, or "user:" + folder + "/"
    // + name for a user preset. Otherwise "none" is used, and "Init" stands in when there is no
    // name. A file in the user folder's root gives "user:/Mine".
    std::string shown() const {
        const PresetPlace& p = state->presets().origin().place;
        std::string where = p.kind == PresetPlace::Kind::Factory ? p.category
                            : p.kind == PresetPlace::Kind::User  ? "user:" + p.folder.value_or("")
                                                                 : "none";
        return where + "/" + state->presets().origin().name.value_or("Init");
    }
    // A message from step_preset is returned in place of the position, so a refused step shows up
    // in the comparison.
    std::string step(bool next) {
        if (auto message = state->step_preset(next)) return "message: " + *message;
        return shown();
    }
};

TEST_F(ProductPresets, StepsOverTheFactoryRowsAndAnEmptyUserFolder) {
    // From Init, Next goes to the first factory row, and after reset_to_init Previous goes to the
    // last, so stepping wraps at both ends.
    EXPECT_EQ(step(true), "Bass/Eerie Muffin");
    state->reset_to_init();
    EXPECT_EQ(step(false), "Poly/Wan Cardigan");
    EXPECT_EQ(step(true), "Bass/Eerie Muffin");
    EXPECT_EQ(step(false), "Poly/Wan Cardigan");
    EXPECT_EQ(step(false), "Poly/Trim Pillow");
    // Eighty steps come back to the same row.
    for (int i = 0; i < 80; ++i) ASSERT_EQ(state->step_preset(true), std::nullopt);
    EXPECT_EQ(shown(), "Poly/Trim Pillow");
}

TEST_F(ProductPresets, StepsFromTheLastFactoryRowIntoTheUserFolderAndBack) {
    ASSERT_EQ(step(false), "Poly/Wan Cardigan");
    // The name is trimmed, so " Mine " is saved as Mine.preset. The user entry follows the last
    // factory row, so Next from it wraps to the first row and Previous from the first row reaches
    // it.
    ASSERT_TRUE(state->save_preset_as(" Mine ", std::nullopt).ok());
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "Presets" / "Mine.preset"));
    EXPECT_EQ(step(true), "Bass/Eerie Muffin");
    EXPECT_EQ(step(false), "user:/Mine");
    EXPECT_EQ(step(false), "Poly/Wan Cardigan");
    EXPECT_EQ(step(true), "user:/Mine");
    // Its file goes: it is no longer listed, so Next starts from the first row.
    std::filesystem::remove(root / "Presets" / "Mine.preset");
    EXPECT_EQ(step(true), "Bass/Eerie Muffin");
}

TEST_F(ProductPresets, SaveOverAUserFileKeepsItsCategoryAndAuthor) {
    const std::filesystem::path file = root / "Presets" / "My Test Lead.preset";
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream out(file);
        // The file is written by hand with category Lead and author Tester, so saving over it must
        // carry those fields over.
        out << "# tessiline preset\nformat = 1\nproduct = Poly-Mobbet\nversion = 0.1.7\n"
               "name = My Test Lead\ncategory = Lead\nauthor = Tester\np29 = 0.5\n";
    }
    // Previous from the first factory row is the last entry: the user preset.
    ASSERT_EQ(step(true), "Bass/Eerie Muffin");
    ASSERT_EQ(step(false), "user:/My Test Lead");
    state->set_param(curves::GAIN, 0.25f);
    // save_preset writes back to the opened user file; reading it back must give the new GAIN
    // together with the kept category and author.
    ASSERT_EQ(state->save_preset().kind, tessiline::SaveOutcome::Kind::Saved);

    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    const auto saved = tessiline::read_preset_text(text.str());
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->category, "Lead");
    EXPECT_EQ(saved->author, "Tester");
    EXPECT_EQ(tessiline::preset_values(*saved, param_table())[curves::GAIN], 0.25f);
}

TEST_F(ProductPresets, AFactoryPresetGivesItsPairs) {
    const tessiline::FactoryPreset* row = find_factory_preset("Cheery Potato");
    ASSERT_NE(row, nullptr);
    // A factory preset is named by its category and name. A nullopt result means the load raised
    // no message.
    ASSERT_EQ(state->load_preset_entry({PresetPlace::factory("Keys"), "Cheery Potato"}),
              std::nullopt);
    // The editor's extras for a loaded factory preset are its name, its comment and its place
    // written as "factory:" + category.
    EXPECT_EQ(state->save_extras(), (tessiline::StringPairs{
                                        {"preset.name", "Cheery Potato"},
                                        {"preset.comment", "Random Keys, seed 78SM8"},
                                        {"preset.place", "factory:Keys"},
                                    }));
    EXPECT_EQ(state->model().value(curves::GAIN), 0.668f);
    EXPECT_EQ(state->model().value(curves::WAVE), 0.0f);
}

// The seed is the comment's last five characters. Parsing it back and passing it to random_flavour
// must give the category named in the comment and the one stored on the origin and in
// last_random_category.
TEST_F(ProductPresets, AFreshEditorsFirstRandomPresetsAndTheirSeeds) {
    state->set_random_hooks(random_patch_hook, random_flavour);
    std::vector<std::string> comments;
    std::vector<std::string> names;
    for (int press = 0; press < 6; ++press) {
        state->random_preset();
        ASSERT_TRUE(state->presets().origin().comment);
        comments.push_back(*state->presets().origin().comment);
        names.push_back(state->presets().origin().name.value_or(""));
        // The comment's category is the one predicted for its seed, and it is remembered.
        const auto seed =
            tessiline::parse_seed_text(comments.back().substr(comments.back().size() - 5));
        ASSERT_TRUE(seed);
        const uint64_t category = random_flavour(*seed);
        EXPECT_EQ(comments.back(), "Random " + std::string(CATEGORY_NAMES[category]) + ", seed " +
                                       tessiline::seed_text(*seed));
        EXPECT_EQ(state->presets().origin().generated_category,
                  std::string(CATEGORY_NAMES[category]));
        EXPECT_EQ(state->last_random_category(), category);
        // A random preset has no place and starts unmodified.
        EXPECT_TRUE(state->presets().origin().place.is_none());
        EXPECT_FALSE(state->presets().modified());
    }
    // Before the window's first tick the random state is 0, so these are always the first.
    // Avoiding the last category is a coin toss: the fifth and sixth are both Pluck.
    EXPECT_EQ(comments,
              (std::vector<std::string>{"Random Pad, seed 0SJFX", "Random Bass, seed 554CW",
                                        "Random Lead, seed ZK2GN", "Random Poly, seed Y408Q",
                                        "Random Pluck, seed 90WMK", "Random Pluck, seed XGAN1"}));
    EXPECT_EQ(names, (std::vector<std::string>{"Yummy Pudding", "Gracious Saucer", "Kingly Olive",
                                               "Wavy Whisk", "Sugary Bookcase", "Noble Gate"}));
}

// The preset bar's pixels in an off-screen frame at zoom 2.
std::vector<uint32_t> bar_pixels(OffscreenEditor& editor) {
    // At scale 2 each layout unit covers two pixels, so the bar's rect is doubled in both axes. If
    // more than one Preset control exists, the last one's rect is used.
    editor.set_scale(2.0f);
    editor.render();
    tessiline::core::Rect bar{};
    for (const auto& c : editor.state().layout().controls)
        if (c.kind == tessiline::core::ControlKind::Preset) bar = c.rect;
    std::vector<uint32_t> pixels;
    const tessiline::text::Pixmap& frame = editor.frame();
    // The frame is flushed before its rows are read.
    frame.flush();
    for (int y = static_cast<int>(bar.y * 2); y < static_cast<int>((bar.y + bar.h) * 2); ++y)
        for (int x = static_cast<int>(bar.x * 2); x < static_cast<int>((bar.x + bar.w) * 2); ++x)
            pixels.push_back(frame.row(y)[x]);
    return pixels;
}

TEST(OffscreenPresets, TheBarShowsTheOpenedFactoryPreset) {
    OffscreenEditor opened;
    opened.state().set_presets(std::make_unique<tessiline::MemoryPresetStore>(), factory_presets());
    ASSERT_EQ(opened.state().load_preset_entry({PresetPlace::factory("Keys"), "Cheery Potato"}),
              std::nullopt);
    EXPECT_EQ(opened.state().presets().origin().place, PresetPlace::factory("Keys"));
    EXPECT_EQ(opened.state().model().value(curves::GAIN), 0.668f);
    // named only has its name set, with no place or loaded values. Its bar must match the opened
    // preset's bar, so the bar's pixels here depend on the name alone. The fresh editor's bar must
    // differ.
    OffscreenEditor named;
    named.state().presets().set_name("Cheery Potato");
    OffscreenEditor fresh;
    const std::vector<uint32_t> shown = bar_pixels(opened);
    EXPECT_EQ(shown, bar_pixels(named));
    EXPECT_NE(shown, bar_pixels(fresh));
}

}  // namespace
}  // namespace polymobbet::testing
