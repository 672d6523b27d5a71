/*
 * Carries the host-facing "clap.gui", timer and fd callbacks, and the zoom arithmetic that turns a
 * faceplate base size into window pixels. Each gui entry runs through gui_call, which resolves a
 * ready instance and works on PluginMain's zoom, host_scale, gui_created and window fields. Sizes
 * come from the base size read with a non-blocking try_read of the editor state, so a busy state
 * makes the call fail rather than wait. The host must call create before set_parent; set_parent
 * opens the window, show and hide act on it, timer and fd callbacks tick it, and destroy closes it
 * and clears the created flag.
 */
#include "tessiline-clap/src/gui.hpp"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tessiline-base/src/number_text.hpp"
#include "tessiline-clap/src/editor_window.hpp"
#include "tessiline-clap/src/instance.hpp"
#include "tessiline-host-native/src/clap_loop.hpp"

namespace tessiline::clap {

// Linear scan that replaces the best only on a strictly smaller distance, so on a tie the earlier
// step is kept; with ascending steps that is the smaller one. If two adjacent steps were 1.0 and
// 1.5, z = 1.25 would keep 1.0. A NaN z compares false everywhere and returns ZOOM_STEPS[0].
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

// The geometric mean of the two ratios matches area, not one side. With base 400x300 and 800x450
// requested, the ratios are 2 and 1.5, their product is 3, and the square root of about 1.732 is
// then snapped to a step.
float zoom_from_area(float w, float h, double width, double height) {
    const double z = std::sqrt((width / w) * (height / h));
    // A zero base side or a NaN request gives an infinite or NaN root, which falls back to zoom 1.
    if (!std::isfinite(z)) return 1.0f;
    return snap_zoom(static_cast<float>(z));
}

uint32_t size_for_zoom(float base, float zoom, double scale) {
    const float zoomed = base * zoom;
    // Rounded to the nearest pixel, e.g. base 400 at zoom 1.5 and scale 2 gives 1200.
    const double pixels = std::round(static_cast<double>(zoomed) * scale);
    // The negated comparison also catches NaN, which becomes 0 along with zero and negative sizes.
    if (!(pixels > 0.0)) return 0;
    // Sizes past the 32-bit range clamp instead of overflowing the cast.
    if (pixels >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(pixels);
}

GuiSize gui_size_for(float w, float h, double scale, uint32_t width, uint32_t height) {
    // The host's size is in physical pixels; dividing by the scale gives points before the zoom is
    // chosen. The sizes are then recomputed from that zoom, so they equal what get_size later
    // reports. With scale 2, base 400x300 and 1600x1200 requested, the points are 800x600 and the
    // ratios are both 2.
    const float zoom = zoom_from_area(w, h, width / scale, height / scale);
    return {zoom, size_for_zoom(w, zoom, scale), size_for_zoom(h, zoom, scale)};
}

// ---- the editor's life in PluginMain ----

void PluginMain::close_editor() {
    // The window is closed before the pointer is dropped, and the empty pointer is what makes show
    // fail until set_parent opens a new one.
    if (window) {
        window->close();
        window.reset();
    }
}

void PluginMain::gui_destroy() {
    close_editor();
    // Clearing the flag lets a later gui.create succeed again.
    gui_created = false;
    request_flush_if_pending();
    // A page or preset change made after the last tick.
    mark_dirty_if_extras_changed();
}

void PluginMain::after_window_tick() {
    // The open editor's tick takes the host's values; a stopped one no longer ticks.
    if (!window || !window->is_open()) pull_host_changes();
    request_flush_if_pending();
    mark_dirty_if_extras_changed();
}

bool PluginMain::first_report(const std::string& message) {
    for (const auto& m : reported) {
        if (m == message) return false;
    }
    // At most 16 distinct messages are remembered; past that nothing more is reported, so a host
    // cycling through new ids cannot grow the list.
    if (reported.size() >= 16) return false;
    reported.push_back(message);
    return true;
}

namespace {

constexpr const char* BAD_HANDLE = "host window has no usable handle";
constexpr const char* NOT_OPENED = "could not open the editor window";

// The host's log hears why, since most hosts never show standard error.
void report_not_opened(const PluginInstance& self, std::string_view reason) {
    self.reporter().report(CallThread::Main, CLAP_LOG_ERROR, NOT_OPENED, ": ", reason);
}

// A null api is never supported; only the platform's one embedding API matches.
bool is_gui_api(const char* api) { return api && std::strcmp(api, GUI_API) == 0; }

bool has_editor(const PluginInstance& instance) {
    return instance.definition().has_editor_window();
}

// The faceplate's size in points, unless the state is held for writing just now.
std::optional<std::pair<float, float>> base_size(PluginMain& main) {
    // try_read fails while a writer holds the state; callers turn the empty result into a failed
    // call.
    auto state = main.editor_state.try_read();
    if (!state) return std::nullopt;
    return (*state)->base_size();
}

// Runs a gui call on an initialised instance, catching everything at the boundary.
template <typename F>
bool gui_call(const clap_plugin* plugin, const char* call, F&& body) {
    // False when the plug-in cannot be resolved or is not initialised; false is also the fallback
    // value handed to guarded.
    PluginInstance* self = ready_instance(plugin, call);
    if (!self) return false;
    return guarded(self, call, false, [&] { return body(*self, *self->main()); });
}

bool gui_is_api_supported(const clap_plugin* plugin, const char* api, bool floating) {
    PluginInstance* self = ready_instance(plugin, "gui.is_api_supported");
    // Floating windows are never offered, only an embedded child.
    return self && has_editor(*self) && is_gui_api(api) && !floating;
}

bool gui_get_preferred_api(const clap_plugin* plugin, const char** api, bool* floating) {
    PluginInstance* self = ready_instance(plugin, "gui.get_preferred_api");
    if (!self || !api || !floating || !has_editor(*self)) return false;
    *api = GUI_API;
    *floating = false;
    return true;
}

bool gui_create(const clap_plugin* plugin, const char* api, bool floating) {
    return gui_call(plugin, "gui.create", [&](PluginInstance& self, PluginMain& main) {
        // Only the flag is set; no window exists until set_parent.
        if (!has_editor(self) || !is_gui_api(api) || floating) return false;
        // A second create without a destroy in between is refused.
        if (main.gui_created) {
            self.reporter().misbehaving("gui.create refused: the editor is already created");
            return false;
        }
        main.gui_created = true;
        return true;
    });
}

void gui_destroy(const clap_plugin* plugin) {
    gui_call(plugin, "gui.destroy", [](PluginInstance&, PluginMain& main) {
        main.gui_destroy();
        return true;
    });
}

bool gui_set_scale(const clap_plugin* plugin, double scale) {
    return gui_call(plugin, "gui.set_scale", [&](PluginInstance& self, PluginMain& main) {
        // NaN, infinities, zero and negatives are refused and the earlier scale stays.
        if (!std::isfinite(scale) || !(scale > 0.0)) {
            self.reporter().misbehaving("gui.set_scale refused: scale " +
                                        base::shortest_text(scale) + " is not finite and positive");
            return false;
        }
        main.host_scale = scale;
        return true;
    });
}

bool gui_get_size(const clap_plugin* plugin, uint32_t* width, uint32_t* height) {
    return gui_call(plugin, "gui.get_size", [&](PluginInstance&, PluginMain& main) {
        if (!width || !height) return false;
        const auto base = base_size(main);
        // The current zoom at the current host scale; it fails while the editor state is busy.
        if (!base) return false;
        *width = size_for_zoom(base->first, main.zoom, main.host_scale);
        *height = size_for_zoom(base->second, main.zoom, main.host_scale);
        return true;
    });
}

// Answers true without resolving the instance.
bool gui_can_resize(const clap_plugin*) { return true; }

bool gui_get_resize_hints(const clap_plugin* plugin, clap_gui_resize_hints* hints) {
    return gui_call(plugin, "gui.get_resize_hints", [&](PluginInstance&, PluginMain& main) {
        if (!hints) return false;
        const auto base = base_size(main);
        if (!base) return false;
        hints->can_resize_horizontally = true;
        hints->can_resize_vertically = true;
        hints->preserve_aspect_ratio = true;
        // The ratio is the base size at zoom 1 and scale 1, e.g. 400x300 for a 400x300 faceplate.
        hints->aspect_ratio_width = size_for_zoom(base->first, 1.0f, 1.0);
        hints->aspect_ratio_height = size_for_zoom(base->second, 1.0f, 1.0);
        return true;
    });
}

bool gui_adjust_size(const clap_plugin* plugin, uint32_t* width, uint32_t* height) {
    return gui_call(plugin, "gui.adjust_size", [&](PluginInstance&, PluginMain& main) {
        if (!width || !height) return false;
        const auto base = base_size(main);
        if (!base) return false;
        // The host's proposal is replaced by the size of the nearest zoom step, so only step sizes
        // are ever agreed.
        const GuiSize size =
            gui_size_for(base->first, base->second, main.host_scale, *width, *height);
        *width = size.width;
        *height = size.height;
        return true;
    });
}

bool gui_set_size(const clap_plugin* plugin, uint32_t width, uint32_t height) {
    return gui_call(plugin, "gui.set_size", [&](PluginInstance&, PluginMain& main) {
        const auto base = base_size(main);
        if (!base) return false;
        // Only the zoom is kept; the host's exact width and height are not stored, and an open
        // window follows it.
        main.zoom = gui_size_for(base->first, base->second, main.host_scale, width, height).zoom;
        if (main.window) main.window->set_zoom(main.zoom);
        return true;
    });
}

bool gui_set_parent(const clap_plugin* plugin, const clap_window* parent) {
    return gui_call(plugin, "gui.set_parent", [&](PluginInstance& self, PluginMain& main) {
        // The created flag is set only when has_editor held, which also guarantees faceplate_image
        // is non-null when it is called below.
        if (!main.gui_created) {
            self.reporter().misbehaving("gui.set_parent refused: gui.create was not called");
            return false;
        }
        // One view reads the editor state's changes at a time: the earlier window goes first.
        // A call that fails leaves no window, so the host cannot show one in the parent it left.
        main.close_editor();
        if (!parent || !is_gui_api(parent->api) || parent->x11 == 0) {
            self.reporter().error(BAD_HANDLE);
            return false;
        }
        const auto base = base_size(main);
        if (!base) {
            report_not_opened(self, "editor state is busy");
            return false;
        }
        // One host loop is made on the first successful set_parent and reused by later windows.
        if (!main.host_loop)
            main.host_loop = std::make_unique<host_native::ClapHostLoop>(main.host, main.plugin_id);
        EditorOpenRequest request;
        request.parent = static_cast<uint32_t>(parent->x11);
        request.options.title = self.definition().name;
        request.options.base_width = base->first;
        request.options.base_height = base->second;
        request.options.zoom = main.zoom;
        request.state = &main.editor_state;
        request.loop = main.host_loop.get();
        request.faceplate = &self.definition().faceplate_image();
        std::string error;
        auto window = open_editor_window(request, error);
        if (!window) {
            report_not_opened(self, error);
            return false;
        }
        // The badge is optional; without badge_text the window shows none.
        if (self.definition().badge_text) window->set_badge(self.definition().badge_text());
        // The window is stored only after it opened, so every failure path above leaves
        // main.window empty.
        main.window = std::move(window);
        return true;
    });
}

bool gui_set_transient(const clap_plugin* plugin, const clap_window* window) {
    PluginInstance* self = ready_instance(plugin, "gui.set_transient");
    // Any non-null window is accepted and is not used.
    return self && window != nullptr;
}

// The editor keeps its own title.
void gui_suggest_title(const clap_plugin* plugin, const char*) {
    // Only the thread is checked; the suggested title is ignored.
    if (const PluginInstance* self = PluginInstance::from(plugin))
        self->check_thread("gui.suggest_title", ThreadRule::Main);
}

bool gui_show(const clap_plugin* plugin) {
    // No window to show: set_parent was not called or failed.
    return gui_call(plugin, "gui.show", [](PluginInstance&, PluginMain& main) {
        // An absent window makes show fail.
        if (!main.window) return false;
        main.window->show();
        return true;
    });
}

bool gui_hide(const clap_plugin* plugin) {
    return gui_call(plugin, "gui.hide", [](PluginInstance&, PluginMain& main) {
        // Hiding without a window still reports success.
        if (main.window) main.window->hide();
        return true;
    });
}

// The editor's one host timer is the window's. A host that keeps calling with an id or a
// descriptor that is not ours hears so once, not at every tick.
void timer_on_timer(const clap_plugin* plugin, clap_id timer_id) {
    gui_call(plugin, "timer-support.on_timer", [&](PluginInstance& self, PluginMain& main) {
        // on_timer tells whether the id belongs to the window; only then do the host flush request
        // and dirty marking run.
        if (main.window && main.window->on_timer(timer_id)) {
            main.after_window_tick();
            return true;
        }
        const std::string message =
            "timer-support.on_timer refused: unknown timer id " + std::to_string(timer_id);
        if (main.first_report(message)) self.reporter().misbehaving(message);
        return false;
    });
}

void fd_on_fd(const clap_plugin* plugin, int fd, clap_posix_fd_flags_t) {
    gui_call(plugin, "posix-fd-support.on_fd", [&](PluginInstance& self, PluginMain& main) {
        // Unlike the timer path, a descriptor event runs no after_window_tick.
        if (main.window && main.window->on_fd(fd)) return true;
        const std::string message =
            "posix-fd-support.on_fd refused: unknown descriptor " + std::to_string(fd);
        if (main.first_report(message)) self.reporter().misbehaving(message);
        return false;
    });
}

}  // namespace

void apply_loaded_zoom(PluginInstance& instance, float zoom) {
    PluginMain& main = *instance.main();
    // An equal zoom is a no-op. The zoom is not snapped here, so the caller supplies a usable
    // value.
    if (zoom == main.zoom) return;
    if (!main.window) {
        main.zoom = zoom;
        return;
    }
    const auto base = base_size(main);
    // A busy editor state drops the loaded zoom.
    if (!base) return;
    const auto* gui =
        main.host && main.host->get_extension
            ? static_cast<const clap_host_gui*>(main.host->get_extension(main.host, CLAP_EXT_GUI))
            : nullptr;
    // A host without the gui extension or its request_resize keeps the current zoom.
    if (!gui || !gui->request_resize) return;
    if (!gui->request_resize(main.host, size_for_zoom(base->first, zoom, main.host_scale),
                             size_for_zoom(base->second, zoom, main.host_scale)))
        return;
    // Zoom and window change only after the host has accepted the new size.
    main.zoom = zoom;
    main.window->set_zoom(zoom);
}

// Positional initialisation: the order must follow clap_plugin_gui's fields, or hosts would call
// the wrong function.
const clap_plugin_gui GUI_EXTENSION = {
    gui_is_api_supported,
    gui_get_preferred_api,
    gui_create,
    gui_destroy,
    gui_set_scale,
    gui_get_size,
    gui_can_resize,
    gui_get_resize_hints,
    gui_adjust_size,
    gui_set_size,
    gui_set_parent,
    gui_set_transient,
    gui_suggest_title,
    gui_show,
    gui_hide,
};

const clap_plugin_timer_support TIMER_SUPPORT_EXTENSION = {timer_on_timer};
const clap_plugin_posix_fd_support POSIX_FD_SUPPORT_EXTENSION = {fd_on_fd};

}  // namespace tessiline::clap
