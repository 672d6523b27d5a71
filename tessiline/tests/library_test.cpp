/*
 * Exercises the preset library format: a header comment, a "library = 1" line, an optional product
 * and version preamble, then [folder/name] sections of preset text and [folder/] lines for empty
 * folders. read_preset_library parses such text, write_preset_library builds it from a store and
 * lists what it leaves out, import_preset_library saves a parsed library into a store and reports
 * renames and skips, and import_summary words that report. PickyStore and SharedWithAnotherWriter
 * wrap a memory store through ForwardingStore's inner store to inject listing gaps, read failures
 * and names taken mid-import; the tests inspect that inner store directly.
 */
#include "tessiline/src/library.hpp"

#include <gtest/gtest.h>

#include <set>

#include "tessiline/src/preset_text.hpp"
#include "tessiline/tests/editor_fixture.hpp"
#include "tessiline/tests/store_fixture.hpp"

namespace tessiline {
namespace {

// The product and version the writer puts in the preamble and the importer compares each section's
// product line against.
const ProductIdentity IDENTITY{"Poly-Mobbet", "0.1.7"};

TEST(PresetLibrary, HeaderTest) {
    // Blank lines (LF or CRLF) and spaces around the header line are skipped, but the match is
    // case-sensitive and an empty text is no library.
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
    // A bracket line ending in a slash with nothing after it is an empty folder, not a section.
    EXPECT_EQ(library->empty_folders, std::vector<std::string>{"Keys"});
    ASSERT_EQ(library->sections.size(), 4u);
    EXPECT_EQ(library->sections[0].first, PresetId(std::string("Bass"), "Deep"));
    // Empty lines at both ends of a section body are dropped, but the spaces-only line before them
    // is kept, as are blank lines inside the body.
    EXPECT_EQ(library->sections[0].second, "# tessiline preset\nname = Deep\n\n# kept\n   \n");
    // The header splits at the first slash only, so [A/B/C] gives folder A and name B/C.
    EXPECT_EQ(library->sections[1].first, PresetId(std::string("A"), "B/C"));
    EXPECT_EQ(library->sections[2].first, PresetId(std::nullopt, "Root one"));
    // CRLF ends become LF, an indented bracket line is body text, and the [] line adds neither a
    // section nor a line to this body.
    EXPECT_EQ(library->sections[2].second, "name = Root one\n  [not a header]\n");
    EXPECT_EQ(library->sections[3].first, PresetId(std::nullopt, "Empty"));
    // A section with no body lines reads as a single line end.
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
    // "+1" reads as version 1, and a library with no sections or folders is valid.
    const auto empty = read_preset_library("# tessiline preset library\nlibrary = +1");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->sections.empty() && empty->empty_folders.empty());
}

TEST(PresetLibrary, WritesEveryListedPresetThatHasText) {
    MemoryPresetStore store;
    ASSERT_TRUE(store.create_folder("Keys").ok());
    // With no identity the writer leaves out the product and version lines.
    const auto empty = write_preset_library(store, std::nullopt);
    ASSERT_TRUE(empty.ok()) << empty.error();
    // A blank line precedes each section and each empty-folder line.
    EXPECT_EQ(empty->text, "# tessiline preset library\nlibrary = 1\n\n[Keys/]\n");
    EXPECT_EQ(empty->count, 0u);

    ASSERT_TRUE(store.save(PresetId(std::nullopt, "Root"), "name = Root\n\n\n").ok());
    ASSERT_TRUE(store.save(PresetId(std::string("Bass"), "Deep"), "name = Deep").ok());
    const auto written = write_preset_library(store, IDENTITY);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(written->count, 2u);
    EXPECT_TRUE(written->left_out.empty());
    // The root preset's trailing blank lines collapse to one line end and the unterminated Deep
    // text gains one; here the root preset comes first, then the folder's preset, then the empty
    // folder.
    EXPECT_EQ(written->text,
              "# tessiline preset library\nlibrary = 1\nproduct = Poly-Mobbet\nversion = 0.1.7\n"
              "\n[Root]\nname = Root\n"
              "\n[Bass/Deep]\nname = Deep\n"
              "\n[Keys/]\n");

    // Written, read back and imported into an empty store: the same presets.
    const auto read = read_preset_library(written->text);
    ASSERT_TRUE(read.ok());
    MemoryPresetStore copy;
    const ImportReport report = import_preset_library(copy, *read, IDENTITY);
    EXPECT_EQ(import_summary(report), "Imported 2 presets");
    // The copy ends with the same listing as the store it came from.
    EXPECT_EQ(copy.list(), store.list());
    // Reading the library gave Deep's text a line end, so the copy holds it with one though the
    // first store does not.
    EXPECT_EQ(copy.load(PresetId(std::string("Bass"), "Deep")), "name = Deep\n");
}

// A store whose listing leaves entries out and whose texts are not all presets.
class PickyStore final : public testing::ForwardingStore {
public:
    // Refuses the Huge preset with a reason the export must pass on; every other id reads from the
    // wrapped store.
    Outcome<StoredPreset> read(const PresetId& id) const override {
        if (id.name == "Huge") return fail("it is larger than 64 MiB, the most a preset may hold");
        return ForwardingStore::read(id);
    }
    // Reports one entry the listing leaves out, already worded with its quoted name.
    std::vector<std::string> unlisted() const override {
        return {"\u201cPasswd.preset\u201d: it is a link"};
    }
};

// left_out starts with the store's unlisted entries, then each preset whose read failed or whose
// text doesn't parse as a preset, prefixed by its curly-quoted name; only Good is written and
// counted.
TEST(PresetLibrary, ExportNamesEveryPresetItLeavesOutWithItsReason) {
    PickyStore store;
    for (const auto& [name, text] : {std::pair<const char*, const char*>{"Good", "name = Good\n"},
                                     {"Huge", "name = Huge\n"},
                                     {"Notes", "shopping list\n"},
                                     {"Wrong", "name = W\np1 = loud\n"}})
        ASSERT_TRUE(store.inner.save(PresetId(std::nullopt, name), text).ok());
    const auto written = write_preset_library(store, IDENTITY);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(written->count, 1u);
    EXPECT_NE(written->text.find("\n[Good]\nname = Good\n"), std::string::npos);
    EXPECT_EQ(written->text.find("[Huge]"), std::string::npos);
    EXPECT_EQ(written->left_out,
              (std::vector<std::string>{
                  "\u201cPasswd.preset\u201d: it is a link",
                  "\u201cHuge\u201d: it is larger than 64 MiB, the most a preset may hold",
                  "\u201cNotes\u201d: it doesn't read as a preset: line 1: expected `key = value`, "
                  "found \"shopping list\"",
                  "\u201cWrong\u201d: it doesn't read as a preset: line 2: \"loud\" is not a "
                  "number",
              }));
}

// One limit on both sides: the writer never makes a text the reader refuses.
TEST(PresetLibrary, ExportAndImportShareOneSizeLimit) {
    // Everything the writer emits before the preset body when there is no identity: 46 bytes.
    const std::string head = "# tessiline preset library\nlibrary = 1\n\n[Big]\n";
    const std::string name_line = "name = Big\n#";
    for (const size_t size : {MAX_LIBRARY_BYTES, MAX_LIBRARY_BYTES + 1}) {
        SCOPED_TRACE(size);
        // A comment line that brings the whole library to `size` bytes.
        MemoryPresetStore store;
        // The preset is name_line, then size - 59 x's, then a line end, so 46 + 12 + (size - 59) +
        // 1 is exactly size bytes of library.
        ASSERT_TRUE(
            store
                .save(
                    PresetId(std::nullopt, "Big"),
                    name_line + std::string(size - head.size() - name_line.size() - 1, 'x') + "\n")
                .ok());
        const auto written = write_preset_library(store, std::nullopt);
        if (size <= MAX_LIBRARY_BYTES) {
            ASSERT_TRUE(written.ok()) << written.error();
            EXPECT_EQ(written->text.size(), size);
            EXPECT_TRUE(read_preset_library(written->text).ok());
            // One byte more than the writer produced at the limit is refused, so both sides stop
            // at MAX_LIBRARY_BYTES.
            const auto longer = read_preset_library(written->text + "\n");
            ASSERT_FALSE(longer.ok());
            EXPECT_EQ(longer.error(),
                      "the library is larger than 64 MiB, the most a library may hold");
        } else {
            // One byte over makes the whole export fail rather than write a text the reader would
            // refuse.
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error(),
                      "the presets make more than 64 MiB of library text, the most a library may "
                      "hold (import would refuse it), so nothing was written");
        }
    }
}

