/*
 * Checks the plain-text preset format. write_preset_text turns a Preset and a parameter table into
 * "key = value" lines with readable trailing comments. read_preset_text parses that text back, or
 * returns a message naming the line. A round trip through both must reproduce the text bit for
 * bit. Further tests cover the product and version check, parse_version, preset_values mapping a
 * preset onto the table, and Preset::from_model. The read and write tests share one static
 * four-row table.
 */
#include "tessiline/src/preset_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

namespace tessiline {
namespace {

using model::ParamKind;
using model::ParamSpec;

// Labels for the stepped row, indexed by its value 0 to 4.
constexpr std::string_view SCALE_LABELS[] = {"32'", "16'", "8'", "4'", "2'"};

// Builds one automatable table row from the given kind, id, name, range, default and labels.
ParamSpec row(ParamKind kind, uint32_t id, std::string_view name, float min, float max,
              float default_value, std::span<const std::string_view> labels = {}) {
    ParamSpec spec{};
    spec.kind = kind;
    spec.labels = labels;
    spec.name = name;
    spec.min = min;
    spec.max = max;
    spec.default_value = default_value;
    spec.id = id;
    spec.automatable = true;
    return spec;
}

// A few rows of each kind, ids out of order on purpose.
const std::vector<ParamSpec>& table() {
    // The vector is static, so every call returns the same rows and their spans into SCALE_LABELS
    // stay valid.
    static const std::vector<ParamSpec> rows = {
        row(ParamKind::Stepped, 1, "Scale", 0, 4, 2, SCALE_LABELS),
        row(ParamKind::Continuous, 4, "Balance", 0, 1, 0),
        row(ParamKind::Continuous, 29, "Gain", 0, 2, 1),
        row(ParamKind::Toggle, 44, "Mod 2 On", 0, 1, 0),
    };
    return rows;
}

// Header fields come out in a fixed order, whatever order they were set in, and the newline in the
// name becomes a space. Parameters keep the preset's own order. A parameter whose id is in the
// table gets "# name", plus the label for a stepped value (3 is "4'") or On for a toggle. Id 7 has
// no row, so it gets no comment.
TEST(PresetText, WritesHeaderFieldsAndCommentedParameterLines) {
    Preset preset;
    preset.name = "Cheery\nPotato";
    preset.product = "Poly-Mobbet";
    preset.version = "0.1.7";
    preset.category = "Keys";
    preset.author = "";  // set but empty: left out
    preset.comment = "Random Keys, seed 78SM8";
    preset.params = {{1, 3.0f}, {4, 0.13926646f}, {44, 1.0f}, {7, 0.25f}, {29, 0.668f}};
    EXPECT_EQ(write_preset_text(preset, table()),
              "# tessiline preset\n"
              "format = 1\n"
              "product = Poly-Mobbet\n"
              "version = 0.1.7\n"
              "name = Cheery Potato\n"
              "category = Keys\n"
              "comment = Random Keys, seed 78SM8\n"
              "p1 = 3  # Scale: 4'\n"
              "p4 = 0.13926646  # Balance\n"
              "p44 = 1  # Mod 2 On: On\n"
              "p7 = 0.25\n"
              "p29 = 0.668  # Gain\n");
}

TEST(PresetText, AnEmptyNameIsStillWritten) {
    Preset preset;
    // name is the one header field written even when it was never set.
    EXPECT_EQ(write_preset_text(preset, table()), "# tessiline preset\nformat = 1\nname = \n");
}

struct ReadCase {
    std::string text;
    std::string expected;  // the name when it reads, else the message
    bool reads;
};

TEST(PresetText, ReaderResultsAndMessages) {
    const std::string unknown_tail =
        " (expected `format`, `product`, `version`, `name`, `category`, `author`, `comment` or "
        "`p<id>`)";
    // A name keeps any "#" and inner text and loses only outer white space, and a later name line
    // replaces an earlier one. format must read as the integer 1, so "01" and "+1" pass but "1.0"
    // fails. Keys are case-sensitive, and p<id> needs digits that fit 32 bits. Numbers must be
    // finite floats, and a trailing "# ..." after a number is dropped before parsing. A 4096-byte
    // line of NUL bytes is quoted only up to its first 80 bytes, followed by an ellipsis.
    const ReadCase cases[] = {
        {"name = X", "X", true},
        {"name =", "", true},
        {"# tessiline preset\n\n  # a comment\nname = Bell # 2\n", "Bell # 2", true},
        {"name =   padded   \n", "padded", true},
        {"name = a\nname = b\n", "b", true},
        {"format = 01\nname = X", "X", true},
        {"format = +1 # the format\nname = X", "X", true},
        {"name = X\r\np5 = 1\r\n", "X", true},
        {"\xc2\xa0name\xe3\x80\x80= X\xc2\xa0\n", "X", true},
        {"", "no `name = ...` line", false},
        {"# only\n# comments\n\n", "no `name = ...` line", false},
        {"name = X\nformat = 2\n",
         "line 2: preset format \"2\" is not supported (this build "
         "reads format 1)",
         false},
        {"format = 1.0\nname = X",
         "line 1: preset format \"1.0\" is not supported (this build "
         "reads format 1)",
         false},
        {"# tessiline preset\nformat = 1\njust words\n",
         "line 3: expected `key = value`, found \"just words\"", false},
        {"name # = X\n", "line 1: expected `key = value`, found \"name\"", false},
        {"Name = X", "line 1: unknown key \"Name\"" + unknown_tail, false},
        {"name = X\np = 1", "line 2: unknown key \"p\"" + unknown_tail, false},
        {"name = X\np+ = 1", "line 2: unknown key \"p+\"" + unknown_tail, false},
        {"name = X\np-3 = 1", "line 2: unknown key \"p-3\"" + unknown_tail, false},
        {"name = X\nP1 = 1", "line 2: unknown key \"P1\"" + unknown_tail, false},
        {"name = X\np4294967296 = 1", "line 2: unknown key \"p4294967296\"" + unknown_tail, false},
        {"name = X\np5 = abc", "line 2: \"abc\" is not a number", false},
        {"name = X\np5 = nan", "line 2: \"nan\" is not a number", false},
        {"name = X\np5 = -inf # low", "line 2: \"-inf\" is not a number", false},
        {"name = X\np5 = 1e39", "line 2: \"1e39\" is not a number", false},
        {"name = X\np5 =", "line 2: \"\" is not a number", false},
        {"name = X\n\xff\xfe = 1\n", "line 2: the text is not valid UTF-8", false},
        {std::string(4096, '\0'),
         "line 1: expected `key = value`, found \"" + std::string(80, '\0') + "\u2026\"", false},
    };
    // The ASSERT stops on a wrong ok(), so the next line never dereferences a failed result.
    for (const ReadCase& c : cases) {
        const auto preset = read_preset_text(c.text);
        ASSERT_EQ(preset.ok(), c.reads)
            << c.text << " -> " << (preset ? preset->name : preset.error());
        EXPECT_EQ(c.reads ? preset->name : preset.error(), c.expected) << c.text;
    }
}

TEST(PresetText, ReadsFieldsAndParametersInTextOrder) {
    // Values are trimmed and split at the first "=", so "a = b" stays whole as the comment.
    // Parameters keep text order, including the repeated id 5 and the "+5" spelling. "p1=3" needs
    // no spaces and no final newline.
    const auto preset = read_preset_text(
        "# tessiline preset\n"
        "format = 1\n"
        "product =  Poly-Mobbet \n"
        "version = 0.1.7\n"
        "name = N\n"
        "category = Keys\n"
        "author = A # B\n"
        "comment = a = b\n"
        "p5 = 0.25  # VCO 2\n"
        "p+5 = 1\n"
        "p999 = -0\n"
        "p1=3");
    ASSERT_TRUE(preset.ok()) << preset.error();
    EXPECT_EQ(preset->product, "Poly-Mobbet");
    EXPECT_EQ(preset->version, "0.1.7");
    EXPECT_EQ(preset->category, "Keys");
    EXPECT_EQ(preset->author, "A # B");
    EXPECT_EQ(preset->comment, "a = b");
    const std::vector<std::pair<uint32_t, float>> params = {
        {5, 0.25f}, {5, 1.0f}, {999, -0.0f}, {1, 3.0f}};
    EXPECT_EQ(preset->params, params);
}

TEST(PresetText, LargeAndDamagedTextsNeitherCrashNorStall) {
    // Ten megabytes of parameter lines read in full.
    std::string big = "name = Big\n";
    while (big.size() < 10'000'000) big += "p4 = 0.5\n";
    const auto preset = read_preset_text(big);
    ASSERT_TRUE(preset.ok());
    // "name = Big\n" is 11 bytes and each "p4 = 0.5\n" is 9, so every parameter line must be
    // counted.
    EXPECT_EQ(preset->params.size(), (big.size() - 11) / 9);

    // One ten-megabyte line without "=": the message quotes only its start.
    const auto line = read_preset_text(std::string(10'000'000, 'x'));
    ASSERT_FALSE(line.ok());
    // The message stays short rather than copying the whole line.
    EXPECT_LT(line.error().size(), 200u);
}

// Writing what was read gives the text back, for every text the writer makes.
TEST(PresetText, WriteAfterReadIsTheSameTextAndReadAfterWriteTheSamePreset) {
    // The fixed seed keeps the run repeatable. Random 32-bit patterns filtered to finite floats
    // reach subnormals, negative zero and extreme magnitudes.
    std::mt19937 rng(7);
    // The names include newlines, "=", "#", padding and non-ASCII letters. The writer may change
    // some of them, which is why the check rewrites the read preset instead of comparing names.
    const char* names[] = {"", "Bass", "  spaced  ", "multi\nline\r\nname", "a = b # c", "Ünïcödé"};
    for (int i = 0; i < 500; ++i) {
        Preset preset;
        preset.name = names[i % 6];
        if (i % 2) preset.product = "Poly-Mobbet";
        if (i % 3) preset.comment = names[(i + 1) % 6];
        if (i % 5 == 0) preset.category = "Pad";
        for (int k = 0; k < 8; ++k) {
            float value;
            do {
                value = std::bit_cast<float>(static_cast<uint32_t>(rng()));
            } while (!std::isfinite(value));
            // The ids include one with no table row and the largest 32-bit id.
            const uint32_t ids[] = {1, 4, 29, 44, 7, 4294967295u};
            preset.params.emplace_back(ids[rng() % 6], value);
        }
        const std::string text = write_preset_text(preset, table());
        const auto read = read_preset_text(text);
        ASSERT_TRUE(read.ok()) << read.error() << "\n" << text;
        EXPECT_EQ(write_preset_text(*read, table()), text);
        ASSERT_EQ(read->params.size(), preset.params.size());
        for (size_t k = 0; k < preset.params.size(); ++k) {
            EXPECT_EQ(read->params[k].first, preset.params[k].first);
            // Comparing bit patterns proves the written numbers are exact, including the sign of
            // zero.
            EXPECT_EQ(std::bit_cast<uint32_t>(read->params[k].second),
                      std::bit_cast<uint32_t>(preset.params[k].second));
        }
    }
}

TEST(PresetText, CompatibilityMessages) {
    struct Case {
        std::optional<std::string> product, version;
        std::string message;  // empty: passes
    };
    // The product matches after trimming and ignoring case, but not when a letter differs. A
    // version passes when its major and minor equal the running version's, whatever its patch or
    // suffix. A missing product or version is not refused.
    const Case cases[] = {
        {std::nullopt, std::nullopt, ""},
        {"Poly-Mobbet", "0.1.7", ""},
        {" POLY-MOBBET ", "0.1.0", ""},
        {std::nullopt, "0.1.99-beta", ""},
        {"Other Synth", "0.1.7", "it is a Other Synth preset, not Poly-Mobbet"},
        {"Pöly-Mobbet", "0.1.7", "it is a Pöly-Mobbet preset, not Poly-Mobbet"},
        {"Poly-Mobbet", "0.2.0",
         "it was made by Poly-Mobbet 0.2.0; this is 0.1.7, which reads 0.1.x"},
        {"Poly-Mobbet", "0.0.9",
         "it was made by Poly-Mobbet 0.0.9; this is 0.1.7, which reads 0.1.x"},
        {"Poly-Mobbet", "0.1", "its version \u201c0.1\u201d isn't major.minor.patch"},
        {"Poly-Mobbet", " ", "its version \u201c\u201d isn't major.minor.patch"},
    };
    for (const Case& c : cases) {
        // The last two arguments are the running product's name and version.
        const Status status = check_preset_compat(c.product, c.version, "Poly-Mobbet", "0.1.7");
        EXPECT_EQ(status.ok() ? std::string() : status.error(), c.message);
    }
}

TEST(PresetText, VersionParse) {
    using V = std::optional<std::pair<uint64_t, uint64_t>>;
    // Only major and minor come back, and the text is trimmed first. A major one above 2^64 - 1 is
    // refused rather than wrapped, and a leading letter or an empty string fails.
    const std::pair<const char*, V> cases[] = {
        {"0.1.7", V({0, 1})},
        {" 1.2.3-beta+7 ", V({1, 2})},
        {"1-2+3", V({1, 2})},
        {"18446744073709551615.0.0", V({18446744073709551615ull, 0})},
        {"18446744073709551616.0.0", V()},
        {"1.2", V()},
        {"1..3", V()},
        {"1.2.", V()},
        {"1.2.x", V()},
        {"v1.2.3", V()},
        {"", V()},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_version(text), expected) << text;
}

TEST(PresetText, ValuesForApplying) {
    Preset preset;
    // Values come back in table order, one per row. Scale's 3.4 lands on step 3, Balance ends at
    // its max 1, and the toggle's 0.7 becomes 1. Gain is missing, so it keeps its default 1. Id
    // 777 has no row, so it is ignored.
    preset.params = {{4, 2.0f}, {4, 0.5f}, {1, 3.4f}, {777, 1.0f}, {44, 0.7f}};
    const std::vector<float> expected = {3.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(preset_values(preset, table()), expected);

    const auto only_name = read_preset_text("name = X");
    ASSERT_TRUE(only_name.ok());
    // With no parameters, every row takes its default value.
    EXPECT_EQ(preset_values(*only_name, table()), (std::vector<float>{2.0f, 0.0f, 1.0f, 0.0f}));
}

TEST(PresetText, FromModelHoldsOnePairPerRowInTableOrder) {
    // The values are given in table order, one per row.
    const float values[] = {1.0f, 0.25f, 0.668f, 1.0f};
    const Preset preset = Preset::from_model("Now", table(), values);
    EXPECT_EQ(preset.name, "Now");
    const std::vector<std::pair<uint32_t, float>> params = {
        {1, 1.0f}, {4, 0.25f}, {29, 0.668f}, {44, 1.0f}};
    EXPECT_EQ(preset.params, params);
    // from_model sets only the name and params.
    EXPECT_FALSE(preset.product || preset.version || preset.category || preset.author ||
                 preset.comment);
}

}  // namespace
}  // namespace tessiline
