/*
 * Wraps one xcb connection to an X server, found from the display argument or DISPLAY. open picks
 * the screen and a 24-bit true-colour visual, notes the byte order and the largest request, and
 * probes SHM and XFixes; keyboard and themed-cursor setup may fail without failing the open.
 * dispatch drains queued events, hands each to the sink registered for its window, and rebuilds
 * the keymap itself when XKB reports a new keyboard or map. key_of turns a keycode and modifier
 * state into a named key or a character. Atoms and cursors are fetched on first use and cached per
 * connection.
 */
#include "tessiline-host-native/src/x11_connection.hpp"

#include <dlfcn.h>
#include <xcb/shm.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xfixes.h>
// xkb.h names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tessiline-text/src/utf8.hpp"

namespace tessiline::host_native {

namespace {

// Owns one reply that xcb allocated and frees it with free() when it leaves scope; copying is
// deleted so exactly one owner frees it, and callers use p directly where an xcb accessor wants
// the raw reply.
template <typename Reply>
struct ReplyPtr {
    Reply* p = nullptr;
    explicit ReplyPtr(Reply* r) : p(r) {}
    ReplyPtr(const ReplyPtr&) = delete;
    ReplyPtr& operator=(const ReplyPtr&) = delete;
    ~ReplyPtr() { std::free(p); }
    Reply* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The names a key without text goes by, as the editor knows them.
struct NamedKeysym {
    xkb_keysym_t sym;
    const char* name;
};
// key_of scans this linearly and takes the first match; several keysyms share one name, e.g.
// keypad Enter and ISO Enter both become "Enter", and the modifier keysyms are listed so they come
// back named rather than falling through to text.
constexpr NamedKeysym NAMED_KEYSYMS[] = {
    {XKB_KEY_Return, "Enter"},
    {XKB_KEY_KP_Enter, "Enter"},
    {XKB_KEY_ISO_Enter, "Enter"},
    {XKB_KEY_Escape, "Escape"},
    {XKB_KEY_BackSpace, "Backspace"},
    {XKB_KEY_Delete, "Delete"},
    {XKB_KEY_KP_Delete, "Delete"},
    {XKB_KEY_Tab, "Tab"},
    {XKB_KEY_ISO_Left_Tab, "Tab"},
    {XKB_KEY_KP_Tab, "Tab"},
    {XKB_KEY_Up, "ArrowUp"},
    {XKB_KEY_KP_Up, "ArrowUp"},
    {XKB_KEY_Down, "ArrowDown"},
    {XKB_KEY_KP_Down, "ArrowDown"},
    {XKB_KEY_Left, "ArrowLeft"},
    {XKB_KEY_KP_Left, "ArrowLeft"},
    {XKB_KEY_Right, "ArrowRight"},
    {XKB_KEY_KP_Right, "ArrowRight"},
    {XKB_KEY_Home, "Home"},
    {XKB_KEY_KP_Home, "Home"},
    {XKB_KEY_End, "End"},
    {XKB_KEY_KP_End, "End"},
    {XKB_KEY_Prior, "PageUp"},
    {XKB_KEY_KP_Prior, "PageUp"},
    {XKB_KEY_Next, "PageDown"},
    {XKB_KEY_KP_Next, "PageDown"},
    {XKB_KEY_Insert, "Insert"},
    {XKB_KEY_KP_Insert, "Insert"},
    {XKB_KEY_Shift_L, "Shift"},
    {XKB_KEY_Shift_R, "Shift"},
    {XKB_KEY_Control_L, "Control"},
    {XKB_KEY_Control_R, "Control"},
    {XKB_KEY_Alt_L, "Alt"},
    {XKB_KEY_Alt_R, "Alt"},
    {XKB_KEY_ISO_Level3_Shift, "AltGraph"},
    {XKB_KEY_Mode_switch, "AltGraph"},
    {XKB_KEY_Meta_L, "Meta"},
    {XKB_KEY_Meta_R, "Meta"},
    {XKB_KEY_Super_L, "Meta"},
    {XKB_KEY_Super_R, "Meta"},
    {XKB_KEY_Caps_Lock, "CapsLock"},
    {XKB_KEY_Num_Lock, "NumLock"},
    {XKB_KEY_Menu, "ContextMenu"},
};

// Each shape by CursorShape: its names in cursor themes, theme names first, then the name the
// core cursor font knows, and that name's glyph in the core cursor font (X11/cursorfont.h; the
// glyph after it is its mask).
struct CursorNames {
    std::array<const char*, 3> names;
    uint16_t glyph;
};
// Indexed by the numeric CursorShape, so cursor() rejects any index of 8 or more; a null in names
// ends that shape's list early in themed_cursor.
constexpr std::array<CursorNames, 8> CURSOR_NAMES = {{
    {{"default", "left_ptr", nullptr}, 68},
    {{"pointer", "hand2", nullptr}, 60},
    {{"grabbing", "closedhand", "fleur"}, 52},
    {{"ns-resize", "sb_v_double_arrow", nullptr}, 116},
    {{"ew-resize", "sb_h_double_arrow", nullptr}, 108},
    {{"nwse-resize", "size_fdiag", "bottom_right_corner"}, 14},
    {{"nesw-resize", "size_bdiag", "bottom_left_corner"}, 12},
    {{"text", "xterm", nullptr}, 152},
}};

// Trims spaces and tabs on the left, and spaces, tabs and carriage returns on the right, then
// insists from_chars consume everything left: " 144\r" gives 144, while "144 dpi" or an empty
// string gives nothing.
std::optional<double> parse_number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// A usable scale lies in [0.5, 8].
std::optional<double> usable_scale(std::optional<double> s) {
    // The finite check also turns away NaN and infinities; e.g. a dpi of 240 gives 240/96 = 2.5
    // and is kept, while 960 gives 10 and is refused.
    if (!s || !std::isfinite(*s) || *s < 0.5 || *s > 8.0) return std::nullopt;
    return s;
}

}  // namespace

// libxcb-cursor and the three functions of it the themed cursors need, with the context they
// load from.
struct XConnection::ThemedCursors {
    void* library = nullptr;
    decltype(&xcb_cursor_context_new) context_new = nullptr;
    decltype(&xcb_cursor_load_cursor) load_cursor = nullptr;
    decltype(&xcb_cursor_context_free) context_free = nullptr;
    xcb_cursor_context_t* context = nullptr;