// Wraps section text in a header and a library line, imports it with IDENTITY into the given store
// and returns the summary line.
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

    // Folders and names clash regardless of case: BASS/Pad goes into the existing Bass folder, pad
    // and Pad 2 are taken, so it becomes Pad 3.
    EXPECT_EQ(import(store, "[BASS/Pad]\nname = Pad\n"), "Imported 1 preset (1 renamed)");
    EXPECT_EQ(store.load(PresetId(std::string("Bass"), "pad")), "original");
    EXPECT_EQ(store.load(PresetId(std::string("Bass"), "Pad 2")), "second");
    EXPECT_EQ(store.load(PresetId(std::string("Bass"), "Pad 3")), "name = Pad\n");
    EXPECT_EQ(folder_names(store.list()), std::vector<std::string>{"Bass"});

    // The spaces around " Bell " are trimmed, and the second Bell clashes with the one just
    // imported, so it becomes Bell 2.
    EXPECT_EQ(import(store, "[Keys/ Bell ]\nname = A\n[Keys/Bell]\nname = B\n"),
              "Imported 2 presets (1 renamed)");
    EXPECT_EQ(store.load(PresetId(std::string("Keys"), "Bell")), "name = A\n");
    EXPECT_EQ(store.load(PresetId(std::string("Keys"), "Bell 2")), "name = B\n");

    // A section that fails to parse is skipped with its reason while later sections still import.
    EXPECT_EQ(import(store, "[Bad]\nno equals sign\n[Good]\nname = Good\n"),
              "Imported 1 preset (1 skipped: \u201cBad\u201d: line 1: expected `key = value`, "
              "found \"no equals sign\")");
    EXPECT_EQ(import(store, "[A/B/C]\nname = x\n"),
              "Imported 0 presets (1 skipped: \u201cA/B/C\u201d: \"B/C\" can't be a preset name "
              "(no / \\ : or leading dot))");
    EXPECT_EQ(import(store, "[Other]\nproduct = Other Synth\nname = x\n"),
              "Imported 0 presets (1 skipped: \u201cOther\u201d: it is a Other Synth preset, not "
              "Poly-Mobbet)");
    // Both entries count as skipped, but the summary quotes only the first reason, which here is
    // the empty folder's though it comes after the section in the text.
    EXPECT_EQ(import(store, "[Uncategorised/x]\nname = x\n[.hidden/]\n"),
              "Imported 0 presets (2 skipped: folder \u201c.hidden\u201d: \".hidden\" can't be a "
              "folder name (no / \\ : or leading dot))");
}

