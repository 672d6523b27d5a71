#pragma once
// The window shell as the editor window sees it: a child window in the host's window, its input
// events, cursor shapes, size changes, frame requests and timers. The X11 shell implements it;
// tests put a recording shell in its place. No window-system header here. GUI thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tessiline-core/src/layout.hpp"
#include "tessiline-host-native/src/services.hpp"
#include "tessiline-text/src/pixmap.hpp"

namespace tessiline::host_native {

// An error as one English message; empty means success.
using Error = std::optional<std::string>;

// Where the window's timer and file descriptor come from: the host's loop. The shell starts
// no thread; the host calls back on its main thread (NativeWindow::on_timer, on_fd). A timer is
// registered and unregistered only outside those callbacks.
class HostLoop {
public:
    virtual ~HostLoop() = default;
    virtual std::optional<uint32_t> register_timer(uint32_t period_ms) = 0;
    virtual void unregister_timer(uint32_t id) = 0;
    // Readable events on the descriptor; false when the host cannot watch descriptors.
    virtual bool register_fd(int fd) = 0;
    virtual void unregister_fd(int fd) = 0;
    // A message for the user or the developer.
    virtual void log_error(const std::string& message) = 0;
    // Something the user may want to know that works all the same.
    virtual void log_info(const std::string& message) = 0;
};

enum class CursorShape : uint8_t {
    Arrow,
    Hand,
    Grabbing,
    ResizeNorthSouth,
    ResizeEastWest,
    ResizeNorthWestSouthEast,
    ResizeNorthEastSouthWest,
    Text,
};

struct ShellModifiers {
    bool shift = false, control = false, alt = false, meta = false;
    friend bool operator==(const ShellModifiers&, const ShellModifiers&) = default;
};

enum class ShellButton : uint8_t { Left, Middle, Right, Back, Forward, Other };

// A key as the shell names it: a character key by its text, any other by its name ("Enter",
// "ArrowUp", "Shift", "F5", ...).
struct ShellKey {
    enum class Kind : uint8_t { Character, Named };
    Kind kind = Kind::Named;
    std::string value;
    static ShellKey character(std::string text) { return {Kind::Character, std::move(text)}; }
    static ShellKey named(std::string name) { return {Kind::Named, std::move(name)}; }
    friend bool operator==(const ShellKey&, const ShellKey&) = default;
};

// What a drag carries: files, or anything else.
struct DropData {
    std::vector<std::string> files;
    bool is_files = false;
    friend bool operator==(const DropData&, const DropData&) = default;
};

// Positions in physical pixels of the window.
struct ShellEvent {
    struct PointerMoved {
        double x = 0.0, y = 0.0;
        ShellModifiers mods;
        bool left_up = false;  // the server reports the left button up (false: held, or unsaid)
    };
    struct ButtonPressed {
        ShellButton button = ShellButton::Left;
        uint8_t number = 0;  // for Other
        ShellModifiers mods;
    };
    struct ButtonReleased {
        ShellButton button = ShellButton::Left;
        uint8_t number = 0;
        ShellModifiers mods;
    };
    struct Wheel {
        enum class Unit : uint8_t { Lines, Pixels };
        Unit unit = Unit::Lines;
        double dx = 0.0, dy = 0.0;  // positive dy scrolls up
        ShellModifiers mods;
    };
    struct PointerEntered {};
    struct PointerLeft {};
    struct DragEntered {
        double x = 0.0, y = 0.0;
        DropData data;
    };
    struct DragMoved {
        double x = 0.0, y = 0.0;
        DropData data;
    };
    struct DragLeft {};
    struct Dropped {
        double x = 0.0, y = 0.0;
        DropData data;
    };
    struct KeyEvent {
        ShellKey key;
        bool pressed = true;
        ShellModifiers mods;
    };
    // The window may no longer get the pointer's events, a button's release among them: it was
    // unmapped or hidden under the pointer (its host's window hidden), or a grab moved them
    // (another client's, or ours ending). A pointer that leaves the window with a button held,
    // or another program's window mapped over it, is PointerLeft alone: its events still come.
    // So does the keyboard focus going to another window, which the shell does not report.
    struct PointerLost {};
    using Data =
        std::variant<PointerMoved, ButtonPressed, ButtonReleased, Wheel, PointerEntered,
                     PointerLeft, DragEntered, DragMoved, DragLeft, Dropped, KeyEvent, PointerLost>;
    Data data;
};

enum class EventStatus : uint8_t { Captured, Ignored, AcceptDropCopy };

struct ShellSize {
    double logical_width = 0.0, logical_height = 0.0;
    uint32_t physical_width = 0, physical_height = 0;
    double scale = 1.0;
};

// Puts frames on the screen: a pixmap whole or by damage rectangles (device pixels, clipped).
class FramePresenter {
public:
    virtual ~FramePresenter() = default;
    // Both sides non-zero.
    virtual Error resize(uint32_t width, uint32_t height) = 0;
    // Whether the whole frame was presented, or the error.
    struct Result {
        bool whole = false;
        Error error;
    };
    virtual Result present(const text::Pixmap& pixmap, const std::vector<core::DeviceRect>& rects,
                           bool full, bool again) = 0;
};

// What the shell calls, in slot order. Owned by the shell for the life of the window.
class ShellHandler {
public:
    virtual ~ShellHandler() = default;
    virtual Error frame() = 0;
    virtual void invalidate() = 0;
    virtual void prepare() = 0;
    virtual Error resized(const ShellSize& size) = 0;
    virtual EventStatus event(const ShellEvent& event) = 0;
    virtual void tick() = 0;
};

// What the window may ask of its shell window.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    // The system scale (dots per inch / 96).
    virtual double scale() const = 0;
    // The shell then calls prepare and frame at its timer's next tick.
    virtual void request_frame() = 0;
    virtual Error resize(double logical_width, double logical_height) = 0;
    virtual Error set_cursor(CursorShape shape) = 0;
    // The window's one periodic timer, kept until the window closes: each tick calls
    // ShellHandler::tick, then prepare and frame when a frame was requested.
    virtual Error start_idle_timer(uint32_t period_ms) = 0;
    virtual std::unique_ptr<FramePresenter> make_presenter(Error& error) = 0;
    // The clipboard and, when asked, the text prompt for this window.
    virtual WindowServices services(bool with_prompt) = 0;
    // The X11 window id, when there is one.
    virtual std::optional<uint32_t> x11_window() const = 0;
};

}  // namespace tessiline::host_native
