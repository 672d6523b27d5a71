/*
 * Measures and draws text with stb_truetype from an embedded font. load_font checks the font's
 * table directory, then reads metrics into a shared, immutable Font. thread_init lazily gives each
 * thread its own TextRenderer, which caches glyphs by code point, font id and a quarter-pixel size
 * key. pen_through walks code points, adding kerning and advances; text_width and fit_text measure
 * with it, and draw_text walks the same way while blending coverage into a Pixmap and marking the
 * touched rectangle. Every public measuring or drawing call holds a BusyGuard, so re-entering the
 * renderer during one of them throws RuleError.
 */
#include "tessiline-text/src/lib.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tessiline-base/src/per_thread.hpp"
#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-text/src/convert.hpp"
#include "tessiline-text/src/utf8.hpp"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace tessiline::text {

// Written by the build (tools/embed) from assets/fonts.
extern const std::pair<std::string_view, std::span<const unsigned char>> EMBEDDED_FONT[];

// The first entry of the embedded table is the one font thread_init loads.
std::span<const unsigned char> embedded_font_bytes() { return EMBEDDED_FONT[0].second; }

using base::RuleError;

// Owns the font bytes because stbtt_InitFont keeps a pointer into them in info; the vector must
// not be resized after loading.
class Font {
public:
    std::vector<unsigned char> bytes;
    stbtt_fontinfo info{};
    uint32_t id = 0;
    // Metrics are in font units; 1000 is used when the head table gives zero or a negative value.
    int32_t units_per_em = 1000;
    int32_t ascent = 0, descent = 0;
    bool has_line_metrics = false;
    bool has_kerning = false;
};

