/*
 * Turns skin art into pixmaps at the window's device scale and draws controls from them.
 * ScaledImage::pixmap picks a variant and either takes it from the AssetCache or decodes it. When
 * the result's size differs from logical size times scale, it resamples with a separable
 * Catmull-Rom filter, then keeps two results. ArtSheetRegistry gives all controls naming one Art a
 * shared ArtSheet; each raster widget calls the sheet's prepare before fetching images, so missing
 * named variants are requested early. Images are drawn snapped to whole device pixels with nearest
 * filtering.
 */
#include "tessiline-core/src/raster.hpp"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "tessiline-base/src/number_text.hpp"
#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-core/src/assets.hpp"
#include "tessiline-core/src/pixel_runs.hpp"
#include "tessiline-text/src/convert.hpp"

namespace tessiline::core {

using base::RuleError;
using text::Pixmap;

namespace {

// Exact match on the float's bits, not a tolerance: scales differing in the last bit, or 0.0 and
// -0.0, are different cache keys.
bool same_scale(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// std::clamp would pass a NaN through, so NaN is mapped to 0 first.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

struct PngReader {
    std::span<const unsigned char> bytes;
    size_t at = 0;
    // cairo's read callback. A request longer than what remains fails the decode instead of
    // reading past the span, so a truncated PNG becomes a read error; at never exceeds the span's
    // size, so the subtraction cannot wrap.
    static cairo_status_t read(void* self, unsigned char* out, unsigned int length) {
        auto* r = static_cast<PngReader*>(self);
        if (length > r->bytes.size() - r->at) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->bytes.data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
    }
};

// Cubic convolution kernel: 1 at 0, 0 at every other integer and from distance 2 on, with negative
// lobes between 1 and 2 (x = 1.5 gives -0.0625).
float catmull_rom(float x) {
    x = std::abs(x);
    if (x < 1.0f) return (1.5f * x - 2.5f) * x * x + 1.0f;
    if (x < 2.0f) return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
    return 0.0f;
}

// Per output index, the source indices and weights (normalised) along one axis.
struct Taps {
    std::vector<int32_t> first;
    std::vector<int32_t> count;
    std::vector<float> weights;  // count[i] weights per output index, from offset[i]
    std::vector<size_t> offset;
};

// When shrinking, the kernel is stretched by the ratio so every source pixel contributes; when
// enlarging, it reaches two source pixels each side. Example, 4 to 2: ratio 2, support 4, output 0
// centres at source 0.5 and takes taps -3..4. Example, 2 to 4: output 0 centres at -0.25 and takes
// taps -2..1.
Taps make_taps(int32_t source, int32_t target) {
    Taps t;
    const float ratio = static_cast<float>(source) / static_cast<float>(target);
    const float stretch = std::max(1.0f, ratio);  // widen the kernel when shrinking
    const float support = 2.0f * stretch;
    for (int32_t i = 0; i < target; ++i) {
        const float centre = (static_cast<float>(i) + 0.5f) * ratio - 0.5f;
        const int32_t lo = static_cast<int32_t>(std::floor(centre - support)) + 1;
        const int32_t hi = static_cast<int32_t>(std::floor(centre + support));
        t.first.push_back(lo);
        t.offset.push_back(t.weights.size());
        float sum = 0.0f;
        for (int32_t k = lo; k <= hi; ++k) {
            const float w = catmull_rom((static_cast<float>(k) - centre) / stretch);
            t.weights.push_back(w);
            sum += w;
        }
        // Normalising makes the weights sum to 1 so a flat area keeps its value; a zero sum is
        // left alone rather than divided by.
        if (sum != 0.0f)
            for (size_t k = t.offset.back(); k < t.weights.size(); ++k) t.weights[k] /= sum;
        t.count.push_back(hi - lo + 1);
    }
    return t;
}

uint8_t to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v + 0.5f);
}

// Draws an image so that its pixels land on whole device pixels at a logical point.
struct DevicePos {
    double x, y;
};
// Logical point times scale plus translation, rounded: x = 10.3 at scale 1.5 with tx 0 gives
// 15.45, drawn at device x 15.
DevicePos device_pos(float x, float y, const Transform& t) {
    return {std::round(double{x} * t.scale + t.tx), std::round(double{y} * t.scale + t.ty)};
}

// The pixmap is already at device size, so under the identity matrix it lands 1:1 at the rounded
// position and nearest filtering keeps its pixels sharp. Save and restore give the caller back its
// matrix and source.
void draw_image(cairo_t* cr, const Pixmap& img, float x, float y, const Transform& t) {
    if (!img) return;
    const DevicePos p = device_pos(x, y, t);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, img.surface(), p.x, p.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, p.x, p.y, img.width(), img.height());
    cairo_fill(cr);
    cairo_restore(cr);
}

