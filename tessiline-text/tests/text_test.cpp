/*
 * Tests the text renderer and the UTF-8 helpers through the calling thread's renderer. The tests
 * cover kerning and widths, caching of glyphs per quarter pixel, line metrics, bad text and bad
 * sizes, exact blending, clipping checked with guard rows around the pixel buffer, ellipsis
 * fitting, per-thread renderers, font parse errors and UTF-8 round trips. Most expected values are
 * derived from the advances, kerning and coverage that the renderer itself reports. That way they
 * follow the embedded font instead of fixed pixel counts.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-text/src/lib.hpp"
#include "tessiline-text/src/utf8.hpp"

namespace tessiline::text {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// On one thread every call returns the same renderer, so its glyph cache carries over from test to
// test.
TextRenderer& renderer() { return TextRenderer::thread_init(); }

// Advance of one character at a pixel size, as the glyph cache has it.
float advance(char32_t c, float px) { return renderer().glyph(c, px).advance; }

TEST(TextRenderer, KerningComesFromTheFontsPairTable) {
    struct Case {
        const char* pair;
        bool kerned;
    };
    const Case cases[] = {{"AV", true}, {"To", true}, {"LT", true}, {"ll", false}};
    for (const Case& c : cases)
        for (float size : {11.0f, 22.0f})
            for (float scale : {1.0f, 1.5f}) {
                SCOPED_TRACE(std::string(c.pair) + " at " + std::to_string(size) + " x " +
                             std::to_string(scale));
                // p is the device pixel size at which glyphs are rasterised; for example 11 x 1.5
                // gives 16.5.
                const float p = size * scale;
                const int32_t units = renderer().kerning_units(c.pair[0], c.pair[1]);
                EXPECT_EQ(units != 0, c.kerned);
                // Converts the kerning from font units to pixels as units x p / units_per_em.
                const float kern =
                    static_cast<float>(units) * p / static_cast<float>(renderer().units_per_em());
                // Advances and kerning are in device pixels, and dividing by scale turns their sum
                // into the logical points that text_width returns.
                const float expected =
                    (advance(c.pair[0], p) + kern + advance(c.pair[1], p)) / scale;
                EXPECT_FLOAT_EQ(renderer().text_width(c.pair, size, scale), expected);
            }
    // The font has no legacy kern table: the pair adjustment must come from GPOS.
    EXPECT_LT(renderer().text_width("AV", 11, 1),
              renderer().text_width("A", 11, 1) + renderer().text_width("V", 11, 1) - 0.5f);
}

TEST(TextRenderer, GlyphsAreCachedPerQuarterPixel) {
    struct Case {
        float px;
        uint32_t key;
    };
    // Keys are round(px x 4): 11.0 gives 44, 11.1 gives 44.4 and so 44, and 11.2 gives 44.8 and so
    // 45. Sizes that are zero, negative or NaN give 0, and 1e20 saturates.
    const Case keys[] = {{11.0f, 44},
                         {11.1f, 44},
                         {11.2f, 45},
                         {0.0f, 0},
                         {-3.0f, 0},
                         {NaN, 0},
                         {1e20f, std::numeric_limits<uint32_t>::max()}};
    for (const Case& c : keys) EXPECT_EQ(size_key(c.px), c.key) << c.px;

    const Glyph& a = renderer().glyph('Q', 11.0f);
    // The same key must return the same cached object, so the addresses are compared.
    EXPECT_EQ(&renderer().glyph('Q', 11.1f), &a);
    EXPECT_NE(&renderer().glyph('Q', 11.2f), &a);
    // Advances come from the rasterised size, not the requested one.
    EXPECT_FLOAT_EQ(renderer().glyph('Q', 11.1f).advance, renderer().glyph('Q', 11.0f).advance);

    (void)renderer().text_width("A", 13, 1);
    // 13 x 4 gives key 52, and 13.05 x 4 = 52.2 also rounds to 52, so the later measurements must
    // add no glyphs.
    const size_t count = renderer().cached_glyph_count();
    (void)renderer().text_width("A", 13, 1);
    (void)renderer().text_width("AAA", 13.05f, 1);
    EXPECT_EQ(renderer().cached_glyph_count(), count);
}

TEST(TextRenderer, LineMetricsScaleTheFontsAscentAndDescent) {
    const auto [ascent, descent] = renderer().line_metrics(11);
    EXPECT_FLOAT_EQ(ascent, 1070 * 11 / 1000.0f);
    EXPECT_FLOAT_EQ(descent, -375 * 11 / 1000.0f);
}

TEST(TextRenderer, BadTextMeasuresAndDrawsWithoutFailing) {
    // A private-use character has no mapping, so its advance is the one every unmapped or replaced
    // character is expected to share.
    const float notdef = advance(0xE000, 22);  // unmapped: glyph 0 of the font
    EXPECT_GT(notdef, 0.0f);
    EXPECT_FLOAT_EQ(advance(0x10FFFF, 22), notdef);
    // Malformed UTF-8 decodes as U+FFFD, which the font lacks too.
    EXPECT_FLOAT_EQ(renderer().text_width("\xEE\x80\x80", 22, 1), notdef);
    EXPECT_FLOAT_EQ(renderer().text_width("\xFF", 22, 1), notdef);
    // The lead byte and one valid continuation byte are consumed together before the text ends, so
    // the result is a single replacement.
    EXPECT_FLOAT_EQ(renderer().text_width("\xE2\x82", 22, 1), notdef);  // cut short: one character
    // 0xC0 is never accepted as a lead byte, so each of the two bytes becomes its own replacement.
    EXPECT_FLOAT_EQ(renderer().text_width("\xC0\xAF", 22, 1), 2 * notdef);  // two bad bytes
    EXPECT_EQ(renderer().text_width("", 22, 1), 0.0f);
    for (float size : {0.0f, -4.0f, NaN, INF})
        EXPECT_EQ(renderer().text_width("AV", size, 1), 0.0f);
    for (float scale : {0.0f, -1.0f, NaN, INF})
        EXPECT_EQ(renderer().text_width("AV", 11, scale), 0.0f);

    const Pixmap target(40, 20);
    // When nothing is drawn, the returned pen position is just the starting x.
    EXPECT_EQ(renderer().draw_text_plain(target, "", 3, 10, {}, {}), 3.0f);
    EXPECT_EQ(renderer().draw_text_plain(target, "AV", 3, 10, {}, {0.0f, 0, 0}), 3.0f);
    EXPECT_EQ(renderer().draw_text_plain(target, "AV", 3, 10, {.size = NaN}, {}), 3.0f);
}

TEST(TextRenderer, BlendIsExactIntegerPremultipliedOver) {
    struct Case {
        Rgba8 target;
        uint8_t coverage;
        Rgba8 colour;
        Rgba8 result;
    };
    // Source-over in premultiplied integers. For example, target blue 255 under colour (128, 0, 0,
    // 128) at full coverage keeps 255 x 127 / 255 = 127 blue, and alpha becomes 128 + 127 = 255.
    const Case cases[] = {
        {{0, 0, 0, 0}, 255, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {{10, 200, 30, 255}, 255, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {{0, 0, 0, 0}, 128, {255, 255, 255, 255}, {128, 128, 128, 128}},
        {{0, 0, 255, 255}, 255, {128, 0, 0, 128}, {128, 0, 127, 255}},
        {{0, 0, 0, 0}, 255, {128, 0, 0, 128}, {128, 0, 0, 128}},
        {{0, 0, 255, 255}, 64, {255, 0, 0, 255}, {64, 0, 191, 255}},
        {{50, 50, 50, 100}, 0, {255, 255, 255, 255}, {50, 50, 50, 100}},
    };
    for (const Case& c : cases) {
        const Rgba8 r = blend_coverage(c.target, c.coverage, c.colour);
        EXPECT_EQ(r, c.result) << int(r.r) << "," << int(r.g) << "," << int(r.b) << "," << int(r.a);
    }
}

// Draws "l" once over a background and checks every pixel the glyph covers fully.
TEST(TextRenderer, DrawingBlendsFullyCoveredPixelsExactly) {
    struct Case {
        TextStyle style;
        Rgba8 background, expected;
    };
    const Case cases[] = {
        {{1, 1, 1, 1, 22}, {255, 0, 0, 255}, {255, 255, 255, 255}},
        {{1, 0, 0, 0.5f, 22}, {0, 0, 0, 0}, {128, 0, 0, 128}},
        {{1, 0, 0, 0.5f, 22}, {0, 0, 255, 255}, {128, 0, 127, 255}},
        {{2, -1, NaN, 1, 22}, {0, 0, 0, 0}, {255, 0, 0, 255}},  // channels clamp, NaN counts as 0
    };
    // At size 22 and scale 1 the draw uses this same cached glyph, so its coverage map locates the
    // pixels.
    const Glyph& g = renderer().glyph('l', 22);
    for (const Case& c : cases) {
        const Pixmap target(30, 40);
        target.fill(c.background);
        const float end = renderer().draw_text_plain(target, "l", 10, 30, c.style, {});
        EXPECT_FLOAT_EQ(end, 10 + g.advance);
        int full = 0;
        for (int32_t j = 0; j < g.height; ++j)
            for (int32_t i = 0; i < g.width; ++i) {
                const uint8_t cov = g.coverage[j * g.width + i];
                // The bitmap's left edge is at pen x + left. Its top is at baseline y - bottom -
                // height, and row j of the coverage counts down from that top.
                const Rgba8 px = target.pixel(10 + g.left + i, 30 - g.bottom - g.height + j);
                // Only full and zero coverage have exact expected pixels; partial coverage is left
                // unchecked.
                if (cov == 255) {
                    ++full;
                    EXPECT_EQ(px, c.expected);
                } else if (cov == 0) {
                    EXPECT_EQ(px, c.background);
                }
            }
        EXPECT_GT(full, 0);
    }
}

// A pixmap over a buffer with guard rows above and below, so stray writes show.
struct GuardedPixmap {
    static constexpr int32_t W = 48, H = 24, GUARD = 64;
    // Every word is filled with a sentinel. The pixmap uses only the middle H rows, and its stride
    // of W x 4 leaves no row padding.
    std::vector<uint32_t> buffer = std::vector<uint32_t>((H + 2 * GUARD) * W, 0xA5A5A5A5u);
    // cairo_image_surface_create_for_data does not own the buffer. Because buffer is declared
    // first, it is built before the pixmap and destroyed after it.
    Pixmap pixmap = Pixmap::adopt(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(buffer.data() + GUARD * W), CAIRO_FORMAT_ARGB32, W, H,
        W * 4));
    bool guards_intact() const {
        // Checks GUARD x W words at each end of the buffer for any write outside the pixmap.
        for (int32_t i = 0; i < GUARD * W; ++i)
            if (buffer[i] != 0xA5A5A5A5u || buffer[buffer.size() - 1 - i] != 0xA5A5A5A5u)
                return false;
        return true;
    }
    int changed_pixels() const {
        int n = 0;
        // Counts pixels that no longer hold the sentinel; a pixel drawn to exactly the sentinel
        // value would not count.
        for (int32_t i = GUARD * W; i < (GUARD + H) * W; ++i) n += buffer[i] != 0xA5A5A5A5u;
        return n;
    }
};

TEST(TextRenderer, ClipsToThePixmapAndTheClipBox) {
    struct Case {
        const char* what;
        float x, y, size;
        Transform transform;
        std::optional<ClipRect> clip;
        bool draws;
    };
    // draws says whether any pixel is expected to change. Among these cases, a clip of NaN draws
    // nothing, while a clip of infinities draws.
    const Case cases[] = {
        {"inside", 2, 18, 14, {}, std::nullopt, true},
        {"over every edge", -6, 26, 40, {}, std::nullopt, true},
        {"scaled and moved", 0, 10, 11, {2.0f, -20.0f, 3.0f}, std::nullopt, true},
        {"clip inside", 2, 18, 14, {}, ClipRect{4, 4, 20, 20}, true},
        {"clip off the pixmap", 2, 18, 14, {}, ClipRect{-100, -100, 1000, 1000}, true},
        {"clip above the band", 2, 18, 14, {}, ClipRect{0, -50, 48, -30}, false},
        {"clip below the band", 2, 18, 14, {}, ClipRect{0, 60, 48, 90}, false},
        {"clip of NaN", 2, 18, 14, {}, ClipRect{NaN, NaN, NaN, NaN}, false},
        {"clip of infinities", 2, 18, 14, {}, ClipRect{-INF, -INF, INF, INF}, true},
        {"far right", 1e9f, 18, 14, {}, std::nullopt, false},
        {"far left", -1e30f, 18, 14, {}, std::nullopt, false},
        {"NaN position", NaN, NaN, 14, {}, std::nullopt, false},
        {"huge size", 0, 18, 1e30f, {}, std::nullopt, false},
        {"huge translation", 2, 18, 14, {1.0f, 3e9f, -3e9f}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuardedPixmap target;
        (void)renderer().draw_text(target.pixmap, "AVWgjq", c.x, c.y,
                                   {0.9f, 0.8f, 0.7f, 1.0f, c.size}, c.transform, c.clip);
        // The buffer is read directly below, so cairo's pending work is flushed first.
        target.pixmap.flush();
        EXPECT_TRUE(target.guards_intact());
        EXPECT_EQ(target.changed_pixels() > 0, c.draws);
    }
}

TEST(TextRenderer, ClipRestrictsWritesAndKeepsTheEndPosition) {
    const TextStyle style{1, 1, 1, 1, 14};
    GuardedPixmap plain, clipped, above;
    // The clip limits only the writes: the returned pen end must match the unclipped draw.
    const float end = renderer().draw_text_plain(plain.pixmap, "AVWgjq", 2, 18, style, {});
    EXPECT_EQ(
        renderer().draw_text(clipped.pixmap, "AVWgjq", 2, 18, style, {}, ClipRect{10, 8, 30, 16}),
        end);
    EXPECT_EQ(
        renderer().draw_text(above.pixmap, "AVWgjq", 2, 18, style, {}, ClipRect{0, -40, 48, -20}),
        end);
    EXPECT_EQ(above.changed_pixels(), 0);
    for (int32_t y = 0; y < GuardedPixmap::H; ++y)
        for (int32_t x = 0; x < GuardedPixmap::W; ++x) {
            // With the identity transform logical points are device pixels, and the clip is
            // treated as half-open: left and top inside, right and bottom outside.
            const bool in = x >= 10 && x < 30 && y >= 8 && y < 16;
            // Untouched pixels unpack from the sentinel word as four 0xA5 channels.
            const Rgba8 sentinel{0xA5, 0xA5, 0xA5, 0xA5};
            EXPECT_EQ(clipped.pixmap.pixel(x, y), in ? plain.pixmap.pixel(x, y) : sentinel)
                << x << "," << y;
        }
}

// Whether i is a place between two characters of the text.
bool is_boundary(std::string_view text, size_t i) {
    // The start and the end of the text always count as places between characters.
    if (i == 0 || i == text.size()) return true;
    // Steps with the decoder, so a position inside a multibyte or malformed sequence is not a
    // boundary.
    for (size_t at = 0; at < text.size();) {
        (void)next_code_point(text, at);
        if (at == i) return true;
        if (at > i) return false;
    }
    return false;
}

TEST(TextRenderer, FittedTextIsCutBetweenCharactersAndEndsWithAnEllipsis) {
    const char* const texts[] = {"Couldn't import: line 1: expected `key = value`",
                                 "Gr\u00fc\u00dfe aus K\u00f6ln, \u201cSch\u00f6n\u201d",
                                 "ab      cd",
                                 "AVAVAVAV",
                                 "\xff\xfe broken bytes",
                                 ""};
    for (const char* text : texts)
        for (float scale : {1.0f, 1.5f, 2.0f}) {
            const std::string_view t = text;
            const float full = renderer().text_width(t, 11, scale);
            // Widths step by 0.75 points up to 3 points past the full width, covering both the
            // fitting and the cut cases.
            for (float w = 0; w < full + 3; w += 0.75f) {
                SCOPED_TRACE(std::string(text) + " in " + std::to_string(w) + " at x" +
                             std::to_string(scale));
                const std::string fitted = renderer().fit_text(t, 11, scale, w);
                if (full <= w) {
                    EXPECT_EQ(fitted, t);
                    continue;
                }
                // An empty result is allowed only when the ellipsis alone does not fit.
                if (fitted.empty()) {
                    EXPECT_GT(renderer().text_width(ELLIPSIS, 11, scale), w);
                    continue;
                }
                ASSERT_TRUE(fitted.ends_with(ELLIPSIS));
                const std::string_view kept =
                    std::string_view(fitted).substr(0, fitted.size() - ELLIPSIS.size());
                EXPECT_TRUE(t.starts_with(kept));
                EXPECT_TRUE(is_boundary(t, kept.size()));
                EXPECT_FALSE(kept.ends_with(' '));
                // Allows 0.001 points of float error.
                EXPECT_LE(renderer().text_width(fitted, 11, scale), w + 0.001f);
                // The longest start that fits: one more character does not.
                size_t next = kept.size();
                while (next < t.size() && t[next] == ' ') ++next;
                // Skips the spaces fit_text drops before a cut, then adds one more character. That
                // longer start plus the ellipsis must overflow, which proves the kept start is the
                // longest.
                if (next < t.size()) {
                    (void)next_code_point(t, next);
                    EXPECT_GT(
                        renderer().text_width(
                            std::string(t.substr(0, next)) + std::string(ELLIPSIS), 11, scale),
                        w + 0.001f);
                }
            }
        }
    // The font draws the ellipsis itself, not its missing-glyph box.
    EXPECT_LT(renderer().text_width(ELLIPSIS, 11, 1), renderer().text_width("...", 11, 1) * 1.2f);
    // The ellipsis glyph's coverage must differ from the coverage of an unmapped character's
    // glyph.
    EXPECT_NE(renderer().glyph(0x2026, 11).coverage, renderer().glyph(0xE000, 11).coverage);
    // Boxes of no width, or of none that is a number, hold nothing.
    for (float w : {0.0f, -4.0f, NaN}) EXPECT_EQ(renderer().fit_text("Init", 11, 1, w), "");
    EXPECT_EQ(renderer().fit_text("Init", 11, 1, INF), "Init");
}

TEST(TextRenderer, EachThreadHasItsOwnRenderer) {
    TextRenderer* here = &TextRenderer::thread_init();
    EXPECT_EQ(&TextRenderer::thread_init(), here);
    TextRenderer* there = nullptr;
    float width = 0;
    // The new thread gets its own renderer built from the embedded font, and the matching width
    // shows that both renderers measure the same way.
    std::thread([&] {
        there = &TextRenderer::thread_init();
        width = there->text_width("AV", 11, 1);
    }).join();
    EXPECT_NE(there, here);
    EXPECT_FLOAT_EQ(width, here->text_width("AV", 11, 1));
}

TEST(TextRenderer, AFontThatDoesNotParseIsARuleError) {
    // The bad inputs are empty, random, and truncated or altered copies of the real font.
    const std::span<const unsigned char> font = embedded_font_bytes();
    std::vector<unsigned char> directory_too_long(font.begin(), font.begin() + 12);
    directory_too_long[4] = 0x7F;
    const std::vector<std::vector<unsigned char>> bad = {
        {},
        {'a', 'b', 'c'},
        directory_too_long,
        std::vector<unsigned char>(font.begin(), font.begin() + 2000),
        std::vector<unsigned char>(500, 0)};
    for (const auto& bytes : bad) {
        try {
            (void)TextRenderer::load_font(bytes, 7);
            ADD_FAILURE() << "parsed " << bytes.size() << " bytes";
        } catch (const base::RuleError& e) {
            // rfind with position 0 tests whether the message starts with the prefix that names
            // font 7.
            EXPECT_EQ(std::string(e.what()).rfind("embedded font 7 won't parse: ", 0), 0u)
                << e.what();
        }
    }
    // The complete font must load.
    EXPECT_NO_THROW((void)TextRenderer::load_font(font, 0));
}

TEST(Utf8, DecodesAndReplacesMalformedSequences) {
    struct Case {
        std::string bytes;
        std::u32string chars;
    };
    // The literal with A is split in two because "\x82A" would read as a single hex escape.
    const Case cases[] = {
        {"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9", U"A\u00E9\u20AC\U0001F3B9"},
        {"\xFF\xFE", U"\uFFFD\uFFFD"},
        {"\xE2\x82"
         "A",
         U"\uFFFDA"},                                       // cut short
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xC0\x80", U"\uFFFD\uFFFD"},                      // overlong
        {std::string("\0", 1), std::u32string(1, U'\0')},
    };
    for (const Case& c : cases) {
        std::u32string got;
        // Each call moves i past the whole sequence it decoded, so the loop covers every byte
        // once.
        for (size_t i = 0; i < c.bytes.size();) got += next_code_point(c.bytes, i);
        EXPECT_EQ(got, c.chars);
    }
}

TEST(Utf8, EncodesScalarValuesAndReplacesTheRest) {
    struct Case {
        char32_t c;
        std::string bytes;
    };
    const Case cases[] = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x1F3B9, "\xF0\x9F\x8E\xB9"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},  // a surrogate
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        std::string got;
        append_utf8(got, c.c);
        EXPECT_EQ(got, c.bytes) << static_cast<uint32_t>(c.c);
        // The round trip is checked only for scalar values, because anything else is written as
        // U+FFFD.
        if (is_scalar_value(c.c)) {
            size_t i = 0;
            EXPECT_EQ(next_code_point(got, i), c.c);
            EXPECT_EQ(i, got.size());
        }
    }
}

// Kept in the build folder for a look at the glyphs.
TEST(TextRenderer, WritesASamplePngAtSizes11And22) {
    // The PNG goes to the current directory, which must be writable; a file over 1000 bytes serves
    // as a rough check that something was drawn.
    const Pixmap target(520, 64);
    target.fill({24, 24, 27, 255});
    const TextStyle small{0.93f, 0.93f, 0.93f, 1.0f, 11}, large{0.93f, 0.93f, 0.93f, 1.0f, 22};
    const std::string line = "PolyMobbet: AV To Wave 0123456789 \xC3\xA9\xE2\x82\xAC";
    renderer().draw_text_plain(target, line, 8, 18, small, {});
    renderer().draw_text_plain(target, line, 8, 50, large, {});
    const std::filesystem::path out = std::filesystem::current_path() / "text_sample.png";
    ASSERT_EQ(cairo_surface_write_to_png(target.surface(), out.c_str()), CAIRO_STATUS_SUCCESS);
    EXPECT_GT(std::filesystem::file_size(out), 1000u);
}

}  // namespace
}  // namespace tessiline::text
