#pragma once
// The window shell over xcb: the editor's child window in the host's X11 window. It is driven
// only from the host's loop: one timer, registered when the window opens and unregistered when it
// closes (hosts in the field write a timer's entry after on_timer returns, so the set of timers
// never changes inside a callback), and, where the host watches descriptors, the X connection's
// descriptor. Each tick handles events, ticks the handler and draws a frame when one is owed.
// Input becomes shell events (keys named through xkbcommon), files dropped through XDND arrive
// as drops. GUI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessiline-host-native/src/shell.hpp"

namespace tessiline::host_native {

class XConnection;

// The file paths of a text/uri-list: file URIs of this machine, percent-decoded; empty when
// the list holds no such URI.
std::vector<std::string> file_paths_from_uri_list(std::string_view list);

class X11Shell : public ShellWindow {
public:
    struct Options {
        uint32_t parent = 0;  // the host's X11 window id
        std::string title;
        double logical_width = 0.0, logical_height = 0.0;
        const char* display = nullptr;  // null: $DISPLAY
    };
    // Runs during the open, on the calling thread, with the open shell; returns the handler or
    // sets the error.
    using Builder = std::function<std::unique_ptr<ShellHandler>(X11Shell& shell, Error& error)>;

    // The open window, or empty with the reason in error.
    static std::unique_ptr<X11Shell> open(HostLoop& loop, const Options& options,
                                          const Builder& build, std::string& error);
    // Closes the window: the handler goes first, then the timer, descriptor and window.
    ~X11Shell() override;
    X11Shell(const X11Shell&) = delete;
    X11Shell& operator=(const X11Shell&) = delete;

    void show();
    void hide();
    // The host's callbacks; false when the timer or descriptor is not this window's. Neither
    // registers nor unregisters a timer.
    bool on_timer(uint32_t timer_id);
    bool on_fd(int fd);
    // Handles what the server has sent (also done by every timer).
    void pump();
    bool alive() const;

    // ShellWindow
    double scale() const override { return scale_; }
    void request_frame() override;
    Error resize(double logical_width, double logical_height) override;
    Error set_cursor(CursorShape shape) override;
    // Registers the window's one timer; a second call keeps the first.
    Error start_idle_timer(uint32_t period_ms) override;
    std::unique_ptr<FramePresenter> make_presenter(Error& error) override;
    WindowServices services(bool with_prompt) override;
    std::optional<uint32_t> x11_window() const override;

    const std::shared_ptr<XConnection>& connection() const { return conn_; }

private:
    class Impl;
    X11Shell(HostLoop& loop);
    EventStatus deliver_event(ShellEvent::Data data);
    void run_frame();
    // The editor stops: callbacks become cheap early returns until the window closes.
    void stop();
    // Gives the timer and the descriptor back to the host; only outside the host's callbacks.
    void release_loop();
    void report(const std::string& message);

    HostLoop& loop_;
    std::shared_ptr<XConnection> conn_;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<ShellHandler> handler_;
    double scale_ = 1.0;
    std::optional<uint32_t> timer_;
    int fd_ = -1;
    bool fd_registered_ = false;
    bool frame_requested_ = false;
    bool in_frame_ = false;
    bool dead_ = false;
    std::vector<std::string> reported_;
};

}  // namespace tessiline::host_native
