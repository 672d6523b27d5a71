// The editor's preset actions and the preset part of the saved state, over the small test
// faceplate, a three-row factory table and an in-memory user store.
#include "tessiline/src/editor_presets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/presets.hpp"
#include "tessiline/tests/store_fixture.hpp"
#include "tessiline/tests/view_fixture.hpp"

namespace tessiline {

// Test-only printing, found by argument lookup.
inline std::ostream& operator<<(std::ostream& os, const PresetEntry& e) {
    // KINDS is indexed by the place kind's value. A factory entry prints its category and a user
    // entry prints its folder, with "(root)" for none, so a root preset "Pad" prints as
    // user:(root)/Pad.
    static const char* const KINDS[] = {"none", "factory", "user"};
    os << KINDS[static_cast<int>(e.place.kind)] << ":";
    if (e.place.kind == PresetPlace::Kind::Factory) os << e.place.category;
    if (e.place.kind == PresetPlace::Kind::User) os << e.place.folder.value_or("(root)");
    return os << "/" << e.name;
}

namespace {

using namespace testing;

// Three rows of category, name and text, stepped through in this order. Deep has a comment and
// sets Cut to 0.2, Round sets Gain (p5) to 2, and Bright sets Cut and Wave (p3).
const FactoryPreset FACTORY[] = {
    {"Bass", "Deep", "name = Deep\ncategory = Bass\ncomment = low\np1 = 0.2\n"},
    {"Bass", "Round", "name = Round\np5 = 2\n"},
    {"Keys", "Bright", "name = Bright\np1 = 0.9\np3 = 2\n"},
};

// A memory store whose listing also shows presets whose files have gone; it counts its
// listings and can let another writer in while one runs.
class VanishingStore final : public ForwardingStore {
public:
    // These names are added to the first folder of the inner listing, which is the root: even an
    // empty store lists the root. They show in the listing but cannot be loaded.
    std::set<std::string> gone;  // root names listed but not loadable
    // Mutable because list() is const; tests count listings by comparing it before and after a
    // step.
    mutable int lists = 0;
    // std::exchange clears the hook before calling it, so it runs on one listing only. It runs
    // after the inner listing was read, so what it changes is missing from that listing.
    mutable std::function<void()> while_listing;  // run once, after the listing was read
    // While set, change_stamp returns this fixed value, so the state cannot see any change made
    // after it.
    std::optional<uint64_t> frozen_stamp;         // a stamp that misses every change

    std::vector<PresetFolder> list() const override {
        ++lists;
        std::vector<PresetFolder> listing = inner.list();
        listing[0].names.insert(listing[0].names.end(), gone.begin(), gone.end());
        sort_listing(listing);
        if (while_listing) std::exchange(while_listing, nullptr)();
        return listing;
    }
    uint64_t change_stamp() const override { return frozen_stamp.value_or(inner.change_stamp()); }
};

PresetEntry user_entry(std::optional<std::string> folder, std::string name) {
    return {PresetPlace::user(std::move(folder)), std::move(name)};
}
PresetEntry factory_entry(std::string category, std::string name) {
    return {PresetPlace::factory(std::move(category)), std::move(name)};
}

// What the state says of the current sound: the saved pairs, the suggested folder, the values.
struct SoundAndOrigin {
    StringPairs pairs;
    std::optional<std::string> generated;
    std::vector<float> values;
    bool operator==(const SoundAndOrigin&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SoundAndOrigin& s) {
    for (const auto& [key, value] : s.pairs) os << key << "=" << value << " ";
    os << "generated=" << s.generated.value_or("(none)") << " values";
    for (const float v : s.values) os << " " << v;
    return os;
}

struct PresetsTest : ::testing::Test {
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};
    EditorState& state = *rig.state;
    // Set in SetUp before ownership passes to the state. It stays valid while the state holds that
    // store, and is pointed at the new store when a test replaces it.
    VanishingStore* store = nullptr;  // owned by the state

