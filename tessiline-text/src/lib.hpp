#pragma once
// The text renderer: the embedded UI font measured and drawn into pixmaps, with a per-thread
// cache of rasterised glyphs. GUI thread: each thread that draws text has its own renderer.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tessiline-text/src/pixmap.hpp"

namespace tessiline::text {

// The UI font carried inside the program.
std::span<const unsigned char> embedded_font_bytes();

// A parsed font. The renderer shares it; it owns a copy of the font bytes.
class Font;

struct Glyph {
    int32_t left = 0;    // pixels from the pen to the bitmap's left edge
    int32_t bottom = 0;  // pixels from the baseline up to the bitmap's bottom edge
    int32_t width = 0, height = 0;
    float advance = 0.0f;           // pixels
    std::vector<uint8_t> coverage;  // width x height, rows from the top, 0 empty .. 255 full
};

struct GlyphKey {
    char32_t character;
    uint32_t font_id;
    uint32_t size_key;  // quarter pixels
    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const {
        uint64_t h = (uint64_t{k.character} << 32 | k.size_key) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 29) ^ uint64_t{k.font_id} * 0xBF58476D1CE4E5B9ull);
    }
};

struct TextStyle {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;  // 0..1, not premultiplied
    float size = 11.0f;                            // logical points
};

// Logical points.
struct ClipRect {
    float left, top, right, bottom;
};

// What ends a text cut to fit its box.
inline constexpr std::string_view ELLIPSIS = "\u2026";

// round(pixel size x 4), saturated to 32 bits unsigned (NaN and negative sizes give 0).
uint32_t size_key(float pixel_size);

// One coverage value of a glyph blended over a premultiplied pixel in a premultiplied colour,
// in exact integer arithmetic.
Rgba8 blend_coverage(Rgba8 target, uint8_t coverage, Rgba8 colour);

class TextRenderer {
public:
    // The calling thread's renderer, made from the embedded font (id 0) on first use; it stays
    // until the module unloads.
    static TextRenderer& thread_init();
    // Parses a font (its first face). Throws RuleError "embedded font {id} won't parse: {why}".
    static std::shared_ptr<const Font> load_font(std::span<const unsigned char> bytes,
                                                 uint32_t font_id);

    explicit TextRenderer(std::shared_ptr<const Font> font);

    // (ascent, descent) in the units of size; descent is negative.
    std::pair<float, float> line_metrics(float size) const;
    // Width in logical points of the text drawn at size x scale device pixels.
    float text_width(std::string_view text, float size, float scale);
    // The text as it fits in max_width logical points at size x scale device pixels: the whole
    // text when it fits; else its longest start that ends between two characters, without the
    // spaces before the cut, followed by ELLIPSIS; empty when not even the ellipsis fits. Every
    // text drawn in a box that can be too short for it goes through here.
    std::string fit_text(std::string_view text, float size, float scale, float max_width);
    // Draws with the baseline at y, starting at x (logical points); returns the pen position
    // after the last character in logical points.
    float draw_text(const Pixmap& target, std::string_view text, float x, float y,
                    const TextStyle& style, const Transform& transform,
                    std::optional<ClipRect> clip);
    float draw_text_plain(const Pixmap& target, std::string_view text, float x, float y,
                          const TextStyle& style, const Transform& transform) {
        return draw_text(target, text, x, y, style, transform, std::nullopt);
    }
    // The cached glyph of a character at a pixel size, rasterised on first use.
    const Glyph& glyph(char32_t character, float pixel_size);

    // Font units per em; and the kerning in font units between two characters (0 when the
    // font has no kerning or no pair for them).
    int32_t units_per_em() const;
    int32_t kerning_units(char32_t left, char32_t right) const;
    size_t cached_glyph_count() const { return cache_.size(); }

private:
    const Glyph& glyph_at_key(char32_t character, uint32_t key);
    float kerning_px(char32_t left, char32_t right, float pixel_size) const;
    // Walks the text's pen at a pixel size (kerning, then each glyph's advance): after each
    // character, after(character, byte offset past it, pen). Returns the pen at the end, in
    // pixels. The caller holds the busy guard.
    template <typename AfterChar>
    float pen_through(std::string_view text, float pixel_size, AfterChar&& after);

    std::shared_ptr<const Font> font_;
    std::unordered_map<GlyphKey, Glyph, GlyphKeyHash> cache_;
    bool busy_ = false;  // the cache is being used by a measurement or a drawing
};

}  // namespace tessiline::text