// Rotated clockwise by deg about the image's centre, then drawn as draw_image would. The turn
// happens in a pixmap of the image's own size, so the result does not depend on where the canvas
// lies in the frame (a damaged region renders exactly as the whole frame does); art that turns
// keeps its content inside the image's inscribed circle.
void draw_image_rotated(cairo_t* cr, const Pixmap& img, float x, float y, float deg,
                        const Transform& t) {
    if (!img) return;
    if (deg == 0.0f) return draw_image(cr, img, x, y, t);
    const Pixmap turned(img.width(), img.height());
    cairo_t* tc = cairo_create(turned.surface());
    // Translate to the centre, rotate, then place the source with its centre at the origin, so the
    // turn is about the image centre; corners turned outside this same-size pixmap are cut off.
    cairo_translate(tc, img.width() / 2.0, img.height() / 2.0);
    cairo_rotate(tc, deg * std::numbers::pi / 180.0);
    cairo_set_source_surface(tc, img.surface(), -img.width() / 2.0, -img.height() / 2.0);
    cairo_pattern_set_filter(cairo_get_source(tc), CAIRO_FILTER_GOOD);
    cairo_paint(tc);
    cairo_destroy(tc);
    draw_image(cr, turned, x, y, t);
}

class RasterWidget : public Widget {
public:
    explicit RasterWidget(std::shared_ptr<ArtSheet> sheet) : sheet_(std::move(sheet)) {}
    size_t count() const { return sheet_->images.size(); }

protected:
    // Indices past the last image fall back to the last one, so art with fewer images than a
    // widget's roles still draws.
    Pixmap image(size_t i, float d) { return sheet_->images[std::min(i, count() - 1)].pixmap(d); }
    std::shared_ptr<ArtSheet> sheet_;
};

class RasterKnob final : public RasterWidget {
public:
    RasterKnob(std::shared_ptr<ArtSheet> sheet, float sweep, float period)
        : RasterWidget(std::move(sheet)), sweep_(sweep), period_(period) {}

    // The angle is centred on the middle value: with sweep 270, value 0 turns -135 degrees and 1
    // turns 135. With a period, image 0 is a body rotated over a frame from images 1..n-1 chosen
    // by the angle within the period. Without one, n of 3 or more (or 1) picks a frame by value,
    // and n of 2 turns image 1 over a fixed image 0.
    void draw(cairo_t* cr, const Rect& r, const Transform& t, const ControlState& s) override {
        const float d = t.scale;
        sheet_->prepare(d);
        const size_t n = count();
        const float v = clamp01(s.value);
        const float a = (v - 0.5f) * sweep_;
        if (period_ > 0.0f) {
            if (n < 2)
                throw RuleError("knob art " + sheet_->art->name + " needs at least two images");
            // Angle folded into [0, period). Example: period 90, 5 images (4 frames), angle -135:
            // fmod gives -45, shifted to 45, step round(45 / 90 * 4) = 2, image 3. A step that
            // rounds up to frames wraps through the modulo to image 1.
            float m = std::fmod(a, period_);
            if (m < 0.0f) m += period_;
            const int64_t frames = static_cast<int64_t>(n - 1);
            const int64_t step = std::clamp<int64_t>(
                text::round_i32(m / period_ * static_cast<float>(frames)), 0, frames);
            draw_image(cr, image(1 + static_cast<size_t>(step % frames), d), r.x, r.y, t);
            draw_image_rotated(cr, image(0, d), r.x, r.y, a, t);
        } else if (n >= 3 || n == 1) {
            const int32_t i = std::clamp(text::round_i32(static_cast<float>(n - 1) * v), 0,
                                         static_cast<int32_t>(n - 1));
            draw_image(cr, image(static_cast<size_t>(i), d), r.x, r.y, t);
        } else if (n == 2) {
            draw_image(cr, image(0, d), r.x, r.y, t);
            draw_image_rotated(cr, image(1, d), r.x, r.y, a, t);
        }
    }

private:
    float sweep_, period_;
};

class RasterSlider final : public RasterWidget {
public:
    RasterSlider(std::shared_ptr<ArtSheet> sheet, bool selector)
        : RasterWidget(std::move(sheet)), selector_(selector) {}

