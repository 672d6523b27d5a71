#pragma once
// What the X11 tests ask of a picture of a window.
#include <algorithm>
#include <cstdint>
#include <set>

#include "tessiline-text/src/pixmap.hpp"

namespace polymobbet::host {

// How many different colours a region shows: a blank window shows one.
inline size_t colours(const tessiline::text::Pixmap& p, int x0, int y0, int w, int h) {
    std::set<uint32_t> seen;
    for (int y = y0; y < std::min(y0 + h, p.height()); ++y)
        for (int x = x0; x < std::min(x0 + w, p.width()); ++x) {
            const auto c = p.pixel(x, y);
            seen.insert(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
        }
    return seen.size();
}

}  // namespace polymobbet::host
