/*
 * Checks the naming rules and the stores for saved presets. check_preset_name and
 * check_folder_name trim a name first. They then refuse bad characters, a leading dot, the root's
 * reserved name and names too long for a file, and return either the trimmed name or a message.
 * check_preset_id applies both rules. name_less and sort_listing fix the order of a listing.
 * MemoryPresetStore is driven through save, load, rename, move and delete. SharedPresetStore
 * forwards the same calls through a shared cell that refuses them while a conflicting lock is
 * held.
 */
#include "tessiline/src/presets.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tessiline-base/src/rule_error.hpp"

namespace tessiline {
namespace {

// Folds a result into one string, so a case table can list successes and messages side by side.
std::string outcome_text(const Outcome<std::string>& o) { return o ? *o : "error: " + o.error(); }

TEST(PresetNames, PresetRule) {
    // Trimming runs before the check, so messages quote the trimmed name. Besides "/", "\" and
    // ":", control characters and invalid UTF-8 are refused. "." and ".." fall under the
    // leading-dot rule.
    const std::pair<std::string, std::string> cases[] = {
        {"  Lead 1  ", "Lead 1"},
        {"\xc2\xa0Lead\xe3\x80\x80", "Lead"},  // no-break and ideographic spaces trim too
        {"Bell # 2", "Bell # 2"},
        {"a.b", "a.b"},
        {"Ünïcödé", "Ünïcödé"},
        {"", "error: a preset needs a name"},
        {" \t ", "error: a preset needs a name"},
        {".hidden", "error: \".hidden\" can't be a preset name (no / \\ : or leading dot)"},
        {"  .x", "error: \".x\" can't be a preset name (no / \\ : or leading dot)"},
        {"a/b", "error: \"a/b\" can't be a preset name (no / \\ : or leading dot)"},
        {"a\\b", "error: \"a\\b\" can't be a preset name (no / \\ : or leading dot)"},
        {"a:b", "error: \"a:b\" can't be a preset name (no / \\ : or leading dot)"},
        {"a\tb", "error: \"a\tb\" can't be a preset name (no / \\ : or leading dot)"},
        {"a\x7f", "error: \"a\x7f\" can't be a preset name (no / \\ : or leading dot)"},
        {"a\xc2\x85z", "error: \"a\xc2\x85z\" can't be a preset name (no / \\ : or leading dot)"},
        {"a\xff", "error: \"a\xff\" can't be a preset name (no / \\ : or leading dot)"},
        {"..", "error: \"..\" can't be a preset name (no / \\ : or leading dot)"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(outcome_text(check_preset_name(name)), expected) << name;
}

TEST(PresetNames, FolderRule) {
    // The root's reserved name is matched after trimming and regardless of case, while
    // "Uncategorised 2" is allowed.
    const std::pair<std::string, std::string> cases[] = {
        {" Bass ", "Bass"},
        {"Uncategorised 2", "Uncategorised 2"},
        {"", "error: a folder needs a name"},
        {".", "error: \".\" can't be a folder name (no / \\ : or leading dot)"},
        {"..", "error: \"..\" can't be a folder name (no / \\ : or leading dot)"},
        {"preset:1", "error: \"preset:1\" can't be a folder name (no / \\ : or leading dot)"},
        {"Uncategorised", "error: \"Uncategorised\" is the root's name; choose another"},
        {" UNCATEGORISED ", "error: \"UNCATEGORISED\" is the root's name; choose another"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(outcome_text(check_folder_name(name)), expected) << name;

    // Both parts of the id are trimmed and returned as a new id.
    const auto id = check_preset_id(PresetId(std::string(" Bass "), " Deep "));
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(*id, PresetId(std::string("Bass"), "Deep"));
    // shown() joins folder and name with "/", and gives just the name at the root.
    EXPECT_EQ(id->shown(), "Bass/Deep");
    EXPECT_EQ(PresetId(std::nullopt, "Deep").shown(), "Deep");
    // The folder's message comes first.
    EXPECT_EQ(check_preset_id(PresetId(std::string("a/b"), "")).error(),
              "\"a/b\" can't be a folder name (no / \\ : or leading dot)");
}

// A name is refused by the rule when its file name would pass 255 bytes: a preset's with
// ".preset", a folder's as it is. Bytes, not characters: a four-byte character counts four.
TEST(PresetNames, ANameMustFitAFileName) {
    const std::string clef = "\xf0\x9d\x84\x9e";  // U+1D11E, four bytes
    // Repeats part n times.
    const auto times = [](const std::string& part, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += part;
        return out;
    };
    // 248 bytes is the longest preset name allowed, and 255 the longest folder name.
    const std::string a248(248, 'a'), a255(255, 'a');
    struct Case {
        bool folder;
        std::string name;
        std::string expected;
    };
    // 62 four-byte characters make exactly 248 bytes. The "/" case is 249 bytes yet reports the
    // character rule, so characters are checked before length.
    const Case cases[] = {
        {false, a248, a248},
        {false, "  " + a248 + "\t", a248},  // white space around it is trimmed first
        {false, times(clef, 62), times(clef, 62)},
        {false, a248 + "b",
         "error: a preset name can have at most 248 bytes of UTF-8; this one has 249"},
        {false, times(clef, 64),
         "error: a preset name can have at most 248 bytes of UTF-8; this one has 256"},
        {false, "/" + a248,
         "error: \"/" + a248 + "\" can't be a preset name (no / \\ : or leading dot)"},
        {true, a255, a255},
        {true, a255 + "b",
         "error: a folder name can have at most 255 bytes of UTF-8; this one has 256"},
        {true, times(clef, 64),
         "error: a folder name can have at most 255 bytes of UTF-8; this one has 256"},
    };
    for (const Case& c : cases) {
        const auto got = c.folder ? check_folder_name(c.name) : check_preset_name(c.name);
        EXPECT_EQ(outcome_text(got), c.expected) << c.name.size() << " bytes";
    }
    // 248, plus 1 for the dot, plus the extension's length, gives the 255-byte file name limit.
    EXPECT_EQ(MAX_PRESET_NAME_BYTES + 1 + PRESET_EXTENSION.size(), MAX_FILE_NAME_BYTES);
}

TEST(PresetNames, PresetFileNames) {
    // ".preset" and ".presetbank" match in any case. A bare word with no dot, or a further suffix,
    // does not.
    for (const char* yes : {"x.preset", "X.PRESET", "lib.presetbank", "a.b.PresetBank"})
        EXPECT_TRUE(is_preset_file_name(yes)) << yes;
    for (const char* no : {"preset", "presetbank", "x.preset.bak", "x.presets", "x.txt", ""})
        EXPECT_FALSE(is_preset_file_name(no)) << no;
}

TEST(PresetNames, NameOrderIsByUnicodeLowerCaseThenBytes) {
    std::vector<std::string> names = {"b",
                                      "B",
                                      "a",
                                      "Banana",
                                      "apple",
                                      "Apple",
                                      "\xc3\xa9ta" /* éta */,
                                      "\xc3\x89"
                                      "SA" /* ÉSA */,
                                      "zebra"};
    // name_less breaks lowercase ties by bytes, so "Apple" sorts before "apple" in any input
    // order. Names starting with É or é sort after "zebra" because their lowercase forms compare
    // above any ASCII letter. "ÉSA" comes before "éta" because "ésa" is below "éta".
    std::stable_sort(names.begin(), names.end(), name_less);
    const std::vector<std::string> expected = {"a",
                                               "Apple",
                                               "apple",
                                               "B",
                                               "b",
                                               "Banana",
                                               "zebra",
                                               "\xc3\x89"
                                               "SA",
                                               "\xc3\xa9ta"};
    EXPECT_EQ(names, expected);

    std::vector<PresetFolder> listing = {
        {std::string("pad"), {"b", "B", "a"}}, {std::nullopt, {}}, {std::string("Bass"), {}}};
    // The root comes first, then folders by name_less ("Bass" before "pad"), and the names inside
    // each folder are sorted too. folder_names lists only the named folders.
    sort_listing(listing);
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_FALSE(listing[0].folder);
    EXPECT_EQ(listing[1].folder, "Bass");
    EXPECT_EQ(listing[2].names, (std::vector<std::string>{"a", "B", "b"}));
    EXPECT_EQ(folder_names(listing), (std::vector<std::string>{"Bass", "pad"}));
}

TEST(MemoryPresetStore, SavesListsAndRemoves) {
    MemoryPresetStore store;
    // A new store lists just the empty root.
    EXPECT_EQ(store.list(), (std::vector<PresetFolder>{{std::nullopt, {}}}));

    // save trims the name, so it is listed as "Lead 1".
    ASSERT_TRUE(store.save(PresetId(std::nullopt, "  Lead 1  "), "one").ok());
    ASSERT_TRUE(store.save(PresetId(std::string("Bass"), "Deep"), "two").ok());
    ASSERT_TRUE(store.create_folder("Keys").ok());
    EXPECT_EQ(store.list(), (std::vector<PresetFolder>{{std::nullopt, {"Lead 1"}},
                                                       {std::string("Bass"), {"Deep"}},
                                                       {std::string("Keys"), {}}}));
    EXPECT_EQ(store.load(PresetId(std::nullopt, "Lead 1")), "one");
    EXPECT_EQ(store.load(PresetId(std::nullopt, "  Lead 1  ")), std::nullopt);  // no cleaning
    EXPECT_TRUE(store.exists(PresetId(std::string("Bass"), "Deep")));

    // Each failing call returns the rule's or the store's message in place of storing anything.
    EXPECT_EQ(store.save(PresetId(std::nullopt, "a/b"), "x").error(),
              "\"a/b\" can't be a preset name (no / \\ : or leading dot)");
    EXPECT_EQ(store.delete_preset(PresetId(std::string("Bass"), "Gone")).error(),
              "no preset \"Bass/Gone\"");
    EXPECT_EQ(store.create_folder(" Keys ").error(), "a folder called \"Keys\" already exists");
    EXPECT_EQ(store.rename_folder("Nope", "X").error(), "no folder \"Nope\"");
    EXPECT_EQ(store.rename_folder("Bass", "Keys").error(),
              "a folder called \"Keys\" already exists");
    // Renaming a folder to its own name is not a clash.
    EXPECT_TRUE(store.rename_folder("Bass", "Bass").ok());
    ASSERT_TRUE(store.rename_folder("Bass", " Low ").ok());
    // Renaming a folder carries its presets with it.
    EXPECT_EQ(store.load(PresetId(std::string("Low"), "Deep")), "two");
    EXPECT_EQ(store.delete_folder("Bass").error(), "no folder \"Bass\"");
    // Deleting a folder also removes the presets in it, as the final listing shows.
    ASSERT_TRUE(store.delete_folder("Low").ok());
    ASSERT_TRUE(store.delete_preset(PresetId(std::nullopt, "Lead 1")).ok());
    EXPECT_EQ(store.list(),
              (std::vector<PresetFolder>{{std::nullopt, {}}, {std::string("Keys"), {}}}));
}

TEST(MemoryPresetStore, DefaultRenameMoveAndNewFolder) {
    MemoryPresetStore store;
    ASSERT_TRUE(store.save(PresetId(std::nullopt, "pad"), "p").ok());
    ASSERT_TRUE(store.save(PresetId(std::nullopt, "lead"), "l").ok());
    // " pad " trims to the preset's own name and passes. A change of case alone, to "Pad", passes
    // too, while "lead" is already taken.
    EXPECT_TRUE(store.rename_preset(PresetId(std::nullopt, "pad"), " pad ").ok());
    EXPECT_EQ(store.rename_preset(PresetId(std::nullopt, "pad"), "lead").error(),
              "a preset called \"lead\" already exists");
    EXPECT_EQ(store.rename_preset(PresetId(std::nullopt, "gone"), "x").error(),
              "no preset \"gone\"");
    EXPECT_EQ(store.rename_preset(PresetId(std::nullopt, "pad"), "").error(),
              "a preset needs a name");
    ASSERT_TRUE(store.rename_preset(PresetId(std::nullopt, "pad"), "Pad").ok());
    EXPECT_EQ(store.load(PresetId(std::nullopt, "Pad")), "p");
    EXPECT_FALSE(store.exists(PresetId(std::nullopt, "pad")));

    // The target folder goes through the folder rule and is trimmed. A folder that does not exist
    // yet is accepted, and nullopt moves the preset back to the root.
    EXPECT_EQ(
        store.move_preset(PresetId(std::nullopt, "Pad"), std::string("Uncategorised")).error(),
        "\"Uncategorised\" is the root's name; choose another");
    ASSERT_TRUE(store.move_preset(PresetId(std::nullopt, "Pad"), std::string(" Pads ")).ok());
    EXPECT_EQ(store.load(PresetId(std::string("Pads"), "Pad")), "p");
    ASSERT_TRUE(store.move_preset(PresetId(std::string("Pads"), "Pad"), std::nullopt).ok());
    EXPECT_EQ(store.load(PresetId(std::nullopt, "Pad")), "p");

    ASSERT_TRUE(store.create_folder("new folder").ok());
    ASSERT_TRUE(store.create_folder("New Folder 2").ok());
    // With "new folder" and "New Folder 2" already present, the store picks "New Folder 3".
    const auto made = store.new_folder();
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(*made, "New Folder 3");
}

// The memory store keeps the file name limit too, so what it takes a file store takes as well.
TEST(MemoryPresetStore, RefusesNamesTooLongForAFileAndChangesNothing) {
    MemoryPresetStore store;
    // The limits are 248 and 255 bytes, and each too-long name is one byte over.
    const std::string longest(248, 'n'), too_long(249, 'n'), folder_too_long(256, 'f');
    ASSERT_TRUE(store.save(PresetId(std::nullopt, longest), "l").ok());
    ASSERT_TRUE(store.create_folder(std::string(255, 'f')).ok());
    const std::vector<PresetFolder> before = store.list();
    const std::string preset_message =
        "a preset name can have at most 248 bytes of UTF-8; this one has 249";
    const std::string folder_message =
        "a folder name can have at most 255 bytes of UTF-8; this one has 256";
    EXPECT_EQ(store.save(PresetId(std::nullopt, too_long), "x").error(), preset_message);
    EXPECT_EQ(store.save(PresetId(folder_too_long, "x"), "x").error(), folder_message);
    EXPECT_EQ(store.rename_preset(PresetId(std::nullopt, longest), too_long).error(),
              preset_message);
    EXPECT_EQ(store.move_preset(PresetId(std::nullopt, longest), folder_too_long).error(),
              folder_message);
    EXPECT_EQ(store.create_folder(folder_too_long).error(), folder_message);
    EXPECT_EQ(store.rename_folder(std::string(255, 'f'), folder_too_long).error(), folder_message);
    // Every refused call leaves the listing exactly as it was.
    EXPECT_EQ(store.list(), before);
}

TEST(SharedPresetStore, ForwardsAndRefusesABusyCell) {
    // The cell and the wrapper reach one memory store.
    auto cell = std::make_shared<PresetStoreCell>(std::make_unique<MemoryPresetStore>());
    SharedPresetStore shared(cell);
    ASSERT_TRUE(shared.save(PresetId(std::nullopt, "X"), "text").ok());
    EXPECT_EQ(shared.load(PresetId(std::nullopt, "X")), "text");
    {
        // While a read lock is held, reads through the wrapper still work, but a write throws
        // base::RuleError instead of waiting.
        auto reader = cell->try_read();
        ASSERT_TRUE(reader);
        EXPECT_EQ(shared.list().front().names, std::vector<std::string>{"X"});  // readers share
        EXPECT_THROW(static_cast<void>(shared.save(PresetId(std::nullopt, "Y"), "")),
                     base::RuleError);
    }
    {
        // A held write lock makes even a read throw.
        auto writer = cell->try_write();
        ASSERT_TRUE(writer);
        EXPECT_THROW(static_cast<void>(shared.exists(PresetId(std::nullopt, "X"))),
                     base::RuleError);
    }
    // Both locks end with their scopes, which leaves the cell free.
    EXPECT_TRUE(cell->is_free());
}

}  // namespace
}  // namespace tessiline
