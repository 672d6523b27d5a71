/*
 * Checks the pure row logic behind the preset browser, with no store or editor involved. One
 * factory table and one folder listing feed every test: the folder column and its header flags,
 * the search filter over all presets, row labels, finding the editor's current row, choosing where
 * the browser opens, and converting between browser places and editor places. Most tests are
 * tables of cases whose `what` text is streamed into each failure message, so the failing case is
 * named.
 */
#include "tessiline/src/browser_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessiline {
namespace {

// Factory rows in the product's shape: categories in alphabetical order, names within them.
const FactoryPreset ROW_FACTORY[] = {
    {"Bass", "Eerie Muffin", ""}, {"Bass", "Faded Bun", ""},        {"Keys", "Cheery Potato", ""},
    {"Pad", "Keen Cabbage", ""},  {"Pluck", "Fragile Cabbage", ""},
};

// The root, a folder named like a factory category, an empty folder, and names that differ
// only by case or by an accent.
const std::vector<PresetFolder> LISTING = {
    {std::nullopt, {"cabaret", "Épée", "Epic"}},
    {"Bass", {"Deep", "Eerie Muffin"}},
    {"Drums", {}},
    {"Folk", {"Cabin", "cabin"}},
};

// Shorthands for expected places. The root is the user place with no folder, so `root()` and
// `user("")` are different values.
BrowserPlace root() { return BrowserPlace::root(); }
BrowserPlace factory(std::string c) { return BrowserPlace::factory(std::move(c)); }
BrowserPlace user(std::string f) { return BrowserPlace::user(std::move(f)); }

// Turns a whole column into strings, so a case can compare it with one vector. Headers are
// unindented and entries are indented by three spaces.
std::vector<std::string> labels(const std::vector<FolderRow>& rows) {
    std::vector<std::string> out;
    for (const FolderRow& row : rows) out.push_back(folder_row_label(row));
    return out;
}

TEST(BrowserFolderRows, FactoryCategoriesThenTheUserFoldersThenNewFolder) {
    struct Case {
        const char* what;
        std::span<const FactoryPreset> factory;
        std::vector<PresetFolder> listing;
        std::vector<std::string> labels;
    };
    // Pad appears before Bass and appears twice. The expected column "Pad, Bass" shows that
    // categories keep their order of first appearance rather than being sorted, and that each is
    // listed once.
    static const FactoryPreset SCATTERED[] = {
        {"Pad", "a", ""}, {"Bass", "b", ""}, {"Pad", "c", ""}};
    const Case cases[] = {
        {"factory and user folders",
         ROW_FACTORY,
         LISTING,
         {"FACTORY", "   Bass", "   Keys", "   Pad", "   Pluck", "USER", "   Uncategorised",
          "   Bass", "   Drums", "   Folk", "   + New Folder"}},
        {"no factory table, no user folders",
         {},
         {{std::nullopt, {}}},
         {"USER", "   Uncategorised", "   + New Folder"}},
        {"categories by first appearance, each once",
         SCATTERED,
         {{std::nullopt, {}}},
         {"FACTORY", "   Pad", "   Bass", "USER", "   Uncategorised", "   + New Folder"}},
    };
    // The header flags follow from the expected labels: 1 for a row with no leading space
    // (FACTORY, USER) and 0 for an indented row.
    for (const Case& c : cases) {
        const std::vector<FolderRow> rows = folder_rows(c.factory, c.listing);
        EXPECT_EQ(labels(rows), c.labels) << c.what;
        const std::vector<uint8_t> flags = folder_row_flags(rows);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(flags[i], c.labels[i].starts_with(' ') ? 0 : 1) << c.what << " row " << i;
    }
    // The user section addresses the folders as places; the root is user(none).
    const std::vector<FolderRow> rows = folder_rows(ROW_FACTORY, LISTING);
    // The first case's column has FACTORY 0, Bass 1, Keys 2, Pad 3, Pluck 4, USER 5, Uncategorised
    // 6, Bass 7, Drums 8, Folk 9 and "+ New Folder" 10. Row 6 is the root and row 7 is the user
    // folder Bass.
    EXPECT_TRUE(rows[6].is_place(root()));
    EXPECT_TRUE(rows[7].is_place(user("Bass")));
    EXPECT_TRUE(rows[2].is_place(factory("Keys")));
    // The root row is a place but not a named folder.
    EXPECT_FALSE(rows[6].is_named_folder());
    EXPECT_TRUE(rows[7].is_named_folder());
    EXPECT_EQ(rows.back().kind, FolderRow::Kind::NewFolder);
}

TEST(BrowserSearch, FiltersEveryPlaceByLowerCaseNameElseShowsTheSelectedPlace) {
    struct Case {
        const char* what;
        std::string search;
        BrowserPlace selected;
        std::vector<PresetRow> rows;
    };
    // Built once from the shared table and listing. Every case filters this same catalogue.
    const PresetCatalogue catalogue(ROW_FACTORY, LISTING);
    // Shows the order of a search's result: factory rows in table order, then the listing's rows,
    // root first. Cabin and cabin are both kept, because names differing only by case are
    // distinct.
    const std::vector<PresetRow> cab = {{"Keen Cabbage", factory("Pad")},
                                        {"Fragile Cabbage", factory("Pluck")},
                                        {"cabaret", root()},
                                        {"Cabin", user("Folk")},
                                        {"cabin", user("Folk")}};
    // An empty search shows only the selected place, and a non-empty one ignores it. Trimming
    // removes tabs and U+00A0 as well as spaces, and a search of only spaces counts as empty.
    // Matching folds case, including É to é, but not accents: "ep" finds Epic and Deep but not
    // Épée. Invalid UTF-8 and a very long search both give no rows rather than failing.
    const Case cases[] = {
        {"a factory category",
         "",
         factory("Bass"),
         {{"Eerie Muffin", factory("Bass")}, {"Faded Bun", factory("Bass")}}},
        {"a user folder named like a category",
         "",
         user("Bass"),
         {{"Deep", user("Bass")}, {"Eerie Muffin", user("Bass")}}},
        {"the root", "", root(), {{"cabaret", root()}, {"Épée", root()}, {"Epic", root()}}},
        {"an empty folder", "", user("Drums"), {}},
        {"a place that is not there", "", user("Gone"), {}},
        {"lower case, every place", "cab", root(), cab},
        {"any case", "CaB", user("Drums"), cab},
        {"white space around it", " \tcab\u00a0 ", root(), cab},
        {"spaces only filter by place",
         "   ",
         factory("Bass"),
         {{"Eerie Muffin", factory("Bass")}, {"Faded Bun", factory("Bass")}}},
        {"the same name in a category and a folder",
         "muffin",
         root(),
         {{"Eerie Muffin", factory("Bass")}, {"Eerie Muffin", user("Bass")}}},
        {"an accent in any case", "ÉP", root(), {{"Épée", root()}}},
        {"no accent folding", "ep", root(), {{"Epic", root()}, {"Deep", user("Bass")}}},
        {"no match", "zzz", root(), {}},
        {"invalid UTF-8", "\xff\xfe", root(), {}},
        {"a very long search", std::string(10000, 'a'), root(), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(catalogue.filter(c.search, c.selected), c.rows) << c.what;
}

TEST(BrowserSearch, LabelsCarryThePlaceWhileASearchIsTyped) {
    const PresetRow bass{"Eerie Muffin", factory("Bass")};
    const PresetRow mine{"Deep", root()};
    const PresetRow folder{"Deep", user("Pads")};
    EXPECT_EQ(preset_row_label(bass, false), "Eerie Muffin");
    // With the place shown, the name and the place text are joined by a middle dot with two spaces
    // on each side.
    EXPECT_EQ(preset_row_label(bass, true), "Eerie Muffin  \u00b7  Factory \u00b7 Bass");
    EXPECT_EQ(preset_row_label(mine, true), "Deep  \u00b7  User \u00b7 Uncategorised");
    EXPECT_EQ(preset_row_label(folder, true), "Deep  \u00b7  User \u00b7 Pads");
    // Every factory row comes first, in table order, then the listing's.
    const std::vector<PresetRow> all = all_presets(ROW_FACTORY, LISTING);
    // 5 factory rows plus 7 listed names (3 in the root, 2 in Bass, none in Drums, 2 in Folk) make
    // 12.
    ASSERT_EQ(all.size(), 5u + 7u);
    EXPECT_EQ(all[0], bass);
    EXPECT_EQ(all[5], (PresetRow{"cabaret", root()}));
    EXPECT_EQ(all.back(), (PresetRow{"cabin", user("Folk")}));
    // A row in a user folder maps to a `PresetId` made of that folder and the name.
    EXPECT_EQ(all.back().id(), PresetId("Folk", "cabin"));
}

// Names match exactly, with case. A given place narrows the match to that place, and the root
// counts as a place. With no place, the first row of that name is taken: "Bass" gives row 1, not
// row 2. A name that is in the rows but not in the given place gives no row, and so does having no
// name.
TEST(BrowserCurrentRow, TheEditorsNameInItsPlaceOrAnywhereWhenItHasNone) {
    const std::vector<PresetRow> rows = {{"Eerie Muffin", factory("Bass")},
                                         {"Bass", root()},
                                         {"Bass", user("Bass")},
                                         {"Eerie Muffin", user("Bass")}};
    struct Case {
        std::optional<std::string> name;
        PresetPlace place;
        std::optional<size_t> row;
    };
    const Case cases[] = {
        {"Bass", PresetPlace::user("Bass"), 2},
        {"Bass", PresetPlace::user(std::nullopt), 1},
        {"Bass", PresetPlace::none(), 1},
        {"Eerie Muffin", PresetPlace::factory("Bass"), 0},
        {"Eerie Muffin", PresetPlace::user("Bass"), 3},
        {"Eerie Muffin", PresetPlace::factory("Keys"), std::nullopt},
        {"eerie muffin", PresetPlace::none(), std::nullopt},
        {std::nullopt, PresetPlace::factory("Bass"), std::nullopt},
    };
    // The place kind is cast to int so it can be streamed into the failure message.
    for (const Case& c : cases)
        EXPECT_EQ(current_row(rows, c.name, c.place), c.row)
            << c.name.value_or("(no name)") << " " << static_cast<int>(c.place.kind);
}

// Fallback order: the editor's place is used as it is, even when the name is not there ("x" in
// Keys). With no place, the first preset of that name is used; factory rows come first in `all`,
// so "Eerie Muffin" opens factory Bass. Next comes the first category, and with no factory table,
// the root.
TEST(BrowserInitialPlace, TheEditorsPlaceElseItsPresetsElseTheFirstCategoryElseTheRoot) {
    const std::vector<PresetRow> all = all_presets(ROW_FACTORY, LISTING);
    struct Case {
        const char* what;
        PresetPlace place;
        std::optional<std::string> name;
        std::span<const FactoryPreset> factory;
        BrowserPlace opens;
    };
    const Case cases[] = {
        {"a user folder", PresetPlace::user("Folk"), "Cabin", ROW_FACTORY, user("Folk")},
        {"a factory category", PresetPlace::factory("Keys"), "x", ROW_FACTORY, factory("Keys")},
        {"nowhere, named like a factory preset", PresetPlace::none(), "Keen Cabbage", ROW_FACTORY,
         factory("Pad")},
        {"nowhere, named like a factory preset and a user one", PresetPlace::none(), "Eerie Muffin",
         ROW_FACTORY, factory("Bass")},
        {"nowhere, named like a user preset", PresetPlace::none(), "Deep", ROW_FACTORY,
         user("Bass")},
        {"nowhere, unknown", PresetPlace::none(), "Unknown", ROW_FACTORY, factory("Bass")},
        {"no factory table", PresetPlace::none(), std::nullopt, {}, root()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(initial_place(c.place, c.name, c.factory, all), c.opens) << c.what;
}

// `none` has no browser place, and `user(nullopt)` maps to the root. Places compare by kind as
// well as by text.
TEST(BrowserPlaces, PlacesMatchTheEditorsPlaces) {
    EXPECT_EQ(BrowserPlace::of(PresetPlace::none()), std::nullopt);
    EXPECT_EQ(BrowserPlace::of(PresetPlace::factory("Pad")), factory("Pad"));
    EXPECT_EQ(BrowserPlace::of(PresetPlace::user(std::nullopt)), root());
    EXPECT_EQ(user("Pad").preset_place(), PresetPlace::user("Pad"));
    // Same text, other kind; the root differs from a folder of any name.
    EXPECT_NE(factory("Pad"), user("Pad"));
    EXPECT_NE(root(), user(""));
    // The root's place text reads "User · Uncategorised", matching the label of the root row in
    // the folder column.
    EXPECT_EQ(place_text(root()), "User \u00b7 Uncategorised");
}

}  // namespace
}  // namespace tessiline
