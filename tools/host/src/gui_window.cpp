#include "tools/host/src/gui_window.hpp"

#include <cairo.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

#include "tessiline-host-native/src/host_window.hpp"
#include "tools/host/src/clap_module.hpp"
#include "tools/host/src/host_error.hpp"
#include "tools/host/src/hosted_plugin.hpp"
#include "tools/host/src/renderer.hpp"

namespace polymobbet::host {

namespace {

using tessiline::host_native::HostWindow;

// The plug-in's editor as a Linux host embeds it: "clap.gui" with the "x11" api, destroyed
// when this goes.
class EmbeddedEditor {
public:
    explicit EmbeddedEditor(HostedPlugin& plugin) : plugin_(plugin) {
        gui_ = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
        if (!gui_) throw HostError("the plug-in has no editor (no clap.gui extension)");
        if (!gui_->is_api_supported(p(), CLAP_WINDOW_API_X11, false))
            throw HostError("the plug-in's editor cannot be embedded in an X11 window");
        if (!gui_->create(p(), CLAP_WINDOW_API_X11, false)) throw HostError("gui.create failed");
        created_ = true;
    }
    ~EmbeddedEditor() { close(); }
    EmbeddedEditor(const EmbeddedEditor&) = delete;
    EmbeddedEditor& operator=(const EmbeddedEditor&) = delete;

    // The size the plug-in gives for a zoom of its base size (its size at zoom 1).
    std::pair<uint32_t, uint32_t> size_for(float zoom) {
        uint32_t w = 0, h = 0;
        if (!gui_->get_size(p(), &w, &h)) throw HostError("gui.get_size failed");
        if (zoom == 1.0f) return {w, h};
        w = static_cast<uint32_t>(std::lround(w * double{zoom}));
        h = static_cast<uint32_t>(std::lround(h * double{zoom}));
        if (!gui_->adjust_size(p(), &w, &h) || !gui_->set_size(p(), w, h))
            throw HostError("the plug-in refused the size " + std::to_string(w) + " x " +
                            std::to_string(h));
        return {w, h};
    }
    void open_in(uint32_t parent) {
        const clap_window window{CLAP_WINDOW_API_X11, {.x11 = parent}};
        if (!gui_->set_parent(p(), &window))
            throw HostError("gui.set_parent failed (the plug-in's log says why)");
        if (!gui_->show(p())) throw HostError("gui.show failed");
    }
    // Before the host's window goes, as a host closes an editor.
    void close() {
        if (created_) gui_->destroy(p());
        created_ = false;
    }

private:
    const clap_plugin* p() const { return plugin_.plugin(); }

    HostedPlugin& plugin_;
    const clap_plugin_gui* gui_ = nullptr;
    bool created_ = false;
};

}  // namespace

int run_gui_window(const GuiOptions& options, std::ostream& out, std::ostream& err) {
    try {
        auto module = ClapModule::load(options.module);
        HostedPlugin plugin(module, FakeHostOptions{HOST_EXT_ALL, &err});
        const std::string name = plugin.descriptor().name ? plugin.descriptor().name : "";

        EmbeddedEditor editor(plugin);
        const auto [width, height] = editor.size_for(options.zoom);
        std::string error;
        auto parent = HostWindow::open(name, width, height, error);
        if (!parent) {
            err << "error: " << error << '\n';
            return 1;
        }
        editor.open_in(parent->id());
        std::optional<LoopingChord> chord;
        if (options.play) chord.emplace(plugin);

        // The host's loop sends the plug-in its timers and descriptor callbacks.
        const double run_ms =
            options.screenshot ? options.after_ms : std::numeric_limits<double>::infinity();
        bool closed = false;
        plugin.host().run_loop(run_ms,
                               [&] {
                                   closed = !parent->pump();
                                   return !closed;
                               },
                               {parent->fd()});
        int status = 0;
        if (options.screenshot) {
            if (closed) {
                err << "error: the window closed before the screenshot\n";
                status = 1;
            } else if (auto shot = parent->capture()) {
                if (cairo_surface_write_to_png(shot->surface(), options.screenshot->c_str()) !=
                    CAIRO_STATUS_SUCCESS) {
                    err << "error: could not write " << *options.screenshot << '\n';
                    status = 1;
                } else {
                    out << "wrote " << *options.screenshot << " (" << shot->width() << " x "
                        << shot->height() << ")\n";
                }
            } else {
                err << "error: the X server gave no picture of the window\n";
                status = 1;
            }
        }
        editor.close();
        if (chord) {
            if (const std::string failure = chord->stop(); !failure.empty()) {
                err << "error: playing stopped: " << failure << '\n';
                status = 1;
            }
        }
        return status;
    } catch (const std::exception& e) {
        err << "error: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace polymobbet::host