    void SetUp() override {
        auto owned = std::make_unique<VanishingStore>();
        store = owned.get();
        state.set_presets(std::move(owned), FACTORY);
        // The product name and version go into every saved text and decide which imports are
        // refused.
        state.set_product("Poly-Mobbet", "0.1.7");
        // Drops the events SetUp caused, so each test's sent() begins empty.
        rig.sent();
    }
    void add_user(std::optional<std::string> folder, const std::string& name,
                  const std::string& text) {
        // Writes straight to the inner store, behind the state's back, the way another writer
        // would.
        ASSERT_TRUE(store->inner.save(PresetId(std::move(folder), name), text).ok());
    }
    PresetEntry current() const {
        return {state.presets().origin().place, state.presets().origin().name.value_or("<none>")};
    }
    std::vector<float> values() const {
        const auto v = state.model().values();
        return {v.begin(), v.end()};
    }
    // Drains what was sent since the last call, so it also resets the record.
    bool sent_a_value() {
        for (const bridge::BridgeEvent& e : rig.sent())
            if (e.kind == bridge::BridgeEventKind::Value) return true;
        return false;
    }
};

// ---- the state's string pairs ----

TEST(PagePairs, PageNumberGrammar) {
    const std::pair<const char*, std::optional<uint16_t>> cases[] = {
        {"2", 2},      {"+2", 2},           {"02", 2},
        {"0", 0},      {"65535", 65535},    {"000000000000000007", 7},
        {"65536", {}}, {"99999999999", {}}, {"", {}},
        {"+", {}},     {"-1", {}},          {"-0", {}},
        {"2 ", {}},    {" 2", {}},          {"++2", {}},
        {"2a", {}},    {"0x2", {}},         {"\xd9\xa2", {}},
    };
    for (const auto& [text, page] : cases) EXPECT_EQ(parse_page_number(text), page) << text;
}

TEST_F(PresetsTest, RestoringPairsFollowsThePageAndPlaceRules) {
    struct Case {
        const char* what;
        StringPairs pairs;
        uint16_t page;
        PresetPlace place;
        std::optional<std::string> name = {};
        bool modified = false;
    };
    const PresetPlace none = PresetPlace::none();
    // The "fx" group has pages 0 and 1. Each case starts from page 0, the name "stale" and a
    // factory Keys place. The expected values show that a missing name or place pair clears it,
    // and that any modified text other than "1" means unmodified. A factory category must match
    // the table exactly, the "user:" prefix is matched exactly, and the later of two pairs wins.
    const Case cases[] = {
        {"a page in the group", {{"page.fx", "1"}}, 1, none},
        {"a plus sign and a leading zero", {{"page.fx", "+01"}}, 1, none},
        {"a page beyond the group", {{"page.fx", "2"}}, 0, none},
        {"a negative page", {{"page.fx", "-1"}}, 0, none},
        {"a page with a space after it", {{"page.fx", "1 "}}, 0, none},
        {"a group that does not exist", {{"page.chorus", "1"}}, 0, none},
        {"group names match byte for byte", {{"page.FX", "1"}}, 0, none},
        {"the later of two page pairs", {{"page.fx", "1"}, {"page.fx", "0"}}, 0, none},
        {"a factory category in the table",
         {{"preset.place", "factory:Bass"}, {"preset.name", "Deep"}},
         0,
         PresetPlace::factory("Bass"),
         "Deep"},
        {"factory categories match in case", {{"preset.place", "factory:bass"}}, 0, none},
        {"a factory category not in the table", {{"preset.place", "factory:Pad"}}, 0, none},
        {"the bare user place is the root",
         {{"preset.place", "user:"}},
         0,
         PresetPlace::user(std::nullopt)},
        {"a user folder", {{"preset.place", "user:Pads"}}, 0, PresetPlace::user("Pads")},
        {"the prefix matches in case", {{"preset.place", "User:Pads"}}, 0, none},
        {"a place of no kind", {{"preset.place", "Pads"}}, 0, none},
        {"the later place wins",
         {{"preset.place", "user:Pads"}, {"preset.place", "nowhere"}},
         0,
         none},
        {"modified is exactly 1", {{"preset.modified", "1"}}, 0, none, {}, true},
        {"modified true is not 1", {{"preset.modified", "true"}}, 0, none},
        {"the later name wins",
         {{"preset.name", "A"}, {"preset.name", "B"}, {"unknown", "x"}, {"p1", "0.9"}},
         0,
         none,
         "B"},
    };
    const std::vector<float> before = values();
    for (const Case& c : cases) {
        // Restoring neither sends values nor changes them, so each case resets only the page and
        // the identity.
        state.select_page(0, 0);
        state.presets().set_name("stale");
        state.presets().set_place(PresetPlace::factory("Keys"));
        rig.sent();
        state.restore_extras(c.pairs);
        EXPECT_EQ(state.pages()[0], c.page) << c.what;
        EXPECT_EQ(state.presets().origin().place, c.place) << c.what;
        EXPECT_EQ(state.presets().origin().name, c.name) << c.what;
        EXPECT_EQ(state.presets().modified(), c.modified) << c.what;
        EXPECT_FALSE(sent_a_value()) << c.what;
        EXPECT_EQ(values(), before) << c.what;
    }
}

// A restored page is sent to the processor as a page-select event for group 0. A restored comment
// is kept, and modified becomes false because the pairs carry no modified entry.
TEST_F(PresetsTest, ARestoredPageTellsTheProcessorAndAnEmptyListClearsTheIdentity) {
    state.presets().set_comment("old");
    state.presets().set_modified(true);
    state.restore_extras({{"page.fx", "1"}, {"preset.comment", "warm"}});
    EXPECT_EQ(rig.sent(), (std::vector{bridge::BridgeEvent::make_page_select(0, 1)}));
    EXPECT_EQ(state.presets().origin().comment, "warm");
    EXPECT_FALSE(state.presets().modified());

    state.presets().set_name("Deep");
    // An empty list clears the name and the comment but leaves the page.
    state.restore_extras({});
    EXPECT_FALSE(state.presets().origin().name || state.presets().origin().comment);
    EXPECT_EQ(state.pages()[0], 1u);  // pages are not reset
    EXPECT_TRUE(rig.sent().empty());
}

// A factory place is checked against the factory table, which comes with the store; without one
// the place is dropped to none.
TEST(PresetPairs, AFactoryPlaceNeedsAStore) {
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};
    rig.state->restore_extras({{"preset.place", "factory:Bass"}});
    EXPECT_TRUE(rig.state->presets().origin().place.is_none());
}

// After Init only the page pair is saved. Loading the first factory row adds the name, comment and
// place in that order. An edit adds "preset.modified" = "1", and a user root place is written as
// "user:".
TEST_F(PresetsTest, SavedPairsAfterInitAFactoryPresetAndAnEdit) {
    state.reset_to_init();
    EXPECT_EQ(state.save_extras(), (StringPairs{{"page.fx", "0"}}));

    ASSERT_EQ(state.step_preset(true), std::nullopt);
    state.select_page(0, 1);
    EXPECT_EQ(state.save_extras(), (StringPairs{{"page.fx", "1"},
                                                {"preset.name", "Deep"},
                                                {"preset.comment", "low"},
                                                {"preset.place", "factory:Bass"}}));
    state.set_param(CUT, 0.7f);
    state.presets().set_place(PresetPlace::user(std::nullopt));
    EXPECT_EQ(state.save_extras(), (StringPairs{{"page.fx", "1"},
                                                {"preset.name", "Deep"},
                                                {"preset.comment", "low"},
                                                {"preset.place", "user:"},
                                                {"preset.modified", "1"}}));
}

// ---- applying ----

TEST_F(PresetsTest, APartialPresetIsOneUndoGroupAndMissingOrNonFiniteValuesAreDefaults) {
    state.set_param(CUT, 0.9f);
    state.set_param(GAIN, 2.0f);
    state.set_param(TIME, 0.75f);
    state.presets().set_generated_category("Pad");
    Preset preset;
    preset.name = "Part";
    preset.params = {{TABLE[GAIN].id, std::numeric_limits<float>::infinity()},
                     {TABLE[TIME].id, std::nanf("")},
                     {TABLE[OFFSET].id, 0.5f}};
    const size_t groups = state.model().history().group_count();
    rig.sent();
    state.apply_preset(preset, state.presets().origin().place);
    EXPECT_EQ(rig.sent().front(), bridge::BridgeEvent::make_preset_load());
    EXPECT_EQ(state.model().value(CUT), 0.5f);
    EXPECT_EQ(state.model().value(GAIN), 1.0f);
    EXPECT_EQ(state.model().value(TIME), 0.25f);
    EXPECT_EQ(state.model().value(OFFSET), 0.5f);
    EXPECT_EQ(state.presets().origin().name, "Part");
    EXPECT_FALSE(state.presets().modified() || state.presets().origin().comment ||
                 state.presets().origin().generated_category);
    EXPECT_EQ(state.model().history().group_count(), groups + 1);
    EXPECT_TRUE(state.undo());
    EXPECT_EQ(state.model().value(CUT), 0.9f);
    EXPECT_EQ(state.model().value(GAIN), 2.0f);
    EXPECT_EQ(state.model().value(OFFSET), 0.0f);
}

// Every kind of load is one step whose undo brings back the sound and the preset it came from
// (what the saved pairs tell, and the folder a generated sound suggests), and whose redo the
// loaded one.
TEST_F(PresetsTest, UndoAndRedoOfEachKindOfLoadTakeThePresetWithTheSound) {
    // Twin's Cut of 0.6 is the value Mine gets from the edit in each case, so that load changes
    // the preset but not the sound.
    add_user(std::string("Keys"), "Mine", "name = Mine\ncomment = mine\np1 = 0.4\n");
    add_user(std::nullopt, "Twin", "name = Twin\np1 = 0.6\n");  // Mine as edited below
    struct Case {
        const char* what;
        std::function<void(EditorState&)> load;
    };
    const Case cases[] = {
        {"a factory preset",
         [](EditorState& s) {
             ASSERT_EQ(s.load_preset_entry(factory_entry("Bass", "Deep")), std::nullopt);
         }},
        {"a user preset of the sound's own values",
         [](EditorState& s) {
             ASSERT_EQ(s.load_preset_entry(user_entry(std::nullopt, "Twin")), std::nullopt);
         }},
        {"an import", [](EditorState& s) { s.import_text("name = Theirs\np1 = 0.7\n"); }},
        {"a random preset", [](EditorState& s) { s.random_preset(); }},
        {"Init", [](EditorState& s) { s.reset_to_init(); }},
    };
    const auto seen = [&] {
        return SoundAndOrigin{state.save_extras(), state.presets().origin().generated_category,
                              values()};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The user preset, edited, with a suggested folder.
        ASSERT_EQ(state.load_preset_entry(user_entry("Keys", "Mine")), std::nullopt);
        state.presets().set_generated_category("Pad");
        state.set_param(CUT, 0.6f);
        const SoundAndOrigin before = seen();
        ASSERT_TRUE(state.presets().modified());
        const size_t groups = state.model().history().group_count();
        c.load(state);
        EXPECT_FALSE(state.presets().modified());
        EXPECT_EQ(state.model().history().group_count(), groups + 1);
        const SoundAndOrigin after = seen();
        ASSERT_TRUE(state.undo());
        EXPECT_EQ(seen(), before);
        ASSERT_TRUE(state.redo());
        EXPECT_EQ(seen(), after);
    }
}

// ---- stepping ----

TEST_F(PresetsTest, StepsThroughTheFactoryRowsThenTheUserPresetsByFolder) {
    // Two presets named "Pad", at the root and in Keys; the root one's text names itself "Other".
    add_user(std::nullopt, "Pad", "name = Other\np1 = 0.7\n");
    add_user(std::string("Keys"), "Pad", "name = Pad\np1 = 0.1\n");
    // Entries run through the factory rows in table order, then the user presets with the root
    // first, then each folder. Next after the last entry wraps to the first, which is why the list
    // ends on Deep again.
    const std::vector<PresetEntry> forward = {
        factory_entry("Bass", "Deep"),   factory_entry("Bass", "Round"),
        factory_entry("Keys", "Bright"), user_entry(std::nullopt, "Pad"),
        user_entry("Keys", "Pad"),       factory_entry("Bass", "Deep"),
    };
    EXPECT_EQ(state.all_preset_entries(),
              std::vector<PresetEntry>(forward.begin(), forward.end() - 1));
    for (const PresetEntry& expected : forward) {
        EXPECT_EQ(state.step_preset(true), std::nullopt);
        EXPECT_EQ(current(), expected);
    }
    // The listed name is shown, not the text's; the root's "Pad" is not the folder's.
    EXPECT_EQ(state.step_preset(false), std::nullopt);
    EXPECT_EQ(current(), user_entry("Keys", "Pad"));
    EXPECT_EQ(state.step_preset(false), std::nullopt);
    EXPECT_EQ(current(), user_entry(std::nullopt, "Pad"));
    // Cut 0.7 comes from the root file, which shows that the root's Pad was the one loaded.
    EXPECT_EQ(state.model().value(CUT), 0.7f);

    // From Init, Previous takes the last entry.
    state.reset_to_init();
    // With no current entry, Previous takes the last entry and Next would take the first.
    EXPECT_EQ(state.step_preset(false), std::nullopt);
    EXPECT_EQ(current(), user_entry("Keys", "Pad"));
    // A current preset that is no longer listed steps as if nothing were found.
    state.presets().set_name("Deleted");
    EXPECT_EQ(state.step_preset(true), std::nullopt);
    EXPECT_EQ(current(), factory_entry("Bass", "Deep"));
}

// From Keys/Bright the next entry is the first user preset, the root's Broken. Its text fails to
// read, and the step returns the parse error with the line number while the identity, modified,
// values and events stay unchanged.
TEST_F(PresetsTest, AnEntryThatCannotBeLoadedChangesNothing) {
    // The root lists Broken, which does not read, then Ghost, whose file went after listing.
    add_user(std::nullopt, "Broken", "name = Broken\np1 = nan\n");
    store->gone.insert("Ghost");
    state.set_param(CUT, 0.8f);
    state.presets().set_name("Bright");
    state.presets().set_place(PresetPlace::factory("Keys"));
    const std::vector<float> before = values();
    rig.sent();

    EXPECT_EQ(state.step_preset(true),
              "\u201c"
              "Broken\u201d: line 2: \"nan\" is not a number");
    EXPECT_EQ(current(), factory_entry("Keys", "Bright"));
    EXPECT_TRUE(state.presets().modified());
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(rig.sent().empty());

    state.presets().set_name("Broken");
    state.presets().set_place(PresetPlace::user(std::nullopt));
    // From Broken the next entry is Ghost. It is listed but cannot be loaded, so the step reports
    // it gone and changes nothing.
    EXPECT_EQ(state.step_preset(true), "\u201cGhost\u201d has gone");
    EXPECT_EQ(current(), user_entry(std::nullopt, "Broken"));
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(rig.sent().empty());
}

TEST(PresetSteps, WithoutAStoreOrEntriesThereAreNoPresets) {
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};
    // Neither a missing store nor an empty store with no factory rows has entries; both give the
    // same message and leave the name unset.
    EXPECT_EQ(rig.state->step_preset(true), "No presets yet");
    rig.state->set_presets(std::make_unique<MemoryPresetStore>(), {});
    EXPECT_EQ(rig.state->step_preset(false), "No presets yet");
    EXPECT_FALSE(rig.state->presets().origin().name);
}