    ThemedCursors() = default;
    ThemedCursors(const ThemedCursors&) = delete;
    ThemedCursors& operator=(const ThemedCursors&) = delete;
    // The context is freed before the library is closed, because context_free itself lives in that
    // library.
    ~ThemedCursors() {
        if (context) context_free(context);
        if (library) dlclose(library);
    }

    // Null where the library, one of its functions or its context cannot be had.
    static std::unique_ptr<ThemedCursors> load(xcb_connection_t* conn, xcb_screen_t* screen) {
        // The test seam can only turn the library off.
        if (const char* off = std::getenv("POLYMOBBET_NO_XCB_CURSOR");
            off && std::string_view(off) == "1")
            return nullptr;
        auto t = std::make_unique<ThemedCursors>();
        // RTLD_LOCAL keeps the library's symbols out of the process's global namespace; the three
        // functions are reached only through dlsym.
        t->library = dlopen("libxcb-cursor.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!t->library) {
            dlerror();  // the host's next dlerror() is about its own calls
            return nullptr;
        }
        t->context_new =
            reinterpret_cast<decltype(context_new)>(dlsym(t->library, "xcb_cursor_context_new"));
        t->load_cursor =
            reinterpret_cast<decltype(load_cursor)>(dlsym(t->library, "xcb_cursor_load_cursor"));
        t->context_free =
            reinterpret_cast<decltype(context_free)>(dlsym(t->library, "xcb_cursor_context_free"));
        // Returning here destroys t, whose destructor closes the library while context is still
        // null.
        if (!t->context_new || !t->load_cursor || !t->context_free) return nullptr;
        // A negative result means no context; context is reset so the destructor does not free a
        // pointer it never got.
        if (t->context_new(conn, screen, &t->context) < 0) {
            t->context = nullptr;
            return nullptr;
        }
        return t;
    }
};

// Returns null with a reason in error, or a connection whose screen and visual are already
// settled.
std::shared_ptr<XConnection> XConnection::open(const char* display, std::string& error) {
    const char* name = display ? display : std::getenv("DISPLAY");
    if (!name || !*name) {
        error = "no X display: DISPLAY is not set";
        return nullptr;
    }
    int screen_number = 0;
    // xcb_connect hands back a connection object even when it fails, so the error check and
    // disconnect below are needed either way.
    xcb_connection_t* conn = xcb_connect(name, &screen_number);
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        error = std::string("cannot open the X display \"") + name + "\"";
        return nullptr;
    }
    std::shared_ptr<XConnection> c(new XConnection());
    c->conn_ = conn;
    const xcb_setup_t* setup = xcb_get_setup(conn);
    auto it = xcb_setup_roots_iterator(setup);
    // Walks the roots to the requested screen; if the display has fewer screens, rem reaches zero
    // and the screen stays null.
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    c->screen_ = it.rem ? it.data : nullptr;
    // Returning here drops c, and its destructor disconnects conn.
    if (!c->screen_) {
        error = std::string("the X display \"") + name + "\" has no screen " +
                std::to_string(screen_number);
        return nullptr;
    }