// Names too long for a file are skipped by the name rule, each with its reason, before the
// store is asked; a clash that a number would make too long is skipped too, not cut.
TEST(PresetLibrary, ImportSkipsNamesTooLongForAFile) {
    MemoryPresetStore store;
    // 248 bytes is the preset-name limit and 256 is one past the 255-byte folder limit: longest
    // fits, longest plus x does not, and a second longest would need " 2", making 250.
    const std::string longest(248, 'n'), folder(256, 'f');
    ImportReport report;
    {
        const auto library = read_preset_library(
            "# tessiline preset library\nlibrary = 1\n[" + longest + "]\nname = L\n[" + longest +
            "x]\nname = X\n[" + longest + "]\nname = Again\n[" + folder + "/A]\nname = A\n[" +
            folder + "/]\n");
        ASSERT_TRUE(library.ok()) << library.error();
        report = import_preset_library(store, *library, IDENTITY);
    }
    // The empty folder's reason comes first, then the sections in order; the long folder's section
    // is refused on its folder name.
    EXPECT_EQ(report.imported, 1u);
    EXPECT_EQ(
        report.skipped,
        (std::vector<std::string>{
            "folder \u201c" + folder +
                "\u201d: a folder name can have at most 255 bytes of UTF-8; this one has 256",
            "\u201c" + longest +
                "x\u201d: a preset name can have at most 248 bytes of UTF-8; this one has 249",
            "\u201c" + longest +
                "\u201d: the name is taken, and with a number it is too long: a preset name "
                "can have at most 248 bytes of UTF-8; this one has 250",
            "\u201c" + folder +
                "/A\u201d: a folder name can have at most 255 bytes of "
                "UTF-8; this one has 256",
        }));
    // Only the one root preset was saved, and no folder was made for the refused name.
    EXPECT_EQ(store.list(), (std::vector<PresetFolder>{{std::nullopt, {longest}}}));
    EXPECT_EQ(store.load(PresetId(std::nullopt, longest)), "name = L\n");
}

