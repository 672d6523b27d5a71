#include "tessiline/src/library.hpp"

#include <gtest/gtest.h>

namespace tessiline {
namespace {

const ProductIdentity IDENTITY{"Poly-Mobbet", "0.1.7"};

TEST(PresetLibrary, HeaderTest) {
    EXPECT_TRUE(is_preset_library("\n  \r\n  # tessiline preset library  \nlibrary = 1"));
    EXPECT_FALSE(is_preset_library("# tessiline preset\nname = X"));
    EXPECT_FALSE(is_preset_library("# Tessiline Preset Library\nlibrary = 1"));
    EXPECT_FALSE(is_preset_library(""));
}

TEST(PresetLibrary, ReadsSectionsFoldersAndPreamble) {
    const auto library = read_preset_library(
        "# tessiline preset library\n"
        "library = 1\n"
        "product = Poly-Mobbet # made here\n"
        "version = 0.1.7\n"
        "\n"
        "[Keys/]\n"
        "\n"
        "[Bass/Deep]\n"
        "\n"
        "# tessiline preset\n"
        "name = Deep\n"
        "\n"
        "# kept\n"
        "   \n"
        "\n"
        "\n"
        "[A/B/C]\n"
        "name = B/C\n"
        "[Root one]\r\n"
        "name = Root one\r\n"
        "  [not a header]\n"
        "[]\n"
        "[Empty]\n");
    ASSERT_TRUE(library.ok()) << library.error();
    EXPECT_EQ(library->product, "Poly-Mobbet");
    EXPECT_EQ(library->version, "0.1.7");
    EXPECT_EQ(library->empty_folders, std::vector<std::string>{"Keys"});
    ASSERT_EQ(library->sections.size(), 4u);
    EXPECT_EQ(library->sections[0].first, PresetId(std::string("Bass"), "Deep"));
    EXPECT_EQ(library->sections[0].second, "# tessiline preset\nname = Deep\n\n# kept\n   \n");
    EXPECT_EQ(library->sections[1].first, PresetId(std::string("A"), "B/C"));
    EXPECT_EQ(library->sections[2].first, PresetId(std::nullopt, "Root one"));
    EXPECT_EQ(library->sections[2].second, "name = Root one\n  [not a header]\n");
    EXPECT_EQ(library->sections[3].first, PresetId(std::nullopt, "Empty"));
    EXPECT_EQ(library->sections[3].second, "\n");
}

TEST(PresetLibrary, ReaderMessages) {
    const std::pair<std::string, std::string> cases[] = {
        {"# tessiline preset\nname = X",
         "not a preset library (its first line isn't \"# tessiline preset library\")"},
        {"# tessiline preset library\n", "no `library = ...` line"},
        {"# tessiline preset library\n[Bass/X]\nname = X\n", "no `library = ...` line"},
        {"# tessiline preset library\nlibrary = 2\n",
         "line 2: preset library version \"2\" is not supported (this build reads version 1)"},
        {"# tessiline preset library\nlibrary = 1\nname = X\n",
         "line 3: expected `library = 1` or a `[folder/name]` section, found \"name = X\""},
        {"# tessiline preset library\nlibrary = 1\n[K/]\njunk\n",
         "line 4: expected `library = 1` or a `[folder/name]` section, found \"junk\""},
        {"# tessiline preset library\nlibrary = 1\n\xc0\n", "line 3: the text is not valid UTF-8"},
    };
    for (const auto& [text, message] : cases) {
        const auto library = read_preset_library(text);
        ASSERT_FALSE(library.ok()) << text;
        EXPECT_EQ(library.error(), message);
    }
    const auto empty = read_preset_library("# tessiline preset library\nlibrary = +1");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->sections.empty() && empty->empty_folders.empty());
}

TEST(PresetLibrary, WritesEveryListedPresetThatHasText) {
    MemoryPresetStore store;
    ASSERT_TRUE(store.create_folder("Keys").ok());
    EXPECT_EQ(write_preset_library(store, std::nullopt).text,
              "# tessiline preset library\nlibrary = 1\n\n[Keys/]\n");
    EXPECT_EQ(write_preset_library(store, std::nullopt).count, 0u);

    ASSERT_TRUE(store.save(PresetId(std::nullopt, "Root"), "name = Root\n\n\n").ok());
    ASSERT_TRUE(store.save(PresetId(std::string("Bass"), "Deep"), "name = Deep").ok());
    const LibraryText written = write_preset_library(store, IDENTITY);
    EXPECT_EQ(written.count, 2u);
    EXPECT_EQ(written.text,
              "# tessiline preset library\nlibrary = 1\nproduct = Poly-Mobbet\nversion = 0.1.7\n"
              "\n[Root]\nname = Root\n"
              "\n[Bass/Deep]\nname = Deep\n"
              "\n[Keys/]\n");

    // A preset the getter cannot give is left out of the text and the count.
    const LibraryText partial =
        write_preset_library([&] { return store.list(); },
                             [&](const PresetId& id) -> std::optional<std::string> {
                                 if (id.name == "Root") return std::nullopt;
                                 return store.load(id);
                             },
                             std::nullopt);
    EXPECT_EQ(partial.count, 1u);
    EXPECT_EQ(partial.text.find("[Root]"), std::string::npos);

    // Written, read back and imported into an empty store: the same presets.
    const auto read = read_preset_library(written.text);
    ASSERT_TRUE(read.ok());
    MemoryPresetStore copy;
    const ImportReport report = import_preset_library(copy, *read, IDENTITY);
    EXPECT_EQ(import_summary(report), "Imported 2 presets");
    EXPECT_EQ(copy.list(), store.list());
    EXPECT_EQ(copy.load(PresetId(std::string("Bass"), "Deep")), "name = Deep\n");
}

std::string import(MemoryPresetStore& store, const std::string& sections) {
    const auto library =
        read_preset_library("# tessiline preset library\nlibrary = 1\n" + sections);
    EXPECT_TRUE(library.ok()) << library.error();
    return import_summary(import_preset_library(store, *library, IDENTITY));
}

TEST(PresetLibrary, ImportRenamesClashesAndSkipsWhatFails) {
    MemoryPresetStore store;
    ASSERT_TRUE(store.save(PresetId(std::string("Bass"), "pad"), "original").ok());
    ASSERT_TRUE(store.save(PresetId(std::string("Bass"), "Pad 2"), "second").ok());

    EXPECT_EQ(import(store, "[BASS/Pad]\nname = Pad\n"), "Imported 1 preset (1 renamed)");
    EXPECT_EQ(store.load(PresetId(std::string("Bass"), "pad")), "original");
    EXPECT_EQ(store.load(PresetId(std::string("Bass"), "Pad 2")), "second");
    EXPECT_EQ(store.load(PresetId(std::string("Bass"), "Pad 3")), "name = Pad\n");
    EXPECT_EQ(folder_names(store.list()), std::vector<std::string>{"Bass"});

    EXPECT_EQ(import(store, "[Keys/ Bell ]\nname = A\n[Keys/Bell]\nname = B\n"),
              "Imported 2 presets (1 renamed)");
    EXPECT_EQ(store.load(PresetId(std::string("Keys"), "Bell")), "name = A\n");
    EXPECT_EQ(store.load(PresetId(std::string("Keys"), "Bell 2")), "name = B\n");

    EXPECT_EQ(import(store, "[Bad]\nno equals sign\n[Good]\nname = Good\n"),
              "Imported 1 preset (1 skipped: \u201cBad\u201d: line 1: expected `key = value`, "
              "found \"no equals sign\")");
    EXPECT_EQ(import(store, "[A/B/C]\nname = x\n"),
              "Imported 0 presets (1 skipped: \u201cA/B/C\u201d: \"B/C\" can't be a preset name "
              "(no / \\ : or leading dot))");
    EXPECT_EQ(import(store, "[Other]\nproduct = Other Synth\nname = x\n"),
              "Imported 0 presets (1 skipped: \u201cOther\u201d: it is a Other Synth preset, not "
              "Poly-Mobbet)");
    EXPECT_EQ(import(store, "[Uncategorised/x]\nname = x\n[.hidden/]\n"),
              "Imported 0 presets (2 skipped: folder \u201c.hidden\u201d: \".hidden\" can't be a "
              "folder name (no / \\ : or leading dot))");
}

// A truncated library reads up to where it stops: the cut section keeps what it has.
TEST(PresetLibrary, TruncatedLibraryImportsWhatReads) {
    MemoryPresetStore store;
    ASSERT_TRUE(store.save(PresetId(std::nullopt, "Keep"), "mine").ok());
    EXPECT_EQ(import(store, "[Keep]\nname = Keep\np1 = 2\n[Cut]\nname = Cut\np1 = 0."),
              "Imported 2 presets (1 renamed)");
    EXPECT_EQ(store.load(PresetId(std::nullopt, "Keep")), "mine");
    EXPECT_EQ(store.load(PresetId(std::nullopt, "Cut")), "name = Cut\np1 = 0.\n");
    EXPECT_EQ(import(store, "[Cut2]\nname = Cut2\np1 = 0.5e"),
              "Imported 0 presets (1 skipped: \u201cCut2\u201d: line 2: \"0.5e\" is not a number)");
}

TEST(PresetLibrary, SummaryWording) {
    EXPECT_EQ(import_summary({}), "Imported 0 presets");
    EXPECT_EQ(import_summary({{}, 1, 0}), "Imported 1 preset");
    EXPECT_EQ(import_summary({{"first", "second"}, 3, 2}),
              "Imported 3 presets (2 renamed, 2 skipped: first)");
}

}  // namespace
}  // namespace tessiline