    // A 24-bit true-colour visual whose pixels are 0x00RRGGBB words.
    bool format_ok = false;
    // The server must store depth-24 pixmaps in 32 bits per pixel, so every pixel is one 32-bit
    // word.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == 24 && f.data->bits_per_pixel == 32) format_ok = true;
    }
    bool found = false;
    // Only the first depth-24 entry holding a match is searched; inside it a later match
    // overwrites an earlier one, and the root visual stops the search, so the root visual is
    // preferred when it qualifies.
    for (auto d = xcb_screen_allowed_depths_iterator(c->screen_); d.rem && !found;
         xcb_depth_next(&d)) {
        if (d.data->depth != 24) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            const xcb_visualtype_t* vt = v.data;
            if (vt->_class == XCB_VISUAL_CLASS_TRUE_COLOR && vt->red_mask == 0xff0000 &&
                vt->green_mask == 0xff00 && vt->blue_mask == 0xff) {
                c->visual_.id = vt->visual_id;
                c->visual_.depth = 24;
                found = true;
                if (vt->visual_id == c->screen_->root_visual) break;
            }
        }
    }
    if (!found || !format_ok) {
        error = "the X display has no 24-bit true-colour visual";
        return nullptr;
    }
    c->visual_.is_root = c->visual_.id == c->screen_->root_visual;
    // The host's byte order, read at run time from the first byte of a 16-bit 1.
    const bool little = [] {
        const uint16_t probe = 1;
        uint8_t first = 0;
        std::memcpy(&first, &probe, 1);
        return first == 1;
    }();
    // Pixels need swapping exactly when the server's image byte order differs from the host's,
    // e.g. an MSB-first server with a little-endian host.
    c->visual_.swap_bytes = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != little;

    // The maximum request length comes in 4-byte units; it is widened to 64 bits before
    // multiplying so the byte count cannot wrap.
    c->max_request_bytes_ = uint64_t{xcb_get_maximum_request_length(conn)} * 4;

    // SHM counts as available only when the extension is present and its version query also
    // answers.
    if (const auto* ext = xcb_get_extension_data(conn, &xcb_shm_id); ext && ext->present) {
        ReplyPtr reply(xcb_shm_query_version_reply(conn, xcb_shm_query_version(conn), nullptr));
        c->has_shm_ = static_cast<bool>(reply);
    }

    if (const auto* ext = xcb_get_extension_data(conn, &xcb_xfixes_id); ext && ext->present) {
        ReplyPtr reply(xcb_xfixes_query_version_reply(
            conn, xcb_xfixes_query_version(conn, XCB_XFIXES_MAJOR_VERSION, 0), nullptr));
        // xfixes_first_event_ stays 0 when XFixes is missing or silent, and dispatch reads 0 as no
        // XFixes.
        if (reply) c->xfixes_first_event_ = ext->first_event;
    }

    // Neither of these can fail the open; a missing keyboard makes key_of answer "Unidentified",
    // and missing themed cursors fall back to core-font glyphs.
    c->setup_keyboard();
    c->themed_ = ThemedCursors::load(conn, c->screen_);
    return c;
}

