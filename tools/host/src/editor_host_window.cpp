/*
 * Embeds the plug-in's editor in a top-level X11 window owned by the host and keeps the two sizes
 * in step. The constructor creates the editor, scales its size at zoom 1 by the zoom, opens the
 * window at that size, turns the editor's resize hints into window-manager hints, then parents and
 * shows the editor. pump is called on each turn of the host loop. Whenever the window's size
 * differs from applied_, fit_to_window offers that size to the editor and moves the window to
 * whatever the editor accepted or kept.
 */
#include "tools/host/src/editor_host_window.hpp"

#include <cmath>

#include "tools/host_support/src/host_error.hpp"

namespace polymobbet::host {

using tessiline::host_native::HostWindow;
using tessiline::host_native::SizeHints;

EditorHostWindow::EditorHostWindow(HostedPlugin& plugin, const std::string& title, float zoom)
    : plugin_(plugin) {
    gui_ = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    if (!gui_) throw HostError("the plug-in has no editor (no clap.gui extension)");
    if (!gui_->is_api_supported(p(), CLAP_WINDOW_API_X11, false))
        throw HostError("the plug-in's editor cannot be embedded in an X11 window");
    if (!gui_->create(p(), CLAP_WINDOW_API_X11, false)) throw HostError("gui.create failed");
    // created_ marks that gui.destroy is owed; close clears it, so editor_size and pump stop
    // calling the editor after a close.
    created_ = true;

    uint32_t w = 0, h = 0;
    if (!gui_->get_size(p(), &w, &h)) throw HostError("gui.get_size failed");
    if (zoom != 1.0f) {
        // Rounded to the nearest pixel: a 600 x 400 editor at zoom 1.5 asks for 900 x 600, which
        // adjust_size may still change before set_size.
        w = static_cast<uint32_t>(std::lround(w * double{zoom}));
        h = static_cast<uint32_t>(std::lround(h * double{zoom}));
        if (!gui_->adjust_size(p(), &w, &h) || !gui_->set_size(p(), w, h))
            throw HostError("the plug-in refused the size " + std::to_string(w) + " x " +
                            std::to_string(h));
    }

    std::string error;
    window_ = HostWindow::open(title, w, h, error);
    if (!window_) throw HostError(error);
    // Recorded before any pump, so the first pump refits only if the window manager gave the
    // window another size.
    applied_ = {w, h};
    // The window manager keeps the user's resizing within what the editor takes.
    SizeHints hints{w, h, w, h, 0, 0};
    clap_gui_resize_hints resize{};
    if (gui_->can_resize(p()) && gui_->get_resize_hints(p(), &resize)) {
        // Probing with extremes: adjusting 1 x 1 yields the smallest size the editor takes, and
        // adjusting a very large size yields its largest.
        uint32_t min_w = 1, min_h = 1, max_w = UINT32_MAX / 2, max_h = UINT32_MAX / 2;
        // If either probe fails, both axes keep min equal to max, so the window stays at its
        // opening size.
        if (gui_->adjust_size(p(), &min_w, &min_h) && gui_->adjust_size(p(), &max_w, &max_h)) {
            if (resize.can_resize_horizontally) {
                hints.min_width = min_w;
                hints.max_width = max_w;
            }
            if (resize.can_resize_vertically) {
                hints.min_height = min_h;
                hints.max_height = max_h;
            }
        }
        if (resize.preserve_aspect_ratio) {
            hints.aspect_width = resize.aspect_ratio_width;
            hints.aspect_height = resize.aspect_ratio_height;
        }
    }
    window_->set_size_hints(hints);

    const clap_window parent{CLAP_WINDOW_API_X11, {.x11 = window_->id()}};
    if (!gui_->set_parent(p(), &parent))
        throw HostError("gui.set_parent failed (the plug-in's log says why)");
    if (!gui_->show(p())) throw HostError("gui.show failed");
}

EditorHostWindow::~EditorHostWindow() { close(); }

void EditorHostWindow::close() {
    if (created_) gui_->destroy(p());
    created_ = false;
}

std::pair<uint32_t, uint32_t> EditorHostWindow::editor_size() const {
    uint32_t w = 0, h = 0;
    // 0 x 0 after close or when the editor won't tell, which fit_to_window reads as no size known.
    if (!created_ || !gui_->get_size(p(), &w, &h)) return {0, 0};
    return {w, h};
}

bool EditorHostWindow::pump() {
    const bool open = window_->pump();
    if (open && created_ && window_->size() != applied_) fit_to_window();
    return open;
}

void EditorHostWindow::fit_to_window() {
    auto [w, h] = window_->size();
    // Taken before the editor answers, so a window size the editor rejects is not offered again on
    // later pumps.
    applied_ = {w, h};
    if (!gui_->can_resize(p()) || !gui_->adjust_size(p(), &w, &h) || !gui_->set_size(p(), w, h)) {
        // The editor keeps its size: so does the window.
        const auto [ew, eh] = editor_size();
        // With no size from the editor, the window stays as the user made it.
        if (ew == 0 || eh == 0) return;
        w = ew, h = eh;
    }
    // A drag to 905 x 603 that the editor adjusts to 900 x 600 resizes the window to 900 x 600;
    // applied_ follows, so the next pump does not refit.
    if (std::pair(w, h) != applied_) {
        window_->resize(w, h);
        applied_ = {w, h};
    }
}

}  // namespace polymobbet::host
