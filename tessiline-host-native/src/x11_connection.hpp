#pragma once
// One connection to the X server, shared by the editor window, its presenter, clipboard and
// prompt: atoms, the 24-bit visual, the keyboard (xkbcommon), cursors, the system scale and
// the routing of events to the windows that asked for them. Nothing here waits for anything
// but the server itself. GUI thread.
//
// The desktop's themed cursors come from libxcb-cursor, which most desktops do not install: it is
// loaded when a connection opens and unloaded when it closes, so the module loads without it;
// where it is missing the X server's core cursor font serves.
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tessiline-host-native/src/shell.hpp"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace tessiline::host_native {

// Receives the events of the windows it registered.
class XEventSink {
public:
    virtual ~XEventSink() = default;
    virtual void handle_x_event(const xcb_generic_event_t& event) = 0;
};

struct XVisual {
    xcb_visualid_t id = 0;
    uint8_t depth = 0;
    bool is_root = false;     // the screen's root visual (no colormap needed)
    bool swap_bytes = false;  // the server wants the other byte order for images
};

class XConnection {
public:
    // null: $DISPLAY. Empty with the reason in error.
    static std::shared_ptr<XConnection> open(const char* display, std::string& error);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* raw() const { return conn_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    int fd() const;
    // The server closed the connection (or it broke): every later request is a no-op.
    bool broken() const;
    const XVisual& visual() const { return visual_; }
    // Bytes one request may carry, header included.
    uint64_t max_request_bytes() const { return max_request_bytes_; }
    bool has_shm() const { return has_shm_; }
    // XFixes tells clients when a selection changes hands.
    bool has_xfixes() const { return xfixes_first_event_ != 0; }

    // Interned once, cached.
    xcb_atom_t atom(std::string_view name);

    void add_sink(xcb_window_t window, XEventSink* sink);
    void remove_sink(xcb_window_t window);
    // Handles every event the server has sent; false when the connection is broken.
    bool dispatch();

    // Xft.dpi / 96, or the POLYMOBBET_SCALE override; 1 when neither is usable.
    double system_scale();
    // The scale from an Xft.dpi resource text and an override text, either may be empty.
    static double scale_from(std::string_view resources, const char* override_text);

    // The key of a key event and the modifiers of an event state. With Control held a letter
    // key is named by a Latin letter when any layout of the keymap gives it one.
    ShellKey key_of(xcb_keycode_t keycode, uint16_t state);
    static ShellModifiers modifiers_of(uint16_t state);

    // 0 when the shape cannot be had.
    xcb_cursor_t cursor(CursorShape shape);
    // The shapes come from the desktop's cursor theme (libxcb-cursor loaded); false: from the
    // core cursor font. POLYMOBBET_NO_XCB_CURSOR=1 leaves the library unloaded.
    bool themed_cursors() const { return themed_ != nullptr; }

    // A window property as bytes (empty when absent), at most max_bytes.
    std::optional<std::string> read_property(xcb_window_t window, xcb_atom_t property,
                                             xcb_atom_t type, uint32_t max_bytes,
                                             bool remove = false,
                                             xcb_atom_t* actual_type = nullptr);
    // The top-level window (a child of the root) that holds window; 0 when there is none.
    xcb_window_t root_ancestor(xcb_window_t window);

    // Sends out what was queued.
    void flush();

private:
    XConnection() = default;
    xcb_cursor_t themed_cursor(uint8_t shape);
    xcb_cursor_t glyph_cursor(uint8_t shape);
    void setup_keyboard();
    void drop_keyboard();
    void handle_xkb_event(const xcb_generic_event_t& event);
    // The keysym a Control shortcut reads for the key (xkb keysyms).
    uint32_t shortcut_sym(xcb_keycode_t keycode, uint32_t sym) const;

    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    XVisual visual_;
    uint64_t max_request_bytes_ = 0;
    bool has_shm_ = false;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    std::unordered_map<xcb_window_t, XEventSink*> sinks_;

    xkb_context* xkb_context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* xkb_state_ = nullptr;
    int32_t keyboard_device_ = -1;
    uint8_t xkb_first_event_ = 0;
    uint8_t xfixes_first_event_ = 0;

    struct ThemedCursors;
    std::unique_ptr<ThemedCursors> themed_;  // null: the core cursor font serves
    xcb_font_t cursor_font_ = 0;             // the core cursor font, opened at its first use
    bool cursor_font_failed_ = false;
    std::unordered_map<uint8_t, xcb_cursor_t> cursors_;
};

}  // namespace tessiline::host_native