// Teardown order: the keymap and state go before the xkb context; the server-side cursors and font
// are freed only on a healthy connection; the themed-cursor context goes before the disconnect it
// was created on.
XConnection::~XConnection() {
    drop_keyboard();
    if (xkb_context_) xkb_context_unref(xkb_context_);
    if (conn_ && !xcb_connection_has_error(conn_)) {
        for (const auto& [shape, cursor] : cursors_) xcb_free_cursor(conn_, cursor);
        if (cursor_font_) xcb_close_font(conn_, cursor_font_);
    }
    themed_.reset();
    if (conn_) xcb_disconnect(conn_);
}

int XConnection::fd() const { return xcb_get_file_descriptor(conn_); }

bool XConnection::broken() const { return xcb_connection_has_error(conn_) != 0; }

void XConnection::flush() { xcb_flush(conn_); }

// Names are cached once interned; XCB_ATOM_NONE is never cached, so a failed lookup is retried on
// the next call. only_if_exists is 0, so the server creates an atom it does not yet have.
xcb_atom_t XConnection::atom(std::string_view name) {
    const std::string key(name);
    if (auto it = atoms_.find(key); it != atoms_.end()) return it->second;
    ReplyPtr reply(xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(key.size()), key.data()), nullptr));
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    if (a != XCB_ATOM_NONE) atoms_.emplace(key, a);
    return a;
}

// One sink per window; adding again replaces the old one. The pointer is not owned and must be
// removed before the sink goes.
void XConnection::add_sink(xcb_window_t window, XEventSink* sink) { sinks_[window] = sink; }
void XConnection::remove_sink(xcb_window_t window) { sinks_.erase(window); }

// Drains every queued event without blocking, routing each by its window to a registered sink;
// events with no window or no sink are only freed. Returns false once the connection is broken.
bool XConnection::dispatch() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
        // Masking with 0x7f clears the bit X sets on events sent with SendEvent, so synthetic
        // events route like real ones.
        const uint8_t type = event->response_type & 0x7f;
        xcb_window_t window = XCB_WINDOW_NONE;
        switch (type) {
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE:
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE:
            case XCB_MOTION_NOTIFY:
            case XCB_ENTER_NOTIFY:
            case XCB_LEAVE_NOTIFY:
                // Key, button, motion and crossing events keep their event window at the same
                // offset, so one cast reads it for all seven.
                window = reinterpret_cast<xcb_key_press_event_t*>(event)->event;
                break;
            case XCB_FOCUS_IN:
            case XCB_FOCUS_OUT:
                window = reinterpret_cast<xcb_focus_in_event_t*>(event)->event;
                break;
            case XCB_EXPOSE:
                window = reinterpret_cast<xcb_expose_event_t*>(event)->window;
                break;
            case XCB_CONFIGURE_NOTIFY:
                window = reinterpret_cast<xcb_configure_notify_event_t*>(event)->window;
                break;
            case XCB_MAP_NOTIFY:
                window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                break;
            case XCB_UNMAP_NOTIFY:
                window = reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window;
                break;
            case XCB_DESTROY_NOTIFY:
                window = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
                break;
            case XCB_CLIENT_MESSAGE:
                window = reinterpret_cast<xcb_client_message_event_t*>(event)->window;
                break;
            case XCB_PROPERTY_NOTIFY:
                window = reinterpret_cast<xcb_property_notify_event_t*>(event)->window;
                break;
            case XCB_SELECTION_NOTIFY:
                window = reinterpret_cast<xcb_selection_notify_event_t*>(event)->requestor;
                break;
            case XCB_SELECTION_REQUEST:
                window = reinterpret_cast<xcb_selection_request_event_t*>(event)->owner;
                break;
            case XCB_SELECTION_CLEAR:
                window = reinterpret_cast<xcb_selection_clear_event_t*>(event)->owner;
                break;
            default:
                // XKB sends all its events under one code, so the match is exact; they are handled
                // here and not forwarded, since window stays none.
                if (xkb_first_event_ != 0 && type == xkb_first_event_) handle_xkb_event(*event);
                if (xfixes_first_event_ != 0 &&
                    type == xfixes_first_event_ + XCB_XFIXES_SELECTION_NOTIFY)
                    window = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event)->window;
                break;
        }
        if (window != XCB_WINDOW_NONE) {
            if (auto it = sinks_.find(window); it != sinks_.end())
                it->second->handle_x_event(*event);
        }
        // Each event is freed right after its sink returns, so a sink must not keep the pointer.
        std::free(event);
    }
    return !broken();
}