// ---- saving ----

TEST_F(PresetsTest, SaveAsAfterInitWritesTheWholeSoundUnderTheCleanedName) {
    // Init and the comment set after it are saved. The name is trimmed to "Start", and the sound
    // becomes that root preset, unmodified.
    state.set_param(CUT, 0.9f);
    state.reset_to_init();
    state.presets().set_comment("a start");
    ASSERT_TRUE(state.save_preset_as("  Start  ", std::nullopt).ok());
    EXPECT_EQ(current(), user_entry(std::nullopt, "Start"));
    EXPECT_FALSE(state.presets().modified());
    // The saved text has a header, the format, the product and version, the name and the comment,
    // then every parameter by id. Each line carries the parameter's name, and stepped and toggle
    // rows also carry their label.
    EXPECT_EQ(store->inner.load(PresetId(std::nullopt, "Start")),
              "# tessiline preset\n"
              "format = 1\n"
              "product = Poly-Mobbet\n"
              "version = 0.1.7\n"
              "name = Start\n"
              "comment = a start\n"
              "p1 = 0.5  # Cut\n"
              "p2 = 0  # Pan\n"
              "p3 = 0  # Wave: Saw\n"
              "p4 = 0  # On: Off\n"
              "p5 = 1  # Gain\n"
              "p6 = 0.25  # Time\n"
              "p7 = 0  # Division: 1/4\n"
              "p8 = 0  # Sync: Off\n"
              "p9 = 0  # Offset\n");
    // The remembered name is the listed one, so stepping finds it: Previous goes to the entry
    // before it.
    EXPECT_EQ(state.step_preset(false), std::nullopt);
    EXPECT_EQ(current(), factory_entry("Keys", "Bright"));
}

