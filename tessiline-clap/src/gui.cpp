#include "tessiline-clap/src/gui.hpp"

#include <cmath>

namespace tessiline::clap {

float snap_zoom(float z) {
    float best = ZOOM_STEPS[0];
    float best_distance = std::fabs(z - best);
    for (float step : ZOOM_STEPS) {
        const float distance = std::fabs(z - step);
        if (distance < best_distance) {
            best = step;
            best_distance = distance;
        }
    }
    return best;
}

float zoom_from_area(float w, float h, double width, double height) {
    const double z = std::sqrt((width / w) * (height / h));
    if (!std::isfinite(z)) return 1.0f;
    return snap_zoom(static_cast<float>(z));
}

uint32_t size_for_zoom(float base, float zoom, double scale) {
    const float zoomed = base * zoom;
    const double pixels = std::round(static_cast<double>(zoomed) * scale);
    if (!(pixels > 0.0)) return 0;
    if (pixels >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(pixels);
}

GuiSize gui_size_for(float w, float h, double scale, uint32_t width, uint32_t height) {
    const float zoom = zoom_from_area(w, h, width / scale, height / scale);
    return {zoom, size_for_zoom(w, zoom, scale), size_for_zoom(h, zoom, scale)};
}

}  // namespace tessiline::clap
