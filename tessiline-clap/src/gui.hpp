#pragma once
// The editor in a host: the "clap.gui" extension that embeds the editor window, the
// "clap.timer-support" and "clap.posix-fd-support" callbacks that drive it, the editor zoom
// steps and the window sizes they give.
#include <cstdint>

#include "clap-abi/src/clap_abi.hpp"
#include "tessiline-host-native/src/window.hpp"

namespace tessiline::clap {

class PluginInstance;

using host_native::ZOOM_STEPS;

// The window API the editor opens in: a child of the host's window.
#ifdef _WIN32
inline constexpr const char* GUI_API = CLAP_WINDOW_API_WIN32;
#else
inline constexpr const char* GUI_API = CLAP_WINDOW_API_X11;
#endif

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

// Main thread. A zoom from a loaded state: stored when the editor is closed; with the editor
// open, only when the host accepts the window size it gives, and then the window takes it.
void apply_loaded_zoom(PluginInstance& instance, float zoom);

extern const clap_plugin_gui GUI_EXTENSION;
extern const clap_plugin_timer_support TIMER_SUPPORT_EXTENSION;
extern const clap_plugin_posix_fd_support POSIX_FD_SUPPORT_EXTENSION;

}  // namespace tessiline::clap