// Save writes the edited value over Keys/Mine, clears modified and leaves the sound unchanged. The
// first saved param is id 1 (Cut) at 0.6.
TEST_F(PresetsTest, SaveOverwritesAUserPresetAndClearsModified) {
    add_user(std::string("Keys"), "Mine", "name = Mine\np1 = 0.1\n");
    state.presets().set_name("Mine");
    state.presets().set_place(PresetPlace::user("Keys"));
    state.set_param(CUT, 0.6f);
    ASSERT_TRUE(state.presets().modified());
    EXPECT_EQ(state.save_preset().kind, SaveOutcome::Kind::Saved);
    EXPECT_FALSE(state.presets().modified());
    EXPECT_EQ(state.model().value(CUT), 0.6f);
    const auto saved = read_preset_text(*store->inner.load(PresetId(std::string("Keys"), "Mine")));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->params[0], (std::pair<uint32_t, float>{1, 0.6f}));

    // Factory, nowhere and unnamed sounds need Save As.
    for (const PresetPlace& place : {PresetPlace::factory("Bass"), PresetPlace::none()}) {
        state.presets().set_place(place);
        EXPECT_EQ(state.save_preset().kind, SaveOutcome::Kind::NeedsSaveAs);
    }
    state.presets().set_place(PresetPlace::user(std::nullopt));
    state.presets().set_name(std::nullopt);
    EXPECT_EQ(state.save_preset().kind, SaveOutcome::Kind::NeedsSaveAs);
}

TEST_F(PresetsTest, SavingOverAUserPresetKeepsWhatTheEditorDoesNotHold) {
    // Opened with Previous (the last entry), edited, then saved with Save and with Save As.
    add_user(std::string("Leads"), "My Test Lead",
             "name = My Test Lead\ncategory = Lead\nauthor = Tester\ncomment = bright\n"
             "p1 = 0.1\np400 = 3\np400 = 4\n");
    // The only user preset is the last entry, so Previous from the start opens it.
    ASSERT_EQ(state.step_preset(false), std::nullopt);
    ASSERT_EQ(current(), user_entry(std::string("Leads"), "My Test Lead"));
    const auto saved = [&] {
        return read_preset_text(*store->inner.load(PresetId(std::string("Leads"), "My Test Lead")));
    };
    // Both Save and Save As in replacing mode keep the category, author and comment from the file,
    // and keep the p400 lines the table does not know after the nine known rows. Each p400 value
    // is kept once, in file order.
    for (const bool save_as : {false, true}) {
        SCOPED_TRACE(save_as ? "save as" : "save");
        state.set_param(CUT, save_as ? 0.7f : 0.6f);
        if (save_as)
            ASSERT_TRUE(
                state.save_preset_as("My Test Lead", std::string("Leads"), SaveMode::replacing())
                    .ok());
        else
            ASSERT_EQ(state.save_preset().kind, SaveOutcome::Kind::Saved);
        const auto preset = saved();
        ASSERT_TRUE(preset.ok());
        EXPECT_EQ(preset->category, "Lead");
        EXPECT_EQ(preset->author, "Tester");
        EXPECT_EQ(preset->comment, "bright");
        EXPECT_EQ(preset->params[0], (std::pair<uint32_t, float>{1, save_as ? 0.7f : 0.6f}));
        // A parameter this editor does not know keeps its values, once each.
        const std::vector<std::pair<uint32_t, float>> unknown(preset->params.begin() + PARAM_COUNT,
                                                              preset->params.end());
        EXPECT_EQ(unknown, (std::vector<std::pair<uint32_t, float>>{{400, 3.0f}, {400, 4.0f}}));
    }
    // A new preset, and one over a file that does not read, have no such lines to keep.
    add_user(std::nullopt, "Broken", "not a preset");
    // A new preset and a replaced file that fails to read have nothing to keep, so they hold only
    // the nine known rows.
    for (const auto& [name, mode] :
         {std::pair{"Fresh", SaveMode::new_preset()}, std::pair{"Broken", SaveMode::replacing()}}) {
        ASSERT_TRUE(state.save_preset_as(name, std::nullopt, mode).ok());
        const auto preset = read_preset_text(*store->inner.load(PresetId(std::nullopt, name)));
        ASSERT_TRUE(preset.ok()) << name;
        EXPECT_EQ(preset->category, std::nullopt) << name;
        EXPECT_EQ(preset->author, std::nullopt) << name;
        EXPECT_EQ(preset->params.size(), PARAM_COUNT) << name;
    }
}

