#include "tools/host/src/gui_window.hpp"

#include <limits>
#include <optional>
#include <ostream>

#include "tools/host/src/editor_host_window.hpp"
#include "tools/host/src/preset_commands.hpp"
#include "tools/host_support/src/clap_module.hpp"
#include "tools/host_support/src/file_io.hpp"
#include "tools/host_support/src/host_error.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"
#include "tools/host_support/src/renderer.hpp"

namespace polymobbet::host {

namespace {

// How long a screenshot waits past --after for the editor's first picture.
constexpr double FIRST_PICTURE_WAIT_MS = 10000;

// A picture of one colour everywhere: the window before the editor has drawn into it.
bool one_colour(const tessiline::text::Pixmap& p) {
    p.flush();
    const uint32_t first = p.row(0)[0];
    for (int32_t y = 0; y < p.height(); ++y) {
        const uint32_t* row = p.row(y);
        for (int32_t x = 0; x < p.width(); ++x)
            if (row[x] != first) return false;
    }
    return true;
}

}  // namespace

int run_gui_window(const GuiOptions& options, std::ostream& out, std::ostream& err) {
    try {
        auto module = ClapModule::load(options.module);
        HostedPlugin plugin(module, FakeHostOptions{HOST_EXT_ALL, &err});
        const std::string name = plugin.descriptor().name ? plugin.descriptor().name : "";
        // The preset goes into the module as a host restores a session: before the editor.
        if (options.preset) plugin.load_state(factory_preset_state(*options.preset));

        EditorHostWindow editor(plugin, name, options.zoom);
        std::optional<LoopingChord> chord;
        if (options.play) chord.emplace(plugin);

        // The host's loop sends the plug-in its timers and descriptor callbacks.
        const double run_ms =
            options.screenshot ? options.after_ms : std::numeric_limits<double>::infinity();
        bool closed = false;
        const auto pump = [&] {
            closed = !editor.pump();
            return !closed;
        };
        plugin.host().run_loop(run_ms, pump, {editor.window().fd()});
        // Then on until the editor has drawn, so a slow machine gives the same picture later
        // instead of an empty window; asked between callbacks, a picture every 50 ms at most.
        std::optional<tessiline::text::Pixmap> shot;
        if (options.screenshot && !closed) {
            double asked_ms = -1e9;
            const auto drawn = [&] {
                if (loop_now_ms() - asked_ms < 50) return false;
                asked_ms = loop_now_ms();
                shot = editor.window().capture();
                return !shot || !one_colour(*shot);
            };
            if (!drawn())
                plugin.host().run_loop(FIRST_PICTURE_WAIT_MS, [&] { return pump() && !drawn(); },
                                       {editor.window().fd()});
        }
        int status = 0;
        if (options.screenshot) {
            if (closed) {
                err << "error: the window closed before the screenshot\n";
                status = 1;
            } else if (shot) {
                try {
                    write_png_file(*options.screenshot, shot->surface());
                    out << "wrote " << *options.screenshot << " (" << shot->width() << " x "
                        << shot->height() << ")\n";
                } catch (const HostError& e) {
                    err << "error: " << e.what() << '\n';
                    status = 1;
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
