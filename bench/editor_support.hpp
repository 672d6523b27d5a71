#pragma once
// What the editor benchmarks share: the zoom a run is at and the pixels a frame writes.
#include <benchmark/benchmark.h>

#include <vector>

#include "tessiline-core/src/layout.hpp"

namespace bench {

// The area of a frame's damage rectangles: the pixels it wrote.
inline double pixels(const std::vector<tessiline::core::DeviceRect>& rects) {
    double n = 0;
    for (const tessiline::core::DeviceRect& r : rects) n += static_cast<double>(r.w) * r.h;
    return n;
}

// The benchmark's argument is the zoom in percent.
inline float zoom_of(const benchmark::State& state) {
    return static_cast<float>(state.range(0)) / 100.0f;
}

}  // namespace bench