// A usable override wins. Otherwise only the first line starting exactly with "Xft.dpi:" counts,
// e.g. "Xft.dpi:\t144" gives 1.5. An unreadable or out-of-range value there gives 1.0 without
// reading later lines.
double XConnection::scale_from(std::string_view resources, const char* override_text) {
    if (override_text && *override_text) {
        if (auto s = usable_scale(parse_number(override_text))) return *s;
    }
    size_t pos = 0;
    while (pos < resources.size()) {
        size_t end = resources.find('\n', pos);
        if (end == std::string_view::npos) end = resources.size();
        std::string_view line = resources.substr(pos, end - pos);
        pos = end + 1;
        constexpr std::string_view key = "Xft.dpi:";
        // substr clamps to the line, so a line shorter than the key simply fails the compare.
        if (line.substr(0, key.size()) != key) continue;
        if (auto dpi = parse_number(line.substr(key.size()))) {
            if (auto s = usable_scale(*dpi / 96.0)) return *s;
        }
        return 1.0;
    }
    return 1.0;
}

// Reads the root's resource string, up to 1 MiB, and passes an environment variable as the
// override text.
double XConnection::system_scale() {
    const auto resources =
        read_property(root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 1 << 20);
    return scale_from(resources ? *resources : std::string_view(), std::getenv("POLYMOBBET_SCALE"));
}

// The length is asked for in 4-byte units and rounded up, e.g. 10 bytes asks for 3 units, up to 12
// bytes, then cut back to 10. remove deletes the property once read. No reply or a missing
// property gives nothing; under X's rules a property of another type comes back empty with
// actual_type set.
std::optional<std::string> XConnection::read_property(xcb_window_t window, xcb_atom_t property,
                                                      xcb_atom_t type, uint32_t max_bytes,
                                                      bool remove, xcb_atom_t* actual_type) {
    ReplyPtr reply(xcb_get_property_reply(
        conn_,
        xcb_get_property(conn_, remove ? 1 : 0, window, property, type, 0, (max_bytes + 3) / 4),
        nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    if (actual_type) *actual_type = reply->type;
    const int len = xcb_get_property_value_length(reply.p);
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.p));
    std::string out(data, data + (len > 0 ? len : 0));
    if (out.size() > max_bytes) out.resize(max_bytes);
    return out;
}

// Climbs parents until it reaches the window directly under the root: for W whose parent P sits
// under the root, the answer is P. The root itself, a failed query or more than 64 levels give
// XCB_WINDOW_NONE.
xcb_window_t XConnection::root_ancestor(xcb_window_t window) {
    xcb_window_t current = window;
    for (int depth = 0; depth < 64; ++depth) {
        ReplyPtr reply(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, current), nullptr));
        if (!reply) return XCB_WINDOW_NONE;
        if (reply->parent == reply->root || reply->parent == XCB_WINDOW_NONE)
            return current == reply->root ? xcb_window_t{XCB_WINDOW_NONE} : current;
        current = reply->parent;
    }
    return XCB_WINDOW_NONE;
}

