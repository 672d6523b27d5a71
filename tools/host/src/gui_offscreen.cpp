#include "tools/host/src/gui_offscreen.hpp"

#include <cairo.h>

#include <chrono>
#include <exception>
#include <ostream>

#include "src/src/offscreen_editor.hpp"
#include "tools/host/src/commands.hpp"
#include "tools/host/src/preset_commands.hpp"

namespace polymobbet::host {

int run_gui_offscreen(const GuiOptions& options, std::ostream& out, std::ostream& err) {
    try {
        const auto start = std::chrono::steady_clock::now();
        OffscreenEditor editor;
        if (options.preset) open_factory_preset(editor.state(), *options.preset);
        editor.set_scale(options.zoom);
        editor.render();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const tessiline::text::Pixmap& frame = editor.frame();
        const cairo_status_t status =
            cairo_surface_write_to_png(frame.surface(), options.out_path.c_str());
        if (status != CAIRO_STATUS_SUCCESS) {
            err << "error: could not write " << options.out_path << ": "
                << cairo_status_to_string(status) << '\n';
            return EXIT_FAILED;
        }
        out << "wrote " << options.out_path << " (" << frame.width() << " x " << frame.height()
            << " pixels, zoom " << options.zoom << ", first frame in " << static_cast<int>(ms + 0.5)
            << " ms)\n";
        return EXIT_OK;
    } catch (const std::exception& e) {
        err << "error: " << e.what() << '\n';
        return EXIT_FAILED;
    }
}

}  // namespace polymobbet::host
