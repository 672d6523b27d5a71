#include "tools/host/src/gui_window.hpp"

#include <cairo.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "src/src/offscreen_editor.hpp"
#include "tessiline-host-native/src/clap_loop.hpp"
#include "tessiline-host-native/src/host_window.hpp"
#include "tessiline-host-native/src/window.hpp"
#include "tessiline-host-native/src/x11_shell.hpp"
#include "tools/host/src/clap_module.hpp"
#include "tools/host/src/hosted_plugin.hpp"

namespace polymobbet::host {

namespace {

using namespace tessiline;

constexpr float BASE_WIDTH = 842.0f, BASE_HEIGHT = 448.0f;  // the faceplate, in points

// Until the module serves its own editor: the framework's faceplate with every control at its
// default, composed off-screen and copied into the window's frame where it changed.
class FaceplateView : public host_native::WindowView {
public:
    void set_scale(float s) override {
        editor_.set_scale(s);
        damaged_ = true;
    }
    std::pair<uint32_t, uint32_t> frame_size() const override {
        return {static_cast<uint32_t>(editor_.frame().width()),
                static_cast<uint32_t>(editor_.frame().height())};
    }
    bool has_damage() const override { return damaged_ || editor_.compositor().has_damage(); }
    bool has_modal() const override { return false; }
    bool top_takes_keys() const override { return false; }
    bool render(const text::Pixmap& target, std::vector<core::DeviceRect>& changed) override {
        changed = editor_.render();
        if (damaged_) changed = {{0, 0, target.width(), target.height()}};
        damaged_ = false;
        const text::Pixmap& frame = editor_.frame();
        frame.flush();
        target.flush();
        for (const auto& r : changed) {
            for (int32_t y = r.y; y < r.y + r.h && y < target.height(); ++y) {
                const uint32_t* src = frame.row(y);
                uint32_t* dst = target.row(y);
                for (int32_t x = r.x; x < r.x + r.w && x < target.width(); ++x) dst[x] = src[x];
            }
        }
        target.mark_dirty();
        return true;
    }
    bool tick(double) override { return true; }
    bool handle_input(const core::InputEvent&, uint8_t& cursor) override {
        cursor = 0;
        return true;
    }
    void run_undo_requests() override {}
    void set_badge(std::optional<std::string> text) override {
        editor_.compositor().set_badge(std::move(text));
    }
    void cancel_input() override {}

private:
    mutable OffscreenEditor editor_;
    bool damaged_ = true;
};

class FaceplateBuilder : public host_native::ViewBuilder {
public:
    std::unique_ptr<host_native::WindowView> build_view(host_native::Error&) override {
        return std::make_unique<FaceplateView>();
    }
    bool attach_services(const host_native::WindowServices&) override { return true; }
};

uint32_t pixels(float logical, double scale) {
    return static_cast<uint32_t>(std::max(1.0, std::round(double{logical} * scale)));
}

}  // namespace

int run_gui_window(const GuiOptions& options, std::ostream& out, std::ostream& err) {
    try {
        auto module = ClapModule::load(options.module);
        HostedPlugin plugin(module, FakeHostOptions{HOST_EXT_ALL, &err});
        const std::string name = plugin.descriptor().name ? plugin.descriptor().name : "";

        std::string error;
        auto parent = host_native::HostWindow::open(name, pixels(BASE_WIDTH, options.zoom),
                                                    pixels(BASE_HEIGHT, options.zoom), error);
        if (!parent) {
            err << "error: " << error << '\n';
            return 1;
        }
        host_native::ClapHostLoop loop(plugin.host().clap(), "polymobbet-host");
        FaceplateBuilder builder;
        host_native::WindowOptions window_options{name,         BASE_WIDTH, BASE_HEIGHT,
                                                  options.zoom, false,      true};
        auto window =
            host_native::NativeWindow::open(parent->id(), window_options, builder, loop, error);
        if (!window) {
            err << "error: could not open the editor window: " << error << '\n';
            return 1;
        }
        const double scale = window->shell()->scale() * options.zoom;
        parent->resize(pixels(BASE_WIDTH, static_cast<float>(scale)),
                       pixels(BASE_HEIGHT, static_cast<float>(scale)));
        plugin.host().set_loop_target({[&](clap_id id) { window->on_timer(id); },
                                       [&](int fd, clap_posix_fd_flags_t) { window->on_fd(fd); }});

        const double run_ms =
            options.screenshot ? options.after_ms : std::numeric_limits<double>::infinity();
        bool closed = false;
        plugin.host().run_loop(run_ms,
                               [&] {
                                   closed = !parent->pump() || !window->is_open();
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
        window->close();
        plugin.host().set_loop_target({});
        return status;
    } catch (const std::exception& e) {
        err << "error: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace polymobbet::host