// Mod1 is read as Alt and Mod4 as Meta by fixed bits, not from the keymap.
ShellModifiers XConnection::modifiers_of(uint16_t state) {
    ShellModifiers m;
    m.shift = (state & XCB_MOD_MASK_SHIFT) != 0;
    m.control = (state & XCB_MOD_MASK_CONTROL) != 0;
    m.alt = (state & XCB_MOD_MASK_1) != 0;
    m.meta = (state & XCB_MOD_MASK_4) != 0;
    return m;
}

// Each step returns early on failure and leaves the keyboard absent. The context survives
// rebuilds, and events are selected only once, on the first call that gets as far as a keymap.
void XConnection::setup_keyboard() {
    uint8_t first_event = 0;
    if (!xkb_x11_setup_xkb_extension(
            conn_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &first_event, nullptr))
        return;
    if (!xkb_context_) xkb_context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!xkb_context_) return;
    keyboard_device_ = xkb_x11_get_core_keyboard_device_id(conn_);
    if (keyboard_device_ < 0) return;
    keymap_ = xkb_x11_keymap_new_from_device(xkb_context_, conn_, keyboard_device_,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap_) return;
    xkb_state_ = xkb_x11_state_new_from_device(keymap_, conn_, keyboard_device_);
    // handle_xkb_event calls this again on every keymap change; the guard keeps those calls from
    // selecting the same events again.
    if (xkb_first_event_ == 0) {
        xkb_first_event_ = first_event;
        const uint16_t events =
            XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                               XCB_XKB_MAP_PART_MODIFIER_MAP |
                               XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                               XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        xcb_xkb_select_events(conn_, static_cast<xcb_xkb_device_spec_t>(keyboard_device_), events,
                              0, events, parts, parts, nullptr);
    }
}

// Nulling the pointers lets the destructor, or the next rebuild, call this again without a second
// unref.
void XConnection::drop_keyboard() {
    if (xkb_state_) xkb_state_unref(xkb_state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    xkb_state_ = nullptr;
    keymap_ = nullptr;
}

void XConnection::handle_xkb_event(const xcb_generic_event_t& event) {
    // Every XKB event starts with its own type and the device after the time stamp.
    const uint8_t xkb_type = event.pad0;
    // Either notification rebuilds the keymap and state from the server; other XKB events are
    // ignored, since key_of sets the modifiers from each key event anyway.
    if (xkb_type == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb_type == XCB_XKB_MAP_NOTIFY) {
        drop_keyboard();
        setup_keyboard();
    }
}

// With Control held, a key whose layout gives no Latin letter (Cyrillic, Greek, ...) is read as
// the Latin letter another layout of the keymap gives it, as desktop programs do, so Ctrl+Z and
// the other shortcuts work wherever the keymap holds a Latin layout too. Any other key keeps its
// keysym.
uint32_t XConnection::shortcut_sym(xcb_keycode_t keycode, uint32_t sym) const {
    const auto is_latin_letter = [](xkb_keysym_t s) {
        return (s >= XKB_KEY_a && s <= XKB_KEY_z) || (s >= XKB_KEY_A && s <= XKB_KEY_Z);
    };
    // Keys whose character is ASCII keep their keysym, and so do keys with no character at all:
    // xkb_keysym_to_utf32 gives 0 for them, which is below 0x80, so arrows and function keys pass
    // through unchanged.
    if (is_latin_letter(sym) || xkb_keysym_to_utf32(sym) < 0x80) return sym;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, keycode);
    // Layouts are tried in order and the first whose level gives exactly one Latin letter wins;
    // the level comes from the current modifiers, so Shift still yields the capital.
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_level_index_t level = xkb_state_key_get_level(xkb_state_, keycode, layout);
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, level, &syms) == 1 &&
            is_latin_letter(syms[0]))
            return syms[0];
    }
    return sym;
}