// SAVE writes over the current preset only while the store holds it. Another writer that took
// it away (before this editor looked, or between the look and the write) leaves the sound as it
// is, no longer stored: SAVE asks for Save As and writes nothing.
TEST_F(PresetsTest, ASaveOverAPresetAnotherWriterTookAwayAsksForSaveAsAndWritesNothing) {
    struct Case {
        const char* what;
        std::function<void()> take_away;
    };
    const Case cases[] = {
        {"before SAVE looks",
         [&] { ASSERT_TRUE(store->inner.delete_preset(PresetId(std::nullopt, "Mine"))); }},
        {"after SAVE looked", [&] {
             // Listed still, gone by the time of the write.
             ASSERT_TRUE(store->inner.delete_preset(PresetId(std::nullopt, "Mine")));
             store->gone.insert("Mine");
         }}};
    // In each case Mine is loaded and edited, then removed from the store. In the second case its
    // name stays listed through gone, so the removal is found only at the write. Either way the
    // listing is unchanged, the place becomes none with the name kept, and the edit and modified
    // stay.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->gone.clear();
        add_user(std::nullopt, "Mine", "name = Mine\np1 = 0.1\n");
        ASSERT_EQ(state.load_preset_entry(user_entry(std::nullopt, "Mine")), std::nullopt);
        state.set_param(CUT, 0.6f);
        c.take_away();
        const std::vector<PresetFolder> left = store->inner.list();
        EXPECT_EQ(state.save_preset().kind, SaveOutcome::Kind::NeedsSaveAs);
        EXPECT_EQ(store->inner.list(), left);
        EXPECT_EQ(current(), (PresetEntry{PresetPlace::none(), "Mine"}));
        EXPECT_TRUE(state.presets().modified());
        EXPECT_EQ(state.model().value(CUT), 0.6f);
    }
}

