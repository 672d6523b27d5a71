#pragma once
// Small images for the raster and compositor tests: solid PNGs made on the fly.
#include <cairo.h>

#include <vector>

#include "tessiline-core/src/raster.hpp"
#include "tessiline-text/src/pixmap.hpp"

namespace tessiline::core::testing {

// A pixmap with a cairo context drawing into it.
struct Canvas {
    text::Pixmap pixmap;
    cairo_t* cr;
    Canvas(int w, int h) : pixmap(w, h), cr(cairo_create(pixmap.surface())) {}
    ~Canvas() { cairo_destroy(cr); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    text::Rgba8 at(int x, int y) const { return pixmap.pixel(x, y); }
};

// An opaque PNG of one colour (straight RGB, alpha 255 unless given).
inline std::vector<unsigned char> solid_png(int w, int h, Rgba8 c) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::vector<unsigned char> bytes;
    cairo_surface_write_to_png_stream(
        s,
        [](void* out, const unsigned char* data, unsigned int n) {
            auto* v = static_cast<std::vector<unsigned char>*>(out);
            v->insert(v->end(), data, data + n);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(s);
    return bytes;
}

// An embedded image spec over PNGs the caller keeps alive.
inline ImageSpec embedded_spec(
    float w, float h,
    const std::vector<std::pair<float, const std::vector<unsigned char>*>>& variants) {
    ImageSpec spec;
    spec.width = w;
    spec.height = h;
    for (const auto& [scale, png] : variants) spec.variants.push_back({scale, *png, {}});
    return spec;
}

}  // namespace tessiline::core::testing