ShellKey XConnection::key_of(xcb_keycode_t keycode, uint16_t state) {
    if (!xkb_state_) return ShellKey::named("Unidentified");
    // The event's own modifier state and group decide the level.
    xkb_state_update_mask(xkb_state_, state & 0xff, 0, 0, 0, 0, (state >> 13) & 3);
    xkb_keysym_t sym = xkb_state_key_get_one_sym(xkb_state_, keycode);
    if (state & XCB_MOD_MASK_CONTROL) sym = shortcut_sym(keycode, sym);
    for (const auto& named : NAMED_KEYSYMS) {
        if (named.sym == sym) return ShellKey::named(named.name);
    }
    // Relies on F1 to F35 being consecutive keysyms: F12 is F1 + 11 and becomes "F12".
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F35) {
        std::string name(1, 'F');
        name += std::to_string(sym - XKB_KEY_F1 + 1);
        return ShellKey::named(std::move(name));
    }
    // The keysym's own character: Control does not turn letters into control codes here.
    char buffer[16] = {};
    // The count includes the terminating NUL, so more than 1 means at least one character was
    // written and 0 means the keysym has none.
    const int n = xkb_keysym_to_utf8(sym, buffer, sizeof buffer);
    if (n > 1) {
        const std::string_view text(buffer, static_cast<size_t>(n - 1));
        size_t i = 0;
        const char32_t first = text::next_code_point(text, i);
        // A first code point that is a C0 control, DEL or a C1 control makes the key
        // "Unidentified" rather than text.
        if (first >= 0x20 && first != 0x7f && !(first >= 0x80 && first < 0xa0))
            return ShellKey::character(std::string(text));
    }
    return ShellKey::named("Unidentified");
}

// Only cursors actually made are cached, so a shape that failed is tried again on the next call.
xcb_cursor_t XConnection::cursor(CursorShape shape) {
    const auto index = static_cast<uint8_t>(shape);
    if (index >= CURSOR_NAMES.size()) return XCB_CURSOR_NONE;
    if (auto it = cursors_.find(index); it != cursors_.end()) return it->second;
    xcb_cursor_t c = themed_cursor(index);
    if (c == XCB_CURSOR_NONE) c = glyph_cursor(index);
    if (c != XCB_CURSOR_NONE) cursors_.emplace(index, c);
    return c;
}

// Tries each theme name of the shape in order and stops at the first null entry or the first name
// that loads.
xcb_cursor_t XConnection::themed_cursor(uint8_t shape) {
    if (!themed_) return XCB_CURSOR_NONE;
    for (const char* name : CURSOR_NAMES[shape].names) {
        if (!name) break;
        const xcb_cursor_t c = themed_->load_cursor(themed_->context, name);
        if (c != XCB_CURSOR_NONE) return c;
    }
    return XCB_CURSOR_NONE;
}

// Black on white, as X clients draw the core font's cursors.
xcb_cursor_t XConnection::glyph_cursor(uint8_t shape) {
    // Once opening the font has failed, it is never tried again; once it opens, the font is kept
    // for every later glyph cursor and closed in the destructor.
    if (cursor_font_failed_) return XCB_CURSOR_NONE;
    if (!cursor_font_) {
        constexpr std::string_view name = "cursor";
        const xcb_font_t font = xcb_generate_id(conn_);
        if (xcb_generic_error_t* error = xcb_request_check(
                conn_, xcb_open_font_checked(conn_, font, static_cast<uint16_t>(name.size()),
                                             name.data()))) {
            std::free(error);
            cursor_font_failed_ = true;
            return XCB_CURSOR_NONE;
        }
        cursor_font_ = font;
    }
    const uint16_t glyph = CURSOR_NAMES[shape].glyph;
    const xcb_cursor_t c = xcb_generate_id(conn_);
    // The glyph after the shape's own serves as its mask. The checked requests wait for the
    // server's answer, so a failure shows up here rather than as a later error.
    if (xcb_generic_error_t* error = xcb_request_check(
            conn_, xcb_create_glyph_cursor_checked(conn_, c, cursor_font_, cursor_font_, glyph,
                                                   static_cast<uint16_t>(glyph + 1), 0, 0, 0,
                                                   0xffff, 0xffff, 0xffff))) {
        std::free(error);
        return XCB_CURSOR_NONE;
    }
    return c;
}

}  // namespace tessiline::host_native