// A memory store that another writer shares: the names in `others` are taken by it between the
// import's listing and its save.
class SharedWithAnotherWriter final : public testing::ForwardingStore {
public:
    // Names a New save is told are taken; erase removes each, so each is taken only once.
    std::set<std::string> others;

    // For a New save of a name in others, the other writer's text is stored under that name and
    // Taken is returned, so the importer has to try the next number; every other save passes
    // through.
    Outcome<SaveResult> write(const PresetId& id, std::string_view text, SaveMode how) override {
        if (how.kind == SaveMode::Kind::New && others.erase(id.name) != 0) {
            EXPECT_TRUE(inner.save(id, "the other writer's").ok());
            return SaveResult{SaveResult::Kind::Taken, {}};
        }
        return ForwardingStore::write(id, text, how);
    }
};

TEST(PresetLibrary, ImportCountsPastTakenNamesAndNeverReplaces) {
    struct Case {
        const char* what;
        std::vector<std::string> before;  // in the root
        std::set<std::string> others;     // taken while the import runs
        std::vector<std::string> saved;   // the names the four sections get, in order
    };
    // With pad, Pad 2 and PAD 4 present, the first section finds Pad and Pad 2 taken and lands on
    // Pad 3; the second also finds PAD 4 taken and gets Pad 5. When the other writer takes Pad and
    // then Pad 3, the first section ends at Pad 2 and the second at Pad 4.
    const Case cases[] = {
        {"an empty folder", {}, {}, {"Pad", "Pad 2", "Pad 3", "Pad 4"}},
        {"names already there in any case",
         {"pad", "Pad 2", "PAD 4"},
         {},
         {"Pad 3", "Pad 5", "Pad 6", "Pad 7"}},
        {"names another writer takes meanwhile",
         {},
         {"Pad", "Pad 3"},
         {"Pad 2", "Pad 4", "Pad 5", "Pad 6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedWithAnotherWriter store;
        for (const std::string& name : c.before)
            ASSERT_TRUE(store.inner.save(PresetId(std::nullopt, name), "mine").ok());
        store.others = c.others;
        std::string sections;
        for (int i = 1; i <= 4; ++i) sections += "[Pad]\nname = " + std::to_string(i) + "\n";
        const auto library =
            read_preset_library("# tessiline preset library\nlibrary = 1\n" + sections);
        ASSERT_TRUE(library.ok());
        const ImportReport report = import_preset_library(store, *library, IDENTITY);
        EXPECT_EQ(report.imported, 4u);
        EXPECT_TRUE(report.skipped.empty());
        for (size_t i = 0; i < c.saved.size(); ++i)
            EXPECT_EQ(store.inner.load(PresetId(std::nullopt, c.saved[i])),
                      "name = " + std::to_string(i + 1) + "\n")
                << c.saved[i];
        for (const std::string& name : c.before)
            EXPECT_EQ(store.inner.load(PresetId(std::nullopt, name)), "mine");
        for (const std::string& name : c.others)
            EXPECT_EQ(store.inner.load(PresetId(std::nullopt, name)), "the other writer's");
        // The root holds every earlier, imported and other-writer preset side by side, so no save
        // replaced one.
        EXPECT_EQ(store.inner.list()[0].names.size(), 4 + c.before.size() + c.others.size());
    }
}

// truncation_signs flags a missing final line end and a section with the given product whose
// parameter lines stop early; sections with no product line or another product, and Mixed with p2
// before p1, get no sign though they hold fewer than three.
TEST(PresetLibrary, SignsOfACutShortLibrary) {
    // Three parameters stand for the product's table.
    const model::ParamSpec table[] = {
        testing::param_row(model::ParamKind::Continuous, "A", 0, 1, 0, 1),
        testing::param_row(model::ParamKind::Continuous, "B", 0, 1, 0, 2),
        testing::param_row(model::ParamKind::Continuous, "C", 0, 1, 0, 3),
    };
    const std::string head = "# tessiline preset library\nlibrary = 1\n";
    const std::string ours = "product = Poly-Mobbet\nversion = 0.1.7\n";
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {head + "\n[A]\n" + ours + "name = A\np1 = 0\np2 = 0\np3 = 0\n", {}},
        {head + "\n[A]\n" + ours + "name = A\np1 = 0\np2 = 0\np3 = 0",
         {"its last line has no line end"}},
        {head + "\n[A]\n" + ours + "name = A\np1 = 0\np2 = 0\n\n[B]\n" + ours + "name = B\n",
         {"\u201cA\u201d stops after 2 of the 3 parameter lines Poly-Mobbet writes",
          "\u201cB\u201d stops after 0 of the 3 parameter lines Poly-Mobbet writes"}},
        // Hand-made presets, and presets of other makers, may hold what they like.
        {head + "\n[Mine]\nname = Mine\np2 = 1\n\n[Theirs]\nproduct = Other\nname = T\np1 = 0\n",
         {}},
        {head + "\n[Mixed]\n" + ours + "name = M\np2 = 0\np1 = 0\n", {}},
    };
    for (const auto& [text, signs] : cases) {
        const auto library = read_preset_library(text);
        ASSERT_TRUE(library.ok()) << library.error();
        // The raw text goes in beside the parsed library; the line-end sign is about its last
        // line.
        EXPECT_EQ(truncation_signs(text, *library, "Poly-Mobbet", table), signs) << text;
    }
}

// A UTF-8 byte order mark at the very start is dropped from library and preset text alike, and
// CRLF ends read as in any library.
TEST(PresetLibrary, AByteOrderMarkIsNoPartOfTheText) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string text =
        bom + "# tessiline preset library\r\nlibrary = 1\r\n[A]\r\nname = A\r\n";
    EXPECT_TRUE(is_preset_library(text));
    const auto library = read_preset_library(text);
    ASSERT_TRUE(library.ok()) << library.error();
    ASSERT_EQ(library->sections.size(), 1u);
    const auto preset = read_preset_text(bom + "name = A\n");
    ASSERT_TRUE(preset.ok()) << preset.error();
    EXPECT_EQ(preset->name, "A");
    // Only at the very start: anywhere else it is text like any other.
    EXPECT_FALSE(read_preset_text("\n" + bom + "name = A\n").ok());
}

