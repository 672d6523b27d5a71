#pragma once
// Skin images stored as runs of premultiplied pixels: what a PNG decodes to, kept in a form that
// reads back with copies and fills alone (no inflate, no filters, no premultiplying), so an
// editor's first frame does not wait for its images. GUI thread.
//
// Layout, all 32-bit words little-endian: the magic "TPR1", width, height, then tokens that
// cover the pixels row after row: a word n | 0x80000000 and one pixel (n equal pixels), or a
// word n and n pixels. Pixels are cairo ARGB32 words (alpha in the top byte).
#include <span>
#include <string>
#include <vector>

#include "tessiline-text/src/pixmap.hpp"

namespace tessiline::core {

// Whether the bytes start as pixel runs do (else they are taken for a PNG).
bool is_pixel_runs(std::span<const unsigned char> bytes);
std::vector<unsigned char> encode_pixel_runs(const text::Pixmap& image);
// The image; null with the reason when the bytes are not whole, well-formed runs.
text::Pixmap decode_pixel_runs(std::span<const unsigned char> bytes, std::string* error);

}  // namespace tessiline::core
