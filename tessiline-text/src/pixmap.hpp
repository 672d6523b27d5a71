#pragma once
// The pixmaps everything draws into: cairo ARGB32 image surfaces (premultiplied, one native-endian
// 32-bit word per pixel, alpha in the top byte). A Pixmap is a shared handle: copies refer to the
// same pixels. GUI thread.
#include <cstdint>

typedef struct _cairo_surface cairo_surface_t;

namespace tessiline::text {

// One premultiplied pixel as four channels.
struct Rgba8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

inline uint32_t pack_argb32(Rgba8 c) {
    return uint32_t{c.a} << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | uint32_t{c.b};
}
inline Rgba8 unpack_argb32(uint32_t p) {
    return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
            static_cast<uint8_t>(p >> 24)};
}

// Logical points to device pixels: a uniform scale, then a translation in device pixels.
struct Transform {
    float scale = 1.0f;
    float tx = 0.0f;
    float ty = 0.0f;
};

class Pixmap {
public:
    Pixmap() = default;
    // A transparent pixmap of at least 1 x 1 pixels; throws RuleError when cairo cannot make it.
    Pixmap(int32_t width, int32_t height);
    // Takes over one reference to an ARGB32 image surface (throws RuleError for anything else).
    static Pixmap adopt(cairo_surface_t* surface);
    Pixmap(const Pixmap& other);
    Pixmap(Pixmap&& other) noexcept;
    Pixmap& operator=(Pixmap other) noexcept;
    ~Pixmap();

    explicit operator bool() const { return surface_ != nullptr; }
    cairo_surface_t* surface() const { return surface_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Bytes per row.
    int32_t stride() const { return stride_; }

    // Direct pixel access. Call flush() before reading or writing and mark_dirty() after
    // writing, so cairo's own drawing and ours stay in step.
    void flush() const;
    void mark_dirty(int32_t x, int32_t y, int32_t w, int32_t h) const;
    void mark_dirty() const;
    uint32_t* row(int32_t y) const;
    // One pixel as channels; (0, 0, 0, 0) outside. Flushes first.
    Rgba8 pixel(int32_t x, int32_t y) const;
    // Every pixel set to one colour.
    void fill(Rgba8 colour) const;
    // A deep copy with its own pixels.
    Pixmap clone() const;

private:
    cairo_surface_t* surface_ = nullptr;
    int32_t width_ = 0, height_ = 0, stride_ = 0;
};

}  // namespace tessiline::text