namespace {

// Glyphs above this many pixels get their metrics but no bitmap: nothing draws text that
// large, and a bitmap of an absurd size must not be allocated.
constexpr uint32_t MAX_RASTER_KEY = 1024 * 4;

// Big-endian readers; the caller must keep at + 3 (or at + 1) inside d.
uint32_t be32(const std::vector<unsigned char>& d, size_t at) {
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
}
uint16_t be16(const std::vector<unsigned char>& d, size_t at) {
    return static_cast<uint16_t>(d[at] << 8 | d[at + 1]);
}

// The rasteriser trusts its input, so the table directory is checked first: every table must
// lie inside the bytes and the tables it reads unguarded must be long enough.
std::optional<std::string> check_tables(const std::vector<unsigned char>& d) {
    // The 12-byte header holds the version and, at offset 4, the table count.
    if (d.size() < 12) return "too short for a font header";
    const uint32_t version = be32(d, 0);
    if (version != 0x00010000u && version != 0x74727565u /* true */ && version != 0x4F54544Fu)
        return "not a TrueType or OpenType font";
    // Each directory record is 16 bytes: tag, checksum, offset, length.
    const size_t count = be16(d, 4);
    if (12 + count * 16 > d.size()) return "the table directory is cut short";
    struct Need {
        const char* tag;
        uint32_t min_length;
    };
    // Minimum lengths for tables read without further checks; a head of 54 bytes covers the
    // units-per-em read at offset 18 in load_font.
    static constexpr Need NEEDED[] = {{"cmap", 4}, {"head", 54}, {"hhea", 36}, {"hmtx", 4}};
    bool found[std::size(NEEDED)] = {};
    for (size_t i = 0; i < count; ++i) {
        const size_t rec = 12 + i * 16;
        // 64-bit values, so that offset + length cannot wrap before it is compared with the size.
        const uint64_t offset = be32(d, rec + 8), length = be32(d, rec + 12);
        if (offset + length > d.size()) return "a table lies outside the file";
        // Every record with a needed tag is length-checked, duplicates included.
        for (size_t n = 0; n < std::size(NEEDED); ++n)
            if (std::memcmp(&d[rec], NEEDED[n].tag, 4) == 0) {
                if (length < NEEDED[n].min_length)
                    return std::string("the ") + NEEDED[n].tag + " table is too short";
                found[n] = true;
            }
    }
    for (size_t n = 0; n < std::size(NEEDED); ++n)
        if (!found[n]) return std::string("no ") + NEEDED[n].tag + " table";
    return std::nullopt;
}

// Rounds half up: 0.5 gives 128.5, which truncates to 128; NaN and negatives fail v > 0 and give
// 0.
uint8_t to_channel(float c) {
    const float v = c * 255.0f + 0.5f;
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

// Non-finite values become 0 rather than being clamped to a bound.
float clamp01_finite(float c) {
    if (!std::isfinite(c)) return 0.0f;
    return std::clamp(c, 0.0f, 1.0f);
}

// A pixel size as the renderer uses it: not finite or not positive draws and measures nothing.
float usable_px(float p) { return std::isfinite(p) && p > 0.0f ? p : 0.0f; }

// Scoped flag against re-entry. When the flag is already set, the constructor throws before
// touching it, so the outer guard still owns the flag and clears it.
class BusyGuard {
public:
    explicit BusyGuard(bool& busy) : busy_(busy) {
        if (busy_) throw RuleError("the text renderer is already measuring or drawing");
        busy_ = true;
    }
    ~BusyGuard() { busy_ = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    bool& busy_;
};

}  // namespace

// Sizes are cached in quarter pixels: 12.3 px gives 49.2, which rounds to 49. NaN gives 0 and
// out-of-range values saturate.
uint32_t size_key(float pixel_size) { return round_u32(pixel_size * 4.0f); }

namespace {
// An 8-bit product divided by 255 with rounding: 255·255 gives 255 and 128·255 gives 128.
uint32_t mul(uint32_t x, uint32_t y) { return (x * y + 127) / 255; }
}  // namespace

// Source-over with a premultiplied colour scaled by coverage. sa is the effective source alpha,
// and each channel is capped at the result alpha ra so the pixel stays premultiplied. At full
// coverage with colour alpha 255, inv is 0 and the colour replaces the target.
Rgba8 blend_coverage(Rgba8 target, uint8_t coverage, Rgba8 colour) {
    const uint32_t sa = mul(coverage, colour.a);
    const uint32_t inv = 255 - sa;
    const uint32_t ra = std::min<uint32_t>(255, sa + mul(inv, target.a));
    const auto channel = [&](uint32_t src, uint32_t dst) {
        return static_cast<uint8_t>(
            std::min(ra, std::min<uint32_t>(255, mul(coverage, src) + mul(inv, dst))));
    };
    return {channel(colour.r, target.r), channel(colour.g, target.g), channel(colour.b, target.b),
            static_cast<uint8_t>(ra)};
}

std::shared_ptr<const Font> TextRenderer::load_font(std::span<const unsigned char> bytes,
                                                    uint32_t font_id) {
    // The bytes are copied into the Font before stbtt_InitFont, so info points into storage this
    // Font owns.
    auto font = std::make_shared<Font>();
    font->bytes.assign(bytes.begin(), bytes.end());
    font->id = font_id;
    // The directory check runs first because the rasteriser reads tables without bounds checks.
    std::optional<std::string> why = check_tables(font->bytes);
    if (!why && stbtt_InitFont(&font->info, font->bytes.data(), 0) == 0)
        why = "required tables are missing or damaged";
    if (why) throw RuleError("embedded font " + std::to_string(font_id) + " won't parse: " + *why);
    const int32_t upem = be16(font->bytes, static_cast<size_t>(font->info.head) + 18);
    font->units_per_em = upem > 0 ? upem : 1000;
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font->info, &ascent, &descent, &gap);
    font->ascent = ascent;
    font->descent = descent;
    // Both zero means no usable metrics; line_metrics then falls back to 0.8 and −0.2 of the size.
    font->has_line_metrics = ascent != 0 || descent != 0;
    // Kerning is looked up only when the font has a GPOS or kern table.
    font->has_kerning = font->info.gpos != 0 || font->info.kern != 0;
    return font;
}

// Each thread builds its renderer on its first call, from the embedded font with id 0, and reuses
// it afterwards.
TextRenderer& TextRenderer::thread_init() {
    thread_local base::PerThread<TextRenderer> renderer;
    return renderer.get(
        [] { return std::make_unique<TextRenderer>(load_font(embedded_font_bytes(), 0)); });
}

TextRenderer::TextRenderer(std::shared_ptr<const Font> font) : font_(std::move(font)) {}

int32_t TextRenderer::units_per_em() const { return font_->units_per_em; }

std::pair<float, float> TextRenderer::line_metrics(float size) const {
    // E.g. with 1000 units per em, ascent 800 and size 20, the scale is 0.02 per unit, giving an
    // ascent of 16.
    if (!font_->has_line_metrics) return {0.8f * size, -0.2f * size};
    const float per_unit = size / static_cast<float>(font_->units_per_em);
    return {static_cast<float>(font_->ascent) * per_unit,
            static_cast<float>(font_->descent) * per_unit};
}

int32_t TextRenderer::kerning_units(char32_t left, char32_t right) const {
    if (!font_->has_kerning) return 0;
    const auto index = [&](char32_t c) {
        // Values past the last Unicode code point map to glyph 0 instead of being passed to
        // stb_truetype.
        return c > 0x10FFFF ? 0 : stbtt_FindGlyphIndex(&font_->info, static_cast<int>(c));
    };
    return stbtt_GetGlyphKernAdvance(&font_->info, index(left), index(right));
}

float TextRenderer::kerning_px(char32_t left, char32_t right, float pixel_size) const {
    const int32_t units = kerning_units(left, right);
    if (units == 0) return 0.0f;
    // Converts font units to pixels: −50 units at 20 px and 1000 units per em gives −1 px.
    return static_cast<float>(units) * pixel_size / static_cast<float>(font_->units_per_em);
}

const Glyph& TextRenderer::glyph(char32_t character, float pixel_size) {
    BusyGuard guard(busy_);
    return glyph_at_key(character, size_key(pixel_size));
}

// Results are cached even when empty. Key 0 gives a glyph with no advance and no bitmap; keys
// above MAX_RASTER_KEY get an advance but no coverage. The bitmap box is in y-down pixels, so
// bottom = −y1 is the glyph's bottom edge measured upward from the baseline. Coverage rows are
// width bytes long.
const Glyph& TextRenderer::glyph_at_key(char32_t character, uint32_t key) {
    const GlyphKey k{character, font_->id, key};
    if (auto it = cache_.find(k); it != cache_.end()) return it->second;
    Glyph g;
    const stbtt_fontinfo* info = &font_->info;
    const int index =
        character > 0x10FFFF ? 0 : stbtt_FindGlyphIndex(info, static_cast<int>(character));
    if (key > 0) {
        const float scale = stbtt_ScaleForMappingEmToPixels(info, static_cast<float>(key) / 4.0f);
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(info, index, &advance, &bearing);
        g.advance = static_cast<float>(advance) * scale;
        if (key <= MAX_RASTER_KEY) {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            stbtt_GetGlyphBitmapBox(info, index, scale, scale, &x0, &y0, &x1, &y1);
            if (x1 > x0 && y1 > y0) {
                g.left = x0;
                g.bottom = -y1;
                g.width = x1 - x0;
                g.height = y1 - y0;
                g.coverage.assign(static_cast<size_t>(g.width) * g.height, 0);
                stbtt_MakeGlyphBitmap(info, g.coverage.data(), g.width, g.height, g.width, scale,
                                      scale, index);
            }
        }
    }
    return cache_.emplace(k, std::move(g)).first->second;
}

template <typename AfterChar>
float TextRenderer::pen_through(std::string_view text, float pixel_size, AfterChar&& after) {
    // The key is computed once, while kerning uses the exact pixel size.
    const uint32_t key = size_key(pixel_size);
    float pen = 0.0f;
    char32_t prev = 0;
    for (size_t i = 0; i < text.size();) {
        const bool first = i == 0;
        const char32_t c = next_code_point(text, i);
        // No kerning before the first code point, since there is no left neighbour yet.
        if (!first) pen += kerning_px(prev, c, pixel_size);
        pen += glyph_at_key(c, key).advance;
        prev = c;
        // The callback gets the code point, the byte offset just past it and the pen after its
        // advance.
        after(c, i, pen);
    }
    return pen;
}

float TextRenderer::text_width(std::string_view text, float size, float scale) {
    BusyGuard guard(busy_);
    // Measures in device pixels at size·scale, then divides by scale to return logical units; size
    // 10 at scale 2 measures 20 px glyphs and halves the sum.
    if (!std::isfinite(scale) || !(scale > 0.0f)) return 0.0f;
    const float p = usable_px(size * scale);
    if (p == 0.0f) return 0.0f;
    const float w = pen_through(text, p, [](char32_t, size_t, float) {}) / scale;
    return std::isfinite(w) ? w : 0.0f;
}

std::string TextRenderer::fit_text(std::string_view text, float size, float scale,
                                   float max_width) {
    BusyGuard guard(busy_);
    // What measures as nothing draws nothing: it fits anywhere.
    if (!std::isfinite(scale) || !(scale > 0.0f)) return std::string(text);
    const float p = usable_px(size * scale);
    if (p == 0.0f) return std::string(text);
    // Text that draws at a real size cannot fit in a width of zero or less.
    if (!(max_width > 0.0f)) return {};  // NaN too
    const uint32_t key = size_key(p);
    // Device pixels, with room for the rounding of the sums.
    const float limit = max_width * scale + 0.001f;
    constexpr char32_t ELLIPSIS_CHAR = 0x2026;
    const float ellipsis = glyph_at_key(ELLIPSIS_CHAR, key).advance;

    // One pass: the pen after each character gives the whole width and the last place where
    // the start up to it and the ellipsis still fit.
    std::optional<size_t> cut;
    // A cut of 0 means the ellipsis fits on its own.
    if (ellipsis <= limit) cut = 0;
    const float width = pen_through(text, p, [&](char32_t c, size_t end, float pen) {
        // The byte offset is kept for every prefix that still fits with the kerned ellipsis after
        // it; the last one seen wins.
        if (pen + kerning_px(c, ELLIPSIS_CHAR, p) + ellipsis <= limit) cut = end;
    });
    // When the whole text fits, no ellipsis is added.
    if (width <= limit) return std::string(text);
    // When even the ellipsis does not fit, the result is empty.
    if (!cut) return {};
    size_t keep = *cut;
    while (keep > 0 && (text[keep - 1] == ' ' || text[keep - 1] == '\t')) --keep;
    std::string fitted(text.substr(0, keep));
    fitted += ELLIPSIS;
    return fitted;
}

// Returns the pen after the last advance, in logical units, so calls can be chained.
float TextRenderer::draw_text(const Pixmap& target, std::string_view text, float x, float y,
                              const TextStyle& style, const Transform& transform,
                              std::optional<ClipRect> clip) {
    BusyGuard guard(busy_);
    const float s = transform.scale;
    if (!std::isfinite(s) || !(s > 0.0f)) return x;
    const float p = usable_px(style.size * s);
    const uint32_t key = size_key(p);

    // Colour: premultiplied, 8 bits per channel.
    float r = style.r, g = style.g, b = style.b;
    // With alpha 1 the channels go to to_channel unscaled, and it clamps them itself.
    if (style.a != 1.0f) {
        r = clamp01_finite(r * style.a);
        g = clamp01_finite(g * style.a);
        b = clamp01_finite(b * style.a);
    }
    const Rgba8 colour{to_channel(r), to_channel(g), to_channel(b), to_channel(style.a)};

    // Drawing area in device pixels.
    const int64_t width = target ? target.width() : 0, height = target ? target.height() : 0;
    int64_t left = 0, top = 0, right = width, bottom = height;
    if (clip) {
        // The clip is given in logical units; it is mapped to device pixels and intersected with
        // the target.
        left = std::max<int64_t>(0, round_i32(clip->left * s + transform.tx));
        top = std::max<int64_t>(0, round_i32(clip->top * s + transform.ty));
        right = std::min<int64_t>(width, round_i32(clip->right * s + transform.tx));
        bottom = std::min<int64_t>(height, round_i32(clip->bottom * s + transform.ty));
    }
    // A baseline or pen that is not a number places nothing (it would saturate to row 0).
    const float baseline = y * s + transform.ty;
    const int64_t base = round_i32(baseline);
    // One rounded-up pixel size above and below the baseline is taken as the text's vertical
    // reach; when that band misses the drawing area, all pixel work is skipped.
    const int64_t band = ceil_i32(p);
    const bool visible = p > 0.0f && std::isfinite(baseline) && left < right && top < bottom &&
                         base - band < bottom && top < base + band;

    // Starts as an inverted rectangle so the first blit sets it; when nothing is drawn it stays
    // empty and no dirty mark is made.
    int64_t dirty_x0 = right, dirty_y0 = bottom, dirty_x1 = left, dirty_y1 = top;
    // flush is called only when pixels may be written, before the first row is touched.
    if (visible) target.flush();
    float pen = x * s + transform.tx;
    char32_t prev = 0;
    for (size_t i = 0; i < text.size();) {
        const bool first = i == 0;
        const char32_t c = next_code_point(text, i);
        if (!first) pen += kerning_px(prev, c, p);
        prev = c;
        const Glyph& gl = glyph_at_key(c, key);
        if (visible && !gl.coverage.empty() && std::isfinite(pen)) {
            // The column comes from the rounded pen plus the left bearing; the top row is the
            // baseline minus the glyph's top above it.
            const int64_t col0 = int64_t{round_i32(pen)} + gl.left;
            const int64_t row0 = base - gl.bottom - gl.height;
            const int64_t x0 = std::max(col0, left), x1 = std::min(col0 + gl.width, right);
            const int64_t y0 = std::max(row0, top), y1 = std::min(row0 + gl.height, bottom);
            for (int64_t ty = y0; ty < y1; ++ty) {
                uint32_t* row = target.row(static_cast<int32_t>(ty));
                // Offset by −col0 so that cov[tx] is indexed by target column directly.
                const uint8_t* cov = gl.coverage.data() + (ty - row0) * gl.width - col0;
                for (int64_t tx = x0; tx < x1; ++tx) {
                    // Zero coverage leaves the pixel untouched and skips the unpack and pack.
                    if (cov[tx] != 0)
                        row[tx] =
                            pack_argb32(blend_coverage(unpack_argb32(row[tx]), cov[tx], colour));
                }
            }
            if (x0 < x1 && y0 < y1) {
                dirty_x0 = std::min(dirty_x0, x0), dirty_x1 = std::max(dirty_x1, x1);
                dirty_y0 = std::min(dirty_y0, y0), dirty_y1 = std::max(dirty_y1, y1);
            }
        }
        // The pen advances even for glyphs that were clipped or had no bitmap, so later glyphs
        // stay in place.
        pen += gl.advance;
    }
    if (dirty_x0 < dirty_x1 && dirty_y0 < dirty_y1)
        target.mark_dirty(static_cast<int32_t>(dirty_x0), static_cast<int32_t>(dirty_y0),
                          static_cast<int32_t>(dirty_x1 - dirty_x0),
                          static_cast<int32_t>(dirty_y1 - dirty_y0));
    // Converted back to logical units by undoing the translation and the scale.
    return (pen - transform.tx) / s;
}

}  // namespace tessiline::text