// SAVE writes only over the version of the preset it loaded or last wrote, in the memory store
// too: another version at the name (whatever its text) asks for Save As with the reason and is
// kept. A rename keeps the version; a restored state takes the version at the name then; an
// undo back to a step of the preset this editor saved since finds its own version.
TEST_F(PresetsTest, SaveWritesOnlyOverTheVersionItLoadedOrLastWrote) {
    const PresetId mine(std::nullopt, "Mine");
    const std::string text = "name = Mine\np1 = 0.1\n";
    const std::string why = "\u201cMine\u201d was changed or replaced elsewhere";
    struct Case {
        const char* what;
        std::function<void()> between;  // after the load, before SAVE
        bool saved;
        std::string name = "Mine";  // the name SAVE writes to
    };
    // Only a version this editor loaded, restored or wrote is written over. Another writer's save
    // fails the check even with identical text, and so does a delete followed by a new save.
    const Case cases[] = {
        {"nobody else", [] {}, true},
        {"another writer saved over it", [&] { ASSERT_TRUE(store->inner.save(mine, "theirs")); },
         false},
        {"another writer saved the same text over it",
         [&] { ASSERT_TRUE(store->inner.save(mine, text)); }, false},
        {"deleted and saved anew",
         [&] {
             ASSERT_TRUE(store->inner.delete_preset(mine));
             ASSERT_TRUE(store->inner.save(mine, "theirs"));
         },
         false},
        {"renamed in this editor",
         [&] {
             // The rename goes through the state's own store, and follow_stored_preset moves the
             // identity to "Ours", so the version follows it and Save writes to Ours.
             ASSERT_TRUE(SharedPresetStore(state.presets().store()).rename_preset(mine, "Ours"));
             state.presets().follow_stored_preset(
                 PresetPlace::user(std::nullopt), "Mine",
                 std::pair{PresetPlace::user(std::nullopt), "Ours"});
         },
         true, "Ours"},
        {"restored from a state",
         [&] {
             // A restored identity takes whatever version is at the name when it is restored.
             state.restore_extras({{"preset.name", "Mine"}, {"preset.place", "user:"}});
         },
         true},
        {"restored from a state, then saved over by another writer",
         [&] {
             state.restore_extras({{"preset.name", "Mine"}, {"preset.place", "user:"}});
             ASSERT_TRUE(store->inner.save(mine, "theirs"));
         },
         false},
        {"saved here, then brought back by an undo of a later load",
         [&] {
             // Saving here makes the written version the known one. An undo back to this step
             // after loading Deep still finds it, and the edit gives Save something to write.
             ASSERT_EQ(state.save_preset().kind, SaveOutcome::Kind::Saved);
             ASSERT_EQ(state.load_preset_entry(factory_entry("Bass", "Deep")), std::nullopt);
             ASSERT_TRUE(state.undo());
             state.set_param(CUT, 0.7f);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty store holding only Mine in the state it was loaded in.
        for (const PresetFolder& folder : store->inner.list())
            for (const std::string& name : folder.names)
                ASSERT_TRUE(store->inner.delete_preset(PresetId(folder.folder, name)));
        add_user(std::nullopt, "Mine", text);
        ASSERT_EQ(state.load_preset_entry(user_entry(std::nullopt, "Mine")), std::nullopt);
        state.set_param(CUT, 0.6f);
        c.between();
        // Snapshots taken right before Save. A refused save must leave both the listing and the
        // file as they were, and a successful one must change the file.
        const std::vector<PresetFolder> listed = store->inner.list();
        const std::optional<std::string> there = store->inner.load(PresetId(std::nullopt, c.name));
        const bool modified = state.presets().modified();
        const SaveOutcome saved = state.save_preset();
        if (c.saved) {
            EXPECT_EQ(saved.kind, SaveOutcome::Kind::Saved) << saved.message;
            EXPECT_EQ(current(), user_entry(std::nullopt, c.name));
            EXPECT_NE(store->inner.load(PresetId(std::nullopt, c.name)), there);
            EXPECT_FALSE(state.presets().modified());
        } else {
            EXPECT_EQ(saved.kind, SaveOutcome::Kind::NeedsSaveAs);
            EXPECT_EQ(saved.message, why);
            EXPECT_EQ(current(), (PresetEntry{PresetPlace::none(), "Mine"}));
            EXPECT_EQ(store->inner.load(mine), there);
            EXPECT_EQ(state.presets().modified(), modified);
        }
        EXPECT_EQ(store->inner.list(), listed);
    }
}

// Whenever the store is read again (here at an undo), the current preset and the presets of
// every undo step that it no longer lists are no longer stored. A new preset of the same name
// later is another preset: the steps stay as they were followed.
TEST_F(PresetsTest, TheUndoStepsFollowWhatTheStoreListsWhenItIsReadAgain) {
    add_user(std::nullopt, "A", "name = A\np1 = 0.1\n");
    add_user(std::nullopt, "B", "name = B\np1 = 0.2\n");
    add_user(std::string("Keys"), "C", "name = C\np1 = 0.3\n");
    // Four loads make four undo steps from A to Deep.
    for (const PresetEntry& e : {user_entry(std::nullopt, "A"), user_entry(std::nullopt, "B"),
                                 user_entry("Keys", "C"), factory_entry("Bass", "Deep")})
        ASSERT_EQ(state.load_preset_entry(e), std::nullopt);
    // Another writer deletes A and renames C, which the editor can only tell as a delete.
    ASSERT_TRUE(store->inner.delete_preset(PresetId(std::nullopt, "A")));
    ASSERT_TRUE(store->inner.rename_preset(PresetId(std::string("Keys"), "C"), "D"));
    // This undo reads the store again: C is no longer listed (the rename looks like a delete), and
    // the steps for A and C both become not stored.
    ASSERT_TRUE(state.undo());
    // A is saved anew after that read, but A's step was already marked, so the later undo still
    // finds it placed nowhere.
    add_user(std::nullopt, "A", "name = A\np1 = 0.9\n");
    EXPECT_EQ(current(), (PresetEntry{PresetPlace::none(), "C"}));
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(current(), user_entry(std::nullopt, "B"));
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(current(), (PresetEntry{PresetPlace::none(), "A"}));
    EXPECT_FALSE(state.presets().modified());
    // A preset placed nowhere saves no place pair, and Save needs Save As.
    EXPECT_EQ(state.save_extras(), (StringPairs{{"page.fx", "0"}, {"preset.name", "A"}}));
    EXPECT_EQ(state.save_preset().kind, SaveOutcome::Kind::NeedsSaveAs);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(state.redo());
    EXPECT_EQ(current(), factory_entry("Bass", "Deep"));
}

// An undo or redo looks at the store's change stamp and lists it only when the stamp moved since
// the last listing the presets followed: a held undo key in an unchanged folder never waits for
// a listing, and a delete, rename or move by another writer is still followed at the next step.
TEST_F(PresetsTest, AnUndoOrRedoListsTheStoreOnlyWhenItChangedSinceTheLastListing) {
    add_user(std::nullopt, "A", "name = A\np1 = 0.1\n");
    add_user(std::nullopt, "B", "name = B\np1 = 0.2\n");
    add_user(std::string("Keys"), "C", "name = C\np1 = 0.3\n");
    for (const PresetEntry& e :
         {user_entry(std::nullopt, "A"), user_entry(std::nullopt, "B"), user_entry("Keys", "C")})
        ASSERT_EQ(state.load_preset_entry(e), std::nullopt);
    // Returns how many listings the steps caused, using the store's counter.
    const auto listings = [&](const std::function<void()>& steps) {
        const int before = store->lists;
        steps();
        return store->lists - before;
    };
    const auto step = [&](bool redo) { ASSERT_TRUE(redo ? state.redo() : state.undo()); };
    // The first look lists: nothing was listed before.
    EXPECT_EQ(listings([&] { step(false); }), 1);
    EXPECT_EQ(listings([&] {
                  // From C: redo C, undo B, undo A, redo B, undo A, redo B, redo C, undo B, ending
                  // at B.
                  for (const bool redo : {true, false, false, true, false, true, true, false})
                      step(redo);
              }),
              0);
    EXPECT_EQ(current(), user_entry(std::nullopt, "B"));

    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<bool> steps;  // redo (true) or undo, the first one lists
        PresetEntry gone;         // where the steps end
    };
    // Each change moves the stamp, so only the first step after it lists. The steps end on the
    // preset that was changed, now placed nowhere: A after the delete, C after the rename, B after
    // the move.
    const Case cases[] = {
        {"a delete",
         [&] { ASSERT_TRUE(store->inner.delete_preset(PresetId(std::nullopt, "A"))); },
         {false, true, true, false, false},
         {PresetPlace::none(), "A"}},
        {"a rename",
         [&] { ASSERT_TRUE(store->inner.rename_preset(PresetId(std::string("Keys"), "C"), "D")); },
         {true, true},
         {PresetPlace::none(), "C"}},
        {"a move",
         [&] { ASSERT_TRUE(store->inner.move_preset(PresetId(std::nullopt, "B"), "Keys")); },
         {false},
         {PresetPlace::none(), "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(listings([&] { step(c.steps.front()); }), 1);
        EXPECT_EQ(listings([&] {
                      for (size_t i = 1; i < c.steps.size(); ++i) step(c.steps[i]);
                  }),
                  0);
        EXPECT_EQ(current(), c.gone);
    }

    // SAVE lists whatever the stamp says.
    add_user(std::nullopt, "E", "name = E\np1 = 0.5\n");
    ASSERT_EQ(state.load_preset_entry(user_entry(std::nullopt, "E")), std::nullopt);
    // Adding E moved the stamp past the last listing that was followed, so the undo lists once.
    // The frozen stamp then hides the delete, and the redo lists nothing and still calls E stored.
    store->frozen_stamp = store->inner.change_stamp();
    EXPECT_EQ(listings([&] { step(false); }), 1);
    ASSERT_TRUE(store->inner.delete_preset(PresetId(std::nullopt, "E")));
    EXPECT_EQ(listings([&] { step(true); }), 0);
    EXPECT_EQ(current(), user_entry(std::nullopt, "E")) << "the stamp missed the delete";
    state.set_param(CUT, 0.8f);
    // Save lists whatever the stamp says, finds E gone, and asks for Save As.
    EXPECT_EQ(
        listings([&] { EXPECT_EQ(state.save_preset().kind, SaveOutcome::Kind::NeedsSaveAs); }), 1);
    EXPECT_EQ(current(), (PresetEntry{PresetPlace::none(), "E"}));
}

// The stamp a listing is followed under was taken before the listing: a change made while the
// store lists is seen at the next step. A new store, and a preset named by a restored state,
// are listed at the next step whatever the stamp says.
TEST_F(PresetsTest, WhatNoListingFollowedIsListedAtTheNextStep) {
    add_user(std::nullopt, "A", "name = A\np1 = 0.1\n");
    add_user(std::nullopt, "B", "name = B\np1 = 0.2\n");
    for (const PresetEntry& e : {user_entry(std::nullopt, "A"), user_entry(std::nullopt, "B")})
        ASSERT_EQ(state.load_preset_entry(e), std::nullopt);
    const auto listings_at = [&](bool redo) {
        const int before = store->lists;
        EXPECT_TRUE(redo ? state.redo() : state.undo());
        return store->lists - before;
    };
    // The loads did not list, so the first undo lists.
    EXPECT_EQ(listings_at(false), 1);  // at A
    // Another writer saves, and deletes A while the next listing runs.
    add_user(std::nullopt, "X", "name = X\n");
    // The delete runs inside the next listing after it was read, so that listing still shows A.
    // Because the stamp was taken before listing, the delete is a change that comes after it.
    store->while_listing = [this] {
        ASSERT_TRUE(store->inner.delete_preset(PresetId(std::nullopt, "A")));
    };
    EXPECT_EQ(listings_at(true), 1);  // at B
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(current(), (PresetEntry{PresetPlace::none(), "A"}));
    // The undo back to A lists a third time and finds A gone. The redo after it lists nothing,
    // since nothing changed since.
    EXPECT_EQ(store->lists, 3);
    EXPECT_EQ(listings_at(true), 0);

    // A new store of the same stamp, which lists neither preset.
    const uint64_t stamp = store->inner.change_stamp();
    auto fresh = std::make_unique<VanishingStore>();
    // Saves dummy presets until the new store's stamp equals the old store's, so only the change
    // of store can force the next listing.
    for (int i = 0; fresh->inner.change_stamp() < stamp; ++i)
        ASSERT_TRUE(fresh->inner.save(PresetId(std::nullopt, "Other " + std::to_string(i)), "x"));
    ASSERT_EQ(fresh->inner.change_stamp(), stamp);
    store = fresh.get();
    state.set_presets(std::move(fresh), FACTORY);
    // A new store is listed at the next step whatever its stamp says. It holds neither A nor B, so
    // the redo to B finds it placed nowhere with no further listing.
    EXPECT_EQ(listings_at(false), 1);
    ASSERT_TRUE(state.redo());
    EXPECT_EQ(current(), (PresetEntry{PresetPlace::none(), "B"}));
    EXPECT_EQ(store->lists, 1);

    // A restored state names a preset the unchanged store does not hold.
    state.set_param(CUT, 0.8f);
    state.restore_extras({{"preset.name", "Gone"}, {"preset.place", "user:"}});
    EXPECT_EQ(listings_at(false), 1);
    EXPECT_EQ(current(), (PresetEntry{PresetPlace::none(), "Gone"}));
    EXPECT_EQ(listings_at(true), 0);
}

// Only a save the user asked to replace replaces: a new save finds the name taken (by another
// instance, or an import, since the dialog looked) and says so.
TEST_F(PresetsTest, ANewSaveNeverReplaces) {
    add_user(std::string("Keys"), "Mine", "name = Mine\np1 = 0.1\n");
    state.presets().set_name("Deep");
    state.presets().set_place(PresetPlace::factory("Bass"));
    state.presets().set_modified(true);
    // The trimmed name "Mine" is already taken in Keys, so a new save fails without writing and
    // leaves the identity and modified as they were. Only replacing mode writes over it.
    const Status saved = state.save_preset_as(" Mine ", std::string("Keys"));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "a preset called \"Keys/Mine\" already exists");
    EXPECT_EQ(store->inner.load(PresetId(std::string("Keys"), "Mine")), "name = Mine\np1 = 0.1\n");
    EXPECT_EQ(current(), factory_entry("Bass", "Deep"));
    EXPECT_TRUE(state.presets().modified());
    ASSERT_TRUE(state.save_preset_as(" Mine ", std::string("Keys"), SaveMode::replacing()).ok());
    EXPECT_EQ(current(), user_entry(std::string("Keys"), "Mine"));
    EXPECT_NE(store->inner.load(PresetId(std::string("Keys"), "Mine")), "name = Mine\np1 = 0.1\n");
}

TEST_F(PresetsTest, AFailedSaveAsGivesTheStoresMessageAndChangesNothing) {
    state.presets().set_name("Deep");
    state.presets().set_place(PresetPlace::factory("Bass"));
    state.presets().set_modified(true);
    // Each name and folder pair the store refuses: a blank name, a folder with a slash, the root's
    // own label as a folder, an overlong name and an overlong folder. Save As passes the store's
    // own message through unchanged.
    for (const auto& [name, folder] : {std::pair<std::string, std::optional<std::string>>{"  ", {}},
                                       {"Fine", std::string("a/b")},
                                       {"Fine", std::string("Uncategorised")},
                                       {std::string(249, 'n'), {}},
                                       {"Fine", std::string(256, 'f')}}) {
        const Status saved = state.save_preset_as(name, folder);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), store->inner.save(PresetId(folder, name), "x").error());
        EXPECT_EQ(current(), factory_entry("Bass", "Deep"));
        EXPECT_TRUE(state.presets().modified());
    }
    // No failed save wrote anything: the store still lists only an empty root.
    EXPECT_EQ(store->inner.list(), (std::vector<PresetFolder>{{std::nullopt, {}}}));

    core::Layout bare_layout = small_layout();
    StateRig bare{bare_layout, small_bindings()};
    const Status saved = bare.state->save_preset_as("Fine", std::nullopt);
    ASSERT_FALSE(saved.ok());
    // Without a store, Save As fails with "no presets".
    EXPECT_EQ(saved.error(), "no presets");
}