    // One image is a thumb over the built-in track. Otherwise image 0 is the track, the thumb is
    // the last image, and with three or more images, image 1 is the lit part from the thumb's
    // centre down. With exactly four, image 2 is the enabled thumb and image 3 the disabled one,
    // and the lit part is left out when disabled.
    void draw(cairo_t* cr, const Rect& r, const Transform& t, const ControlState& s) override {
        const float d = t.scale;
        sheet_->prepare(d);
        const size_t n = count();
        if (n == 0) return;
        const float th = fader_thumb_height(r);
        const float ty = fader_thumb_rect(r, th, s.value).y;
        if (n == 1) {
            if (selector_)
                draw_selector_track(cr, r, s.steps, t);
            else
                draw_fader_track(cr, r, s.value, t);
            draw_image(cr, image(0, d), r.x, ty, t);
            return;
        }
        draw_image(cr, image(0, d), r.x, r.y, t);
        if (n >= 3 && !(n == 4 && s.disabled)) {
            const Pixmap lit = image(1, d);
            // The lit image is positioned like the track, at the rect's origin, and only the
            // rectangle from the thumb's centre to the bottom-right corner is filled, so just the
            // part of the lit art below the thumb shows.
            const DevicePos origin = device_pos(r.x, r.y, t);
            const DevicePos top = device_pos(r.x, ty + th / 2, t);
            const DevicePos bottom = device_pos(r.x + r.w, r.y + r.h, t);
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_set_source_surface(cr, lit.surface(), origin.x, origin.y);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_rectangle(cr, top.x, top.y, bottom.x - top.x, bottom.y - top.y);
            cairo_fill(cr);
            cairo_restore(cr);
        }
        const size_t cap = n == 4 && !s.disabled ? 2 : n - 1;
        draw_image(cr, image(cap, d), r.x, ty, t);
    }

    bool draws_disabled() const override { return !selector_ && count() == 4; }

private:
    bool selector_;
};

class RasterFrames final : public RasterWidget {
public:
    using RasterWidget::RasterWidget;
    // Two images or fewer act as off/on split at value 0.5 (one image serves both through the
    // index clamp); more form a filmstrip: 5 images at value 0.3 give round(1.2) = frame 1.
    void draw(cairo_t* cr, const Rect& r, const Transform& t, const ControlState& s) override {
        sheet_->prepare(t.scale);
        const size_t n = count();
        if (n == 0) return;
        const float v = clamp01(s.value);
        const size_t i =
            n <= 2 ? (v >= 0.5f ? 1 : 0)
                   : static_cast<size_t>(std::clamp(text::round_i32(static_cast<float>(n - 1) * v),
                                                    0, static_cast<int32_t>(n - 1)));
        draw_image(cr, image(i, t.scale), r.x, r.y, t);
    }
};

class RasterTab final : public RasterWidget {
public:
    using RasterWidget::RasterWidget;
    // With four or more images, selected adds 2 and a value of 0.5 or more adds 1: unselected off
    // 0, unselected on 1, selected off 2, selected on 3. Fewer images show 1 when selected, else
    // 0.
    void draw(cairo_t* cr, const Rect& r, const Transform& t, const ControlState& s) override {
        sheet_->prepare(t.scale);
        const size_t n = count();
        if (n == 0) return;
        const size_t i =
            n >= 4 ? (s.selected ? 2 : 0) + (s.value >= 0.5f ? 1 : 0) : (s.selected ? 1 : 0);
        draw_image(cr, image(i, t.scale), r.x, r.y, t);
    }
};

class ImageFaceplate final : public FaceplateSource {
public:
    explicit ImageFaceplate(const ImageSpec* spec) : image_(spec, {32, 32, 36, 255}) {}
    std::pair<float, float> size() const override { return image_.size(); }
    Pixmap pixmap(float scale) override { return image_.pixmap(scale); }

private:
    ScaledImage image_;
};

}  // namespace

void check_device_scale(float scale) {
    if (!std::isfinite(scale) || !(scale > 0.0f))
        throw RuleError("device scale " + base::shortest_text(scale) +
                        " is not finite and positive");
}

