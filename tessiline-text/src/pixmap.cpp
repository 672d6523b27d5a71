/*
 * Wraps cairo ARGB32 image surfaces as shared handles and gives direct access to their pixels. A
 * pixmap is made either by creating a surface or by adopting one after its type and format are
 * checked, and both paths end in adopt, which records width, height and stride. Copies add a cairo
 * reference, moves take it over, and the destructor drops it, so each non-empty handle holds one
 * reference. Pixel reads and writes go through row(), with flush() before and mark_dirty() after,
 * in the order fill and clone use.
 */
#include "tessiline-text/src/pixmap.hpp"

#include <cairo.h>

#include <cstring>
#include <string>
#include <utility>

#include "tessiline-base/src/rule_error.hpp"

namespace tessiline::text {

using base::RuleError;

Pixmap::Pixmap(int32_t width, int32_t height) {
    // Sizes below 1 are raised to 1 so cairo always gets a valid size; for example (0, -5) gives a
    // 1 x 1 pixmap.
    const int32_t w = width < 1 ? 1 : width, h = height < 1 ? 1 : height;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // cairo reports failure as a status on the returned surface rather than by returning null, and
    // that surface still has to be destroyed before the throw.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        const std::string why = cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        throw RuleError("could not make a " + std::to_string(w) + " x " + std::to_string(h) +
                        " pixmap: " + why);
    }
    *this = adopt(s);
}

Pixmap Pixmap::adopt(cairo_surface_t* surface) {
    // A rejected surface is destroyed here, so adopt takes over the caller's reference whether it
    // returns or throws.
    if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        if (surface != nullptr) cairo_surface_destroy(surface);
        throw RuleError("a pixmap must be an ARGB32 image surface");
    }
    Pixmap p;
    p.surface_ = surface;
    p.width_ = cairo_image_surface_get_width(surface);
    p.height_ = cairo_image_surface_get_height(surface);
    p.stride_ = cairo_image_surface_get_stride(surface);
    return p;
}

// The copy shares the same pixels by taking one more cairo reference, which its own destructor
// later releases.
Pixmap::Pixmap(const Pixmap& other)
    : surface_(other.surface_ ? cairo_surface_reference(other.surface_) : nullptr),
      width_(other.width_),
      height_(other.height_),
      stride_(other.stride_) {}

// The source is left empty (null surface, zero size) so its destructor releases nothing.
Pixmap::Pixmap(Pixmap&& other) noexcept
    : surface_(std::exchange(other.surface_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)) {}

// The parameter is taken by value, so both copy and move assignment swap with it; the old surface
// is released when other is destroyed.
Pixmap& Pixmap::operator=(Pixmap other) noexcept {
    std::swap(surface_, other.surface_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(stride_, other.stride_);
    return *this;
}

Pixmap::~Pixmap() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

void Pixmap::flush() const {
    if (surface_ != nullptr) cairo_surface_flush(surface_);
}

void Pixmap::mark_dirty(int32_t x, int32_t y, int32_t w, int32_t h) const {
    if (surface_ != nullptr && w > 0 && h > 0)
        cairo_surface_mark_dirty_rectangle(surface_, x, y, w, h);
}

void Pixmap::mark_dirty() const {
    if (surface_ != nullptr) cairo_surface_mark_dirty(surface_);
}

// Has no null or range check: the caller needs a surface and 0 <= y < height. Rows are found by
// stride, not width x 4, because cairo may pad rows; for example y = 3 with stride 192 starts at
// byte 576.
uint32_t* Pixmap::row(int32_t y) const {
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_) +
                                       static_cast<ptrdiff_t>(y) * stride_);
}

Rgba8 Pixmap::pixel(int32_t x, int32_t y) const {
    // Outside the pixmap, or on an empty handle, gives the all-zero pixel instead of reading
    // memory.
    if (surface_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    flush();
    return unpack_argb32(row(y)[x]);
}

void Pixmap::fill(Rgba8 colour) const {
    if (surface_ == nullptr) return;
    flush();
    const uint32_t v = pack_argb32(colour);
    for (int32_t y = 0; y < height_; ++y) {
        uint32_t* r = row(y);
        for (int32_t x = 0; x < width_; ++x) r[x] = v;
    }
    mark_dirty();
}

Pixmap Pixmap::clone() const {
    if (surface_ == nullptr) return {};
    // The copy is a new surface, and only width x 4 bytes of each row are copied, so any row
    // padding is not copied and the two strides need not match.
    Pixmap copy(width_, height_);
    flush();
    for (int32_t y = 0; y < height_; ++y)
        std::memcpy(copy.row(y), row(y), static_cast<size_t>(width_) * 4);
    copy.mark_dirty();
    return copy;
}

}  // namespace tessiline::text