TEST_F(PresetsTest, TheCurrentTextOfAnUnnamedSoundIsInit) {
    // An unnamed sound is exported as "Init", and its text carries that name.
    const auto [name, text] = state.preset_text();
    EXPECT_EQ(name, "Init");
    EXPECT_NE(text.find("\nname = Init\n"), std::string::npos);
    state.presets().set_name("Deep");
    EXPECT_EQ(state.preset_text().first, "Deep");
}

// ---- importing ----

TEST_F(PresetsTest, ImportOutcomesAndTheirStatus) {
    const std::string library_head = "# tessiline preset library\nlibrary = 1\n";
    struct Case {
        const char* what;
        std::string text;
        std::string status;
        bool applied = false;  // became the current sound, placed nowhere
    };
    // A preset is imported when it has no product, or when its product matches regardless of case
    // and its version shares this build's major and minor numbers: 0.1.2 is read by 0.1.7, while
    // 0.2.0 is refused. An applied preset becomes the sound, placed nowhere and unmodified. A
    // library adds its presets to the store and leaves the sound unchanged.
    const Case cases[] = {
        {"a preset without product or version", "name = Solo\np1 = 0.9\ncomment = hi\n",
         "Imported \u201cSolo\u201d", true},
        {"a preset of this version", "product = poly-mobbet\nversion = 0.1.2\nname = Solo\n",
         "Imported \u201cSolo\u201d", true},
        {"another product's preset", "product = Other Synth\nname = Solo\n",
         "Couldn't import: it is a Other Synth preset, not Poly-Mobbet"},
        {"a newer version", "product = Poly-Mobbet\nversion = 0.2.0\nname = Solo\n",
         "Couldn't import: it was made by Poly-Mobbet 0.2.0; this is 0.1.7, which reads 0.1.x"},
        {"garbage", "garbage",
         "Couldn't import: line 1: expected `key = value`, found \"garbage\""},
        {"a value that is not a number", "name = Solo\np1 = nan\n",
         "Couldn't import: line 2: \"nan\" is not a number"},
        {"a library", library_head + "\n[Keys/Lib One]\nname = Lib One\n\n[Lib Two]\nname = X\n",
         "Imported 2 presets"},
        {"a library whose names clash", library_head + "\n[Lib Two]\nname = Lib Two\n",
         "Imported 1 preset (1 renamed)"},
        {"another product's library", library_head + "product = Other Synth\n",
         "Couldn't import: it is a Other Synth preset, not Poly-Mobbet"},
        {"a newer library", library_head + "version = 0.2.0\n",
         "Couldn't import: it was made by Poly-Mobbet 0.2.0; this is 0.1.7, which reads 0.1.x"},
        {"a library of a newer format", "# tessiline preset library\nlibrary = 2\n",
         "Couldn't import: line 2: preset library version \"2\" is not supported (this build "
         "reads version 1)"},
    };
    // Each case resets the sound and the identity, so a refused import can be checked against the
    // state it left unchanged.
    for (const Case& c : cases) {
        state.set_param(CUT, 0.3f);
        state.presets().set_name("Before");
        state.presets().set_place(PresetPlace::factory("Bass"));
        state.presets().set_comment(std::nullopt);
        const std::vector<float> before = values();
        state.import_text(c.text);
        EXPECT_EQ(state.status(), c.status) << c.what;
        if (c.applied) {
            EXPECT_EQ(current(), (PresetEntry{PresetPlace::none(), "Solo"})) << c.what;
            EXPECT_NE(values(), before) << c.what;
            EXPECT_FALSE(state.presets().modified()) << c.what;
            EXPECT_EQ(state.save_preset().kind, SaveOutcome::Kind::NeedsSaveAs) << c.what;
        } else {
            EXPECT_EQ(current(), factory_entry("Bass", "Before")) << c.what;
            EXPECT_EQ(values(), before) << c.what;
        }
    }
    EXPECT_EQ(state.presets().origin().comment, std::nullopt);
    // Only the library cases wrote to the store; the two refused libraries wrote nothing.
    EXPECT_EQ(store->inner.list(),
              (std::vector<PresetFolder>{{std::nullopt, {"Lib Two", "Lib Two 2"}},
                                         {std::string("Keys"), {"Lib One"}}}));
}

