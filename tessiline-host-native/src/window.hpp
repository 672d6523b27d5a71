#pragma once
// The editor's native child window: NativeWindow (what the plug-in's gui extension holds), the
// WindowState that owns the editor's live half, its frame pixmap and presenter, and the
// WindowHandler the shell calls for frames, repaints, size changes, input and ticks.
// Everything here runs on the host's main thread, the thread that opened the window; nothing
// ever waits for a busy state: frames, ticks and events skip or defer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessiline-core/src/layout.hpp"
#include "tessiline-host-native/src/key_routing.hpp"
#include "tessiline-host-native/src/shell.hpp"
#include "tessiline-text/src/pixmap.hpp"
#include "tessiline/src/history_keys.hpp"
#include "tessiline/src/shared_cell.hpp"

namespace tessiline::host_native {

// The editor's zoom steps: the host's size snaps to the nearest.
inline constexpr std::array<float, 5> ZOOM_STEPS = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

struct WindowOptions {
    std::string title;
    float base_width = 0.0f, base_height = 0.0f;  // logical points
    float zoom = 1.0f;
    // Keys the top overlay does not take go back to the host, the undo and redo keys aside.
    bool key_pass_through = true;
};

// What the window needs of the editor's live half (the editor view) together with the editor
// state it is called with. Every call that needs the editor state borrows it and answers false,
// doing nothing, when the state is busy.
class WindowView {
public:
    virtual ~WindowView() = default;
    // The device scale; the frame size follows.
    virtual void set_scale(float device_scale) = 0;
    virtual std::pair<uint32_t, uint32_t> frame_size() const = 0;
    virtual bool has_damage() const = 0;
    virtual bool top_takes_keys() const = 0;
    // The changed device rectangles.
    virtual bool render(const text::Pixmap& target, std::vector<core::DeviceRect>& changed) = 0;
    virtual bool tick(double now) = 0;
    // Routes one event; the cursor kind for the window afterwards.
    virtual bool handle_input(const core::InputEvent& event, uint8_t& cursor) = 0;
    // Runs queued undo and redo requests in order, borrowing the editor state for each; stops
    // at one that finds it busy. How many ran (the rest wait for the next tick).
    virtual size_t run_history(std::span<const HistoryStep> requests) = 0;
    virtual void set_badge(std::optional<std::string> text) = 0;
    // Before the view goes: ends its part in the editor state (a drag in progress, the
    // overlays' input, the window's services).
    virtual void detach_from_state() = 0;
};

// Builds the view while the window opens and gives the editor state the window's services.
class ViewBuilder {
public:
    virtual ~ViewBuilder() = default;
    virtual std::unique_ptr<WindowView> build_view(Error& error) = 0;
    // False when the editor state is busy (a broken rule while a window opens).
    virtual bool attach_services(const WindowServices& services) = 0;
};

// The shell key as an editor key; empty for modifier keys.
std::optional<core::Key> key_from_name(const ShellKey& key);

// Cursor kinds 0 to 7 as shell shapes (anything else is the arrow).
CursorShape cursor_shape(uint8_t kind);

class WindowState {
public:
    WindowState(std::unique_ptr<WindowView> view, std::unique_ptr<FramePresenter> presenter,
                const WindowOptions& options, double shell_scale);
    ~WindowState();
    WindowState(const WindowState&) = delete;
    WindowState& operator=(const WindowState&) = delete;

    Error resize(double shell_scale);
    Error render();
    void idle_tick();
    // Wants a frame: a full redraw owed or damage held.
    bool wants_frame() const;

    WindowView& view() { return *view_; }
    const text::Pixmap& pixmap() const { return pixmap_; }
    double device_scale() const { return device_scale_; }
    double shell_scale() const { return shell_scale_; }
    core::Point pointer() const { return pointer_; }
    void set_pointer(core::Point p) { pointer_ = p; }
    float zoom() const { return zoom_; }
    void set_zoom(float z) { zoom_ = z; }
    float base_width() const { return base_width_; }
    float base_height() const { return base_height_; }
    void raise_redraw_level(uint8_t level) { redraw_level_ = std::max(redraw_level_, level); }
    uint8_t cursor() const { return cursor_; }
    void set_cursor(uint8_t c) { cursor_ = c; }
    bool tick_seen() const { return tick_seen_; }
    // Where keys go; the undo and redo keys queue requests in it and the window's timer runs
    // them.
    KeyRouter& keys() { return keys_; }

    // The clock the ticks and events use; tests set their own.
    std::function<double()> clock;

    static constexpr double TICK_THROTTLE_MS = 8.0;

private:
    friend struct WindowProbe;  // tests
    std::unique_ptr<WindowView> view_;
    std::unique_ptr<FramePresenter> presenter_;
    bool tick_seen_ = false;
    double last_tick_ = 0.0;
    text::Pixmap pixmap_;
    double device_scale_ = 1.0, shell_scale_ = 1.0;
    core::Point pointer_{-1.0f, -1.0f};
    float base_width_, base_height_;
    float zoom_;
    KeyRouter keys_;
    uint8_t redraw_level_ = 2;
    uint8_t cursor_ = 0;
};

using WindowCell = SharedCell<WindowState>;

// The shell event as editor input, positions in logical points (the state's pointer is
// updated by moves); empty for events the editor does not take.
std::optional<core::InputEvent::Data> convert_event(WindowState& state, const ShellEvent& event);

class WindowHandler : public ShellHandler {
public:
    WindowHandler(ShellWindow& shell, std::shared_ptr<WindowCell> state);

    Error frame() override;
    void invalidate() override;
    void prepare() override;
    Error resized(const ShellSize& size) override;
    EventStatus event(const ShellEvent& event) override;
    void tick() override;

private:
    friend struct WindowProbe;  // tests
    std::optional<ShellSize> pending_resize_;
    ShellWindow& shell_;
    std::shared_ptr<WindowCell> state_;
    bool render_pending_ = false;
};

// Builds the window state for an open shell window: the presenter, the services, the idle
// timer, the first size and frame. The handler for the shell, or the error.
std::unique_ptr<WindowHandler> build_window(ShellWindow& shell, ViewBuilder& builder,
                                            const WindowOptions& options,
                                            std::weak_ptr<WindowCell>& state_out, Error& error);

// NativeWindow's operations over any shell window (the open window uses its X11 shell).
void window_set_zoom(const std::weak_ptr<WindowCell>& state, ShellWindow& shell, float zoom);
void window_set_badge(const std::weak_ptr<WindowCell>& state, ShellWindow& shell,
                      std::optional<std::string> text);

class X11Shell;

class NativeWindow {
public:
    // Opens the child window of an X11 parent (window id) and builds the view; the reason on
    // failure. display: null for $DISPLAY.
    static std::unique_ptr<NativeWindow> open(uint32_t parent, const WindowOptions& options,
                                              ViewBuilder& builder, HostLoop& loop,
                                              std::string& error, const char* display = nullptr);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    void show();
    void hide();
    void set_zoom(float zoom);
    void set_badge(std::optional<std::string> text);
    // Drops the state handle, then the shell window (and with it the handler and the view).
    void close();

    // The host's timer and descriptor callbacks; false when not this window's. The window's one
    // timer is registered while it opens and unregistered when it closes, never in a callback.
    bool on_timer(uint32_t timer_id);
    bool on_fd(int fd);
    std::optional<uint32_t> x11_window() const;
    bool is_open() const;

private:
    friend struct WindowProbe;  // tests
    NativeWindow() = default;
    std::unique_ptr<X11Shell> shell_;
    std::weak_ptr<WindowCell> state_;
};

}  // namespace tessiline::host_native
