#pragma once
// Editor zoom steps and the window sizes they give.
#include <array>
#include <cstdint>

namespace tessiline::clap {

inline constexpr std::array<float, 5> ZOOM_STEPS = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

struct GuiSize {
    float zoom;
    uint32_t width;
    uint32_t height;
};

// Any thread. The nearest zoom step; a tie keeps the smaller step.
float snap_zoom(float z);
// Any thread. The step whose area best matches width x height for a base size w x h.
float zoom_from_area(float w, float h, double width, double height);
// Any thread. The pixel size of a base size at a zoom and a host scale.
uint32_t size_for_zoom(float base, float zoom, double scale);
// Any thread. The zoom a requested size maps to, and the size of that zoom.
GuiSize gui_size_for(float w, float h, double scale, uint32_t width, uint32_t height);

}  // namespace tessiline::clap