TEST(PresetImport, ALibraryNeedsAStoreAndAPresetNeedsNoIdentity) {
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};
    EditorState& state = *rig.state;
    // A library needs a store to import into; a single preset does not.
    state.import_text("# tessiline preset library\nlibrary = 1\n");
    EXPECT_EQ(state.status(), "Couldn't import: this editor keeps no user presets");
    // Without a product identity nothing is refused for its product.
    state.import_text("product = Other Synth\nversion = 9.0.0\nname = Theirs\n");
    EXPECT_EQ(state.status(), "Imported \u201cTheirs\u201d");
}

// ---- random presets ----

TEST_F(PresetsTest, RandomPresetsWithoutAGeneratorAreNamedRandomAndRepeatBySeed) {
    state.presets().set_name("Deep");
    state.presets().set_place(PresetPlace::factory("Bass"));
    // With no generator, a random preset is named "Random", placed nowhere and unmodified, with no
    // suggested folder. Its comment carries the seed after the 13-character prefix "Random, seed
    // ".
    state.random_preset();
    EXPECT_EQ(state.presets().origin().name, "Random");
    ASSERT_TRUE(state.presets().origin().comment);
    EXPECT_TRUE(state.presets().origin().comment->starts_with("Random, seed "));
    const std::optional<uint32_t> seed =
        parse_seed_text(state.presets().origin().comment->substr(13));
    ASSERT_TRUE(seed);
    EXPECT_TRUE(state.presets().origin().place.is_none());
    EXPECT_FALSE(state.presets().modified() || state.presets().origin().generated_category ||
                 state.last_random_category());
    const std::vector<float> first = values();

    // Applying the same seed to Init gives the same values and the same comment.
    state.reset_to_init();
    state.apply_seed(*seed);
    EXPECT_EQ(values(), first);
    EXPECT_EQ(state.presets().origin().comment, "Random, seed " + seed_text(*seed));
}

}  // namespace
}  // namespace tessiline
