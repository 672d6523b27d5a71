/*
 * Runs the gui command without a window. It loads an optional script and builds an off-screen
 * editor with the user preset folder attached and an optional factory preset opened. It then
 * applies the zoom and draws once. With a script, the script drives the editor and its status is
 * returned. Otherwise the first frame goes to a PNG, with its size and the time taken printed. Any
 * exception becomes an error line and EXIT_FAILED.
 */
#include "tools/host/src/gui_offscreen.hpp"

#include <chrono>
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "src/src/offscreen_editor.hpp"
#include "tools/gui_script/src/driver.hpp"
#include "tools/host/src/commands.hpp"
#include "tools/host/src/preset_commands.hpp"
#include "tools/host_support/src/file_io.hpp"

namespace polymobbet::host {

namespace {

// Scripts are short texts; anything far larger is not one.
constexpr uint64_t MAX_SCRIPT_BYTES = uint64_t{4} << 20;

}  // namespace

int run_gui_offscreen(const GuiOptions& options, std::ostream& out, std::ostream& err) {
    try {
        // Started before the script is read and the editor is built, so the milliseconds reported
        // cover all of that, not only the draw.
        const auto start = std::chrono::steady_clock::now();
        std::string script;
        if (options.script) {
            const std::vector<uint8_t> bytes =
                read_file_bytes(*options.script, MAX_SCRIPT_BYTES, "a script");
            script.assign(bytes.begin(), bytes.end());
        }
        OffscreenEditor editor;
        // The user preset folder, as the plug-in finds it: the browser lists it.
        attach_user_presets(editor.state());
        // Opened after the user store is attached; without a store, open_factory_preset would give
        // the editor an empty memory store instead.
        if (options.preset) open_factory_preset(editor.state(), *options.preset);
        editor.set_scale(options.zoom);
        editor.render();
        if (options.script)
            return gui_script::run_script_command(editor, script, *options.script, out, err);

        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const tessiline::text::Pixmap& frame = editor.frame();
        write_png_file(options.out_path, frame.surface());
        out << "wrote " << options.out_path << " (" << frame.width() << " x " << frame.height()
            << " pixels, zoom " << options.zoom << ", first frame in " << static_cast<int>(ms + 0.5)
            << " ms)\n";
        return EXIT_OK;
    } catch (const std::exception& e) {
        err << "error: " << printable(e.what()) << '\n';
        return EXIT_FAILED;
    }
}

}  // namespace polymobbet::host