// On failure, the decoder's status text goes to error when given, the failed surface is freed and
// a null pixmap is returned; an ARGB32 surface is adopted as it is.
Pixmap decode_png(std::span<const unsigned char> png, std::string* error) {
    PngReader reader{png};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(&PngReader::read, &reader);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        if (error) *error = cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return {};
    }
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) return Pixmap::adopt(s);
    // Opaque or grey images come back in other formats: paint them into ARGB32.
    Pixmap out(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
    cairo_t* cr = cairo_create(out.surface());
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

// Separable: a horizontal pass turns each source row into tw float pixels, then a vertical pass
// combines those rows per output pixel. Taps outside the source are clamped to its edge pixels.
Pixmap resample_bicubic(const Pixmap& src, int32_t width, int32_t height) {
    Pixmap out(width, height);
    const int32_t sw = src.width(), sh = src.height(), tw = out.width(), th = out.height();
    const Taps hx = make_taps(sw, tw), vy = make_taps(sh, th);
    // Flushing before direct memory access and marking the output dirty afterwards keep cairo's
    // view of each surface and its memory in step.
    src.flush();
    // Horizontal pass into floats, four channels per pixel.
    std::vector<float> rows(static_cast<size_t>(sh) * tw * 4);
    for (int32_t y = 0; y < sh; ++y) {
        const uint32_t* in = src.row(y);
        float* o = &rows[static_cast<size_t>(y) * tw * 4];
        for (int32_t x = 0; x < tw; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int32_t k = 0; k < hx.count[x]; ++k) {
                const uint32_t p = in[std::clamp(hx.first[x] + k, 0, sw - 1)];
                const float w = hx.weights[hx.offset[x] + k];
                // Channel c is byte c of the native-endian ARGB32 word: 0 blue, 1 green, 2 red, 3
                // alpha.
                for (int c = 0; c < 4; ++c) acc[c] += w * static_cast<float>((p >> (8 * c)) & 0xFF);
            }
            std::memcpy(o + x * 4, acc, sizeof acc);
        }
    }
    out.flush();
    for (int32_t y = 0; y < th; ++y) {
        uint32_t* o = out.row(y);
        for (int32_t x = 0; x < tw; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int32_t k = 0; k < vy.count[y]; ++k) {
                const int32_t sy = std::clamp(vy.first[y] + k, 0, sh - 1);
                const float w = vy.weights[vy.offset[y] + k];
                const float* p = &rows[(static_cast<size_t>(sy) * tw + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
            }
            // Channels are premultiplied: none may exceed alpha (byte 3).
            const uint8_t a = to_byte(acc[3]);
            uint32_t px = uint32_t{a} << 24;
            // The kernel's negative lobes can overshoot, so each colour byte is capped at the
            // rounded alpha: with alpha 200, a red that came out at 210 becomes 200.
            for (int c = 0; c < 3; ++c) px |= uint32_t{std::min(to_byte(acc[c]), a)} << (8 * c);
            o[x] = px;
        }
    }
    out.mark_dirty();
    return out;
}

const ImageVariant* preferred_variant(std::span<const ImageVariant> variants, float s) {
    const ImageVariant* above = nullptr;
    const ImageVariant* largest = nullptr;
    for (const ImageVariant& v : variants) {
        if (v.scale >= s && (above == nullptr || v.scale < above->scale)) above = &v;
        if (largest == nullptr || v.scale > largest->scale) largest = &v;
    }
    return above ? above : largest;
}

ScaledImage::ScaledImage(const ImageSpec* spec, Rgba8 background)
    : spec_(spec), background_(background) {}

std::pair<float, float> ScaledImage::size() const { return {spec_->width, spec_->height}; }

// Only requests: a named variant missing from the thread's AssetCache is asked for so it may load
// before pixmap needs it; embedded variants need nothing here.
void ScaledImage::prepare(float scale) {
    check_device_scale(scale);
    const ImageVariant* v = preferred_variant(spec_->variants, scale);
    if (v != nullptr && spec_->kind == ImageSpec::Kind::Named) {
        AssetCache& assets = AssetCache::thread_default();
        if (!assets.get(v->name)) assets.request(v->name);
    }
}

bool ScaledImage::is_provisional(float scale) const {
    for (const Entry& e : cache_)
        if (same_scale(e.scale, scale)) return e.provisional;
    return false;
}

std::vector<float> ScaledImage::cached_scales() const {
    std::vector<float> scales;
    for (const Entry& e : cache_) scales.push_back(e.scale);
    return scales;
}

// A non-provisional entry for the exact scale is always reused; a provisional one only while the
// AssetCache generation is the one it was made under. A hit moves to the back, so the front is
// least recently used. On a miss, the size is logical size times scale, rounded and at least 1: 48
// x 32 points at 1.5 give 72 x 48.
Pixmap ScaledImage::pixmap(float s) {
    check_device_scale(s);
    AssetCache& assets = AssetCache::thread_default();
    const uint64_t generation = assets.generation();
    for (size_t i = 0; i < cache_.size(); ++i) {
        const Entry& e = cache_[i];
        if (same_scale(e.scale, s) && (!e.provisional || e.generation == generation)) {
            Entry hit = cache_[i];
            cache_.erase(cache_.begin() + static_cast<ptrdiff_t>(i));
            cache_.push_back(hit);
            return hit.pixmap;
        }
    }
    std::erase_if(cache_, [&](const Entry& e) { return same_scale(e.scale, s); });

    const int32_t tw = std::max(1, text::round_i32(spec_->width * s));
    const int32_t th = std::max(1, text::round_i32(spec_->height * s));
    const bool named = spec_->kind == ImageSpec::Kind::Named;
    bool provisional = false;
    // A preferred named variant not loaded yet is requested and the result marked provisional, to
    // be rebuilt on a later call once the generation has changed.
    if (const ImageVariant* best = preferred_variant(spec_->variants, s); best && named) {
        if (!assets.get(best->name)) {
            assets.request(best->name);
            provisional = true;
        }
    }
    // Embedded variants are always available; named ones only once loaded, so the fallback is the
    // best variant already at hand.
    std::vector<ImageVariant> available;
    for (const ImageVariant& v : spec_->variants)
        if (!named || assets.get(v.name)) available.push_back(v);

    Pixmap result;
    if (const ImageVariant* v = preferred_variant(available, s); v == nullptr) {
        result = Pixmap(tw, th);
        // Colour premultiplied by the background's alpha: a channel of 200 at alpha 128 becomes
        // 200 * 128 / 255 = 100. The fill only stands in until a variant loads, hence provisional.
        result.fill(text::Rgba8{static_cast<uint8_t>(background_.r * background_.a / 255),
                                static_cast<uint8_t>(background_.g * background_.a / 255),
                                static_cast<uint8_t>(background_.b * background_.a / 255),
                                background_.a});
        provisional = true;
    } else {
        Pixmap decoded;
        if (named) {
            decoded = *assets.get(v->name);
        } else {
            std::string why;
            const bool runs = is_pixel_runs(v->bytes);
            decoded = decoded_once(v->bytes, [&] {
                return runs ? decode_pixel_runs(v->bytes, &why) : decode_png(v->bytes, &why);
            });
            ++decodes_;
            if (!decoded)
                throw RuleError(std::string(runs ? "faceplate image" : "faceplate PNG") +
                                " for scale " + base::shortest_text(v->scale) +
                                " (embedded) is corrupt: " + why);
        }
        result = decoded.width() == tw && decoded.height() == th
                     ? decoded
                     : resample_bicubic(decoded, tw, th);
    }
    cache_.push_back({result, s, provisional, generation});
    if (cache_.size() > 2) cache_.erase(cache_.begin());
    return result;
}

// Every widget sharing the sheet calls this on each draw, and only a new scale reaches the images.
// prepared_scale is set after the loop, so if an image throws, the next call tries again.
void ArtSheet::prepare(float scale) {
    if (prepared_scale && same_scale(*prepared_scale, scale)) return;
    for (ScaledImage& image : images) image.prepare(scale);
    prepared_scale = scale;
}

// Sheets are matched by the Art pointer, not by content. A new sheet's ScaledImages point into
// art->images, so the Art must outlive its sheet.
std::shared_ptr<ArtSheet> ArtSheetRegistry::lookup(const Art* art) {
    for (const auto& sheet : sheets_)
        if (sheet->art == art) return sheet;
    auto sheet = std::make_shared<ArtSheet>();
    sheet->art = art;
    for (const ImageSpec& spec : art->images) sheet->images.emplace_back(&spec);
    sheets_.push_back(sheet);
    return sheet;
}

std::unique_ptr<FaceplateSource> FaceplateSource::create(const ImageSpec* background) {
    return std::make_unique<ImageFaceplate>(background);
}

// Without art, or for a kind not listed, the built-in vector widget is used; faders and selectors
// share the slider, told apart by its flag.
std::unique_ptr<Widget> make_widget(const ControlSpec& control, ArtSheetRegistry& registry) {
    if (control.art != nullptr) {
        switch (control.kind) {
            case ControlKind::Knob:
                return std::make_unique<RasterKnob>(registry.lookup(control.art),
                                                    control.art->sweep, control.art->period);
            case ControlKind::Fader:
                return std::make_unique<RasterSlider>(registry.lookup(control.art), false);
            case ControlKind::Selector:
                return std::make_unique<RasterSlider>(registry.lookup(control.art), true);
            case ControlKind::Toggle:
            case ControlKind::Button:
            case ControlKind::Radio:
                return std::make_unique<RasterFrames>(registry.lookup(control.art));
            case ControlKind::Tab:
                return std::make_unique<RasterTab>(registry.lookup(control.art));
            default:
                break;
        }
    }
    return make_vector_widget(control.kind);
}

}  // namespace tessiline::core