// A truncated library reads up to where it stops: the cut section keeps what it has.
TEST(PresetLibrary, TruncatedLibraryImportsWhatReads) {
    MemoryPresetStore store;
    ASSERT_TRUE(store.save(PresetId(std::nullopt, "Keep"), "mine").ok());
    // "p1 = 0." still reads as a number, so the cut section imports with a line end added; Keep
    // clashes with the stored preset, so it is renamed and the original keeps its text.
    EXPECT_EQ(import(store, "[Keep]\nname = Keep\np1 = 2\n[Cut]\nname = Cut\np1 = 0."),
              "Imported 2 presets (1 renamed)");
    EXPECT_EQ(store.load(PresetId(std::nullopt, "Keep")), "mine");
    EXPECT_EQ(store.load(PresetId(std::nullopt, "Cut")), "name = Cut\np1 = 0.\n");
    // "0.5e" is no number, so here the cut section is skipped instead.
    EXPECT_EQ(import(store, "[Cut2]\nname = Cut2\np1 = 0.5e"),
              "Imported 0 presets (1 skipped: \u201cCut2\u201d: line 2: \"0.5e\" is not a number)");
}

TEST(PresetLibrary, SummaryWording) {
    // ImportReport's fields go skipped reasons, imported, renamed: one preset takes the singular,
    // the parenthesis appears only with renames or skips, and only the first skipped reason is
    // quoted.
    EXPECT_EQ(import_summary({}), "Imported 0 presets");
    EXPECT_EQ(import_summary({{}, 1, 0}), "Imported 1 preset");
    EXPECT_EQ(import_summary({{"first", "second"}, 3, 2}),
              "Imported 3 presets (2 renamed, 2 skipped: first)");
}

}  // namespace
}  // namespace tessiline
