#pragma once
// Comparing painted pixels with theme colours in the overlay tests.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tessiline-text/src/pixmap.hpp"

namespace tessiline::testing {

// A colour laid over an opaque one.
inline text::Rgba8 over(text::Rgba8 top, text::Rgba8 under) {
    const auto mix = [&](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>(std::lround(a * top.a / 255.0 + b * (1 - top.a / 255.0)));
    };
    return text::Rgba8{mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 255};
}

// The colour channels within 2 of each other (rounding of the blends).
inline bool near(text::Rgba8 got, text::Rgba8 want) {
    return std::abs(got.r - want.r) <= 2 && std::abs(got.g - want.g) <= 2 &&
           std::abs(got.b - want.b) <= 2;
}

}  // namespace tessiline::testing
