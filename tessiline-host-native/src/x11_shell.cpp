/*
 * Puts the editor in an X11 child window of a host-given parent, on one shared XConnection. Events
 * the connection dispatches reach Impl::handle_x_event, which turns them into ShellEvents through
 * X11Shell::deliver_event. Keys the handler ignores go on to the parent window. Impl also carries
 * XDND drops from XdndEnter to XdndFinished, fetching the dropped URI list as a selection and
 * decoding it with file_paths_from_uri_list. The host loop drives everything: on_fd and on_timer
 * call pump, the timer also ticks the handler and draws a requested frame, and dead_ stops
 * delivery until the destructor releases the loop, the window and the colormap.
 */
#include "tessiline-host-native/src/x11_shell.hpp"

#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tessiline-host-native/src/clipboard.hpp"
#include "tessiline-host-native/src/present.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tessiline-host-native/src/prompt.hpp"
#include "tessiline-host-native/src/x11_connection.hpp"

namespace tessiline::host_native {

namespace {

// The XDND protocol version written into the window's XdndAware property at open.
constexpr uint32_t XDND_VERSION = 5;
// Bounds the dropped list of file URIs, not the files: those are read, each under the one preset
// file limit, by whoever takes the drop.
constexpr uint32_t MAX_URI_LIST_BYTES = 1u << 20;
// How long, after XdndDrop, the source may take to deliver the URI list; check_drop_deadline ends
// the drop once it passes.
constexpr double DROP_TIMEOUT_MS = 2000.0;
// Logged at most once while the module is loaded, by the first open that finds no themed cursors.
constexpr const char* CORE_CURSORS =
    "the desktop's themed cursors need libxcb-cursor.so.0 (Debian package libxcb-cursor0), which "
    "cannot be loaded: the editor shows the X server's core cursors";

// One hex digit of either case as 0..15; -1 for any other character, which
// file_paths_from_uri_list takes as a malformed escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The machine's name, matched against a file URI's authority; empty when gethostname fails. The
// size less one keeps a terminating zero in the zeroed buffer even when the name is cut short.
std::string hostname() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return buffer;
}

// Logical size times scale, rounded and clamped to 1..32767 so that it fits the 16-bit size the
// create request casts to. A NaN fails the first test and gives 1. Example: 400 at scale 1.5 gives
// 600, and 0.2 at scale 1 rounds to 0 and gives 1.
uint32_t physical(double logical, double scale) {
    const double v = std::round(logical * scale);
    if (!(v >= 1.0)) return 1;
    if (v >= 32767.0) return 32767;
    return static_cast<uint32_t>(v);
}

}  // namespace

std::vector<std::string> file_paths_from_uri_list(std::string_view list) {
    std::vector<std::string> paths;
    const std::string host = hostname();
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find('\n', pos);
        if (end == std::string_view::npos) end = list.size();
        std::string_view line = list.substr(pos, end - pos);
        // When the last line has no newline, end is the list's size, so pos passes it and the loop
        // ends.
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        constexpr std::string_view scheme = "file://";
        if (line.size() < scheme.size()) continue;
        bool is_file = true;
        for (size_t i = 0; i < scheme.size(); ++i) {
            const char c = line[i];
            const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            if (lower != scheme[i]) is_file = false;
        }
        if (!is_file) continue;
        std::string_view rest = line.substr(scheme.size());
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) continue;
        const std::string_view authority = rest.substr(0, slash);
        if (!authority.empty() && authority != "localhost" && authority != host) continue;
        std::string path;
        bool ok = true;
        // Starting at the slash keeps the leading '/', so every path that is kept is absolute.
        for (size_t i = slash; i < rest.size(); ++i) {
            if (rest[i] == '%') {
                // An escape needs two characters after the '%'; "%4" at the end of a line gives -1
                // and drops the whole line.
                const int hi = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
                const int lo = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    ok = false;
                    break;
                }
                const char byte = static_cast<char>(hi * 16 + lo);
                // A decoded zero byte rejects the line, since it would end the path early wherever
                // the path is used as a C string.
                if (byte == '\0') {
                    ok = false;
                    break;
                }
                path.push_back(byte);
                i += 2;
            } else {
                path.push_back(rest[i]);
            }
        }
        if (ok && !path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

// The window itself and its event handling.
class X11Shell::Impl : public XEventSink {
public:
    Impl(X11Shell& shell, XConnection& conn) : shell_(shell), conn_(conn) {}
    ~Impl() override {
        if (window_ != XCB_WINDOW_NONE) conn_.remove_sink(window_);
    }

    X11Shell& shell_;
    XConnection& conn_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    // The host window that keys the editor ignores are forwarded to; it stays XCB_WINDOW_NONE if
    // open never sets it.
    xcb_window_t parent_ = XCB_WINDOW_NONE;
    xcb_colormap_t colormap_ = 0;
    // Physical pixels, set at open from the logical size and then from each ConfigureNotify;
    // pointer_taken tests the pointer against them.
    uint32_t width_ = 0, height_ = 0;
    // Set by DestroyNotify, so that neither forward_key nor the shell's destructor touches a
    // window the server no longer has.
    bool destroyed_ = false;

    // One XDND session, reset to defaults by XdndEnter, XdndLeave and finish_drop. active gates
    // every later message, entered chooses DragEntered over DragMoved, version shapes
    // XdndFinished, and awaiting_data with deadline spans the wait between XdndDrop and
    // SelectionNotify.
    struct Drag {
        bool active = false;
        bool entered = false;
        xcb_window_t source = XCB_WINDOW_NONE;
        uint32_t version = 0;
        bool has_uri_list = false;
        double x = 0.0, y = 0.0;
        bool awaiting_data = false;
        double deadline = 0.0;
    } drag_;

    void handle_x_event(const xcb_generic_event_t& event) override;
    void handle_client_message(const xcb_client_message_event_t& e);
    void handle_drop_data(const xcb_selection_notify_event_t& e);
    void send_client_message(xcb_window_t to, std::string_view type, const uint32_t (&data)[5]);
    void finish_drop(bool accepted);
    void check_drop_deadline();
    void forward_key(const xcb_key_press_event_t& e);
    // Whether a LeaveNotify means the pointer's events, a button's release among them, may no
    // longer come here. Asks the server whether the window still shows when the pointer did
    // not leave it.
    bool pointer_taken(const xcb_leave_notify_event_t& e) const;
};

// Called from the impl: one event to the handler, and the answer the protocol needs.
EventStatus X11Shell::deliver_event(ShellEvent::Data data) {
    // Ignored here means a refused drag position and a key passed on to the host.
    if (!handler_ || dead_) return EventStatus::Ignored;
    return handler_->event(ShellEvent{std::move(data)});
}

void X11Shell::Impl::handle_x_event(const xcb_generic_event_t& event) {
    // The top bit marks events sent with SendEvent; masking it routes those like the server's own
    // events.
    const uint8_t type = event.response_type & 0x7f;
    switch (type) {
        case XCB_EXPOSE: {
            const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
            // count 0 marks the last Expose of a series, so each series redraws once, at once
            // rather than at the next timer tick.
            if (e.count == 0 && shell_.handler_ && !shell_.dead_) {
                shell_.handler_->invalidate();
                shell_.run_frame();
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            // ConfigureNotify also comes for moves; only a change of size reaches the handler. It
            // gets the logical size as well as the physical one: 600x450 at scale 1.5 is 400x300.
            if (e.width == width_ && e.height == height_) break;
            width_ = e.width;
            height_ = e.height;
            if (shell_.handler_ && !shell_.dead_) {
                const double s = shell_.scale_;
                if (Error err =
                        shell_.handler_->resized({width_ / s, height_ / s, width_, height_, s}))
                    shell_.report("could not resize the editor: " + *err);
            }
            break;
        }
        // The sink is removed at once so that no later event for the dead window arrives, and
        // destroyed_ keeps the destructor from destroying it a second time.
        case XCB_DESTROY_NOTIFY:
            destroyed_ = true;
            conn_.remove_sink(window_);
            shell_.report("the editor window was destroyed with its parent window");
            shell_.stop();
            break;
        case XCB_MOTION_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
            shell_.deliver_event(ShellEvent::PointerMoved{
                static_cast<double>(e.event_x), static_cast<double>(e.event_y),
                XConnection::modifiers_of(e.state), (e.state & XCB_BUTTON_MASK_1) == 0});
            break;
        }
        case XCB_UNMAP_NOTIFY:
            // A release that comes while the window is unmapped goes to another window.
            if (reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window == window_)
                shell_.deliver_event(ShellEvent::PointerLost{});
            break;
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(event);
            const bool press = type == XCB_BUTTON_PRESS;
            const ShellModifiers mods = XConnection::modifiers_of(e.state);
            // In the X core protocol buttons 4 to 7 are wheel steps: up, down, left, right.
            // Releases are dropped so that each notch counts once, with dy +1 up and dx +1 right.
            if (e.detail >= 4 && e.detail <= 7) {
                if (!press) break;
                ShellEvent::Wheel w;
                w.mods = mods;
                if (e.detail == 4) w.dy = 1.0;
                if (e.detail == 5) w.dy = -1.0;
                if (e.detail == 6) w.dx = -1.0;
                if (e.detail == 7) w.dx = 1.0;
                shell_.deliver_event(w);
                break;
            }
            // Buttons 8 and 9 are back and forward; any other button is Other, and its raw number
            // goes along in the event.
            ShellButton button = ShellButton::Other;
            switch (e.detail) {
                case 1:
                    button = ShellButton::Left;
                    break;
                case 2:
                    button = ShellButton::Middle;
                    break;
                case 3:
                    button = ShellButton::Right;
                    break;
                case 8:
                    button = ShellButton::Back;
                    break;
                case 9:
                    button = ShellButton::Forward;
                    break;
                default:
                    break;
            }
            if (press) {
                shell_.deliver_event(ShellEvent::ButtonPressed{button, e.detail, mods});
            } else {
                shell_.deliver_event(ShellEvent::ButtonReleased{button, e.detail, mods});
            }
            break;
        }
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
            // The lost-pointer test comes before the mode filter because grab leaves, which the
            // filter drops, are just what pointer_taken reports as lost; grab crossings never
            // produce Entered or Left.
            if (type == XCB_LEAVE_NOTIFY && pointer_taken(e))
                shell_.deliver_event(ShellEvent::PointerLost{});
            if (e.mode != XCB_NOTIFY_MODE_NORMAL) break;
            if (type == XCB_ENTER_NOTIFY) {
                shell_.deliver_event(ShellEvent::PointerEntered{});
            } else {
                shell_.deliver_event(ShellEvent::PointerLeft{});
            }
            break;
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            const auto& e = reinterpret_cast<const xcb_key_press_event_t&>(event);
            ShellEvent::KeyEvent k{conn_.key_of(e.detail, e.state), type == XCB_KEY_PRESS,
                                   XConnection::modifiers_of(e.state)};
            // The host window gets only the keys that the handler or a dead shell leaves Ignored.
            if (shell_.deliver_event(std::move(k)) == EventStatus::Ignored) forward_key(e);
            break;
        }
        case XCB_CLIENT_MESSAGE:
            handle_client_message(reinterpret_cast<const xcb_client_message_event_t&>(event));
            break;
        case XCB_SELECTION_NOTIFY:
            handle_drop_data(reinterpret_cast<const xcb_selection_notify_event_t&>(event));
            break;
        default:
            break;
    }
}

// event_x and event_y are relative to this window, so the inside test compares them against the
// last size seen.
bool X11Shell::Impl::pointer_taken(const xcb_leave_notify_event_t& e) const {
    // A grab taken or ended moves the pointer's events elsewhere.
    if (e.mode != XCB_NOTIFY_MODE_NORMAL) return true;
    // A pointer that left past the edge with a button held (a knob dragged out) still sends
    // them here.
    const bool inside = e.event_x >= 0 && e.event_y >= 0 &&
                        static_cast<uint32_t>(e.event_x) < width_ &&
                        static_cast<uint32_t>(e.event_y) < height_;
    if (!inside) return false;
    // Something came between the pointer and the window. Another program's window mapped over
    // it leaves them here while a button is held; the window hidden (its own unmap or the
    // host's window's) sends them nowhere. The detail cannot tell the two apart: the host's
    // window hidden over another program's window says Nonlinear, as a window mapped over this
    // one does.
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        conn_.raw(), xcb_get_window_attributes(conn_.raw(), window_), nullptr);
    // A failed reply counts as not shown, so the pointer counts as lost. The reply call waits for
    // the server to answer.
    const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return !shown;
}

// Keys the editor leaves to the host go on to the host's window.
void X11Shell::Impl::forward_key(const xcb_key_press_event_t& e) {
    if (parent_ == XCB_WINDOW_NONE || destroyed_) return;
    // The copy is aimed at the parent and loses its child. Propagate is set, so if the parent
    // selects no key events the server passes the event to its ancestors. The 32-byte buffer is
    // the fixed event size that xcb_send_event takes, and the flush sends it at once.
    xcb_key_press_event_t copy = e;
    copy.event = parent_;
    copy.child = XCB_WINDOW_NONE;
    char bytes[32] = {};
    std::memcpy(bytes, &copy, sizeof copy);
    const uint32_t mask = (e.response_type & 0x7f) == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS
                                                                    : XCB_EVENT_MASK_KEY_RELEASE;
    xcb_send_event(conn_.raw(), 1, parent_, mask, bytes);
    xcb_flush(conn_.raw());
}

void X11Shell::Impl::send_client_message(xcb_window_t to, std::string_view type,
                                         const uint32_t (&data)[5]) {
    // Five 32-bit words. With an empty event mask and no propagation the server delivers the
    // message to the client that created the window `to`, that is, the drag source.
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = to;
    m.type = conn_.atom(type);
    for (int i = 0; i < 5; ++i) m.data.data32[i] = data[i];
    char bytes[32] = {};
    std::memcpy(bytes, &m, sizeof m);
    xcb_send_event(conn_.raw(), 0, to, XCB_EVENT_MASK_NO_EVENT, bytes);
    xcb_flush(conn_.raw());
}

void X11Shell::Impl::handle_client_message(const xcb_client_message_event_t& e) {
    // Every XDND message is format 32, with the source window in d[0].
    if (e.format != 32) return;
    const uint32_t* d = e.data.data32;
    // A new XdndEnter replaces any earlier drag. The top byte of d[1] is the source's version, and
    // bit 0 says it offers more than three types, listed in the XdndTypeList property of its
    // window. Otherwise the types are in d[2..4]. 4096 bytes is room for 1024 atoms.
    if (e.type == conn_.atom("XdndEnter")) {
        drag_ = Drag{};
        drag_.active = true;
        drag_.source = d[0];
        drag_.version = d[1] >> 24;
        const xcb_atom_t uri_list = conn_.atom("text/uri-list");
        if (d[1] & 1) {
            xcb_atom_t actual = XCB_ATOM_NONE;
            const auto list = conn_.read_property(drag_.source, conn_.atom("XdndTypeList"),
                                                  XCB_ATOM_ATOM, 4096, false, &actual);
            if (list) {
                for (size_t i = 0; i + 4 <= list->size(); i += 4) {
                    xcb_atom_t a = 0;
                    std::memcpy(&a, list->data() + i, 4);
                    if (a == uri_list) drag_.has_uri_list = true;
                }
            }
        } else {
            for (int i = 2; i < 5; ++i) {
                if (d[i] == uri_list) drag_.has_uri_list = true;
            }
        }
        return;
    }
    // Later messages count only from the source that sent XdndEnter.
    if (!drag_.active || d[0] != drag_.source) return;
    if (e.type == conn_.atom("XdndPosition")) {
        // d[2] packs root coordinates, x in the high 16 bits and y in the low 16. A failed
        // translation keeps the position last known.
        const int16_t root_x = static_cast<int16_t>(d[2] >> 16);
        const int16_t root_y = static_cast<int16_t>(d[2] & 0xffff);
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            conn_.raw(),
            xcb_translate_coordinates(conn_.raw(), conn_.root(), window_, root_x, root_y), nullptr);
        if (t) {
            drag_.x = t->dst_x;
            drag_.y = t->dst_y;
            std::free(t);
        }
        DropData data;
        data.is_files = drag_.has_uri_list;
        EventStatus status;
        if (!drag_.entered) {
            drag_.entered = true;
            status = shell_.deliver_event(ShellEvent::DragEntered{drag_.x, drag_.y, data});
        } else {
            status = shell_.deliver_event(ShellEvent::DragMoved{drag_.x, drag_.y, data});
        }
        // In XdndStatus, bit 0 of d[1] accepts and bit 1 asks for further positions: 3 accepts a
        // copy, and 2 refuses but keeps the positions coming. The zero rectangle in d[2] and d[3]
        // asks for a position on every move.
        const bool accept = status == EventStatus::AcceptDropCopy;
        const uint32_t reply[5] = {
            window_, accept ? 3u : 2u, 0, 0,
            accept ? conn_.atom("XdndActionCopy") : xcb_atom_t{XCB_ATOM_NONE}};
        send_client_message(drag_.source, "XdndStatus", reply);
        return;
    }
    if (e.type == conn_.atom("XdndLeave")) {
        drag_ = Drag{};
        shell_.deliver_event(ShellEvent::DragLeft{});
        return;
    }
    // With a URI list on offer, the owner of XdndSelection is asked to write it into the
    // TESSILINE_DROP property of this window, stamped with the drop's time from d[2]. The answer
    // arrives as a SelectionNotify for handle_drop_data. Without one, Dropped comes with empty
    // data and the drop is refused.
    if (e.type == conn_.atom("XdndDrop")) {
        if (drag_.has_uri_list) {
            drag_.awaiting_data = true;
            drag_.deadline = now_ms() + DROP_TIMEOUT_MS;
            xcb_convert_selection(conn_.raw(), window_, conn_.atom("XdndSelection"),
                                  conn_.atom("text/uri-list"), conn_.atom("TESSILINE_DROP"), d[2]);
            xcb_flush(conn_.raw());
            return;
        }
        shell_.deliver_event(ShellEvent::Dropped{drag_.x, drag_.y, DropData{}});
        finish_drop(false);
    }
}

void X11Shell::Impl::handle_drop_data(const xcb_selection_notify_event_t& e) {
    // Only the conversion that XdndDrop asked for is taken, and only once.
    if (!drag_.awaiting_data || e.selection != conn_.atom("XdndSelection")) return;
    drag_.awaiting_data = false;
    DropData data;
    // A None property means the owner could not convert. An INCR reply, the type of data that
    // comes in parts, also yields no files.
    if (e.property != XCB_ATOM_NONE) {
        xcb_atom_t actual = XCB_ATOM_NONE;
        const auto bytes = conn_.read_property(window_, e.property, XCB_ATOM_ANY,
                                               MAX_URI_LIST_BYTES, true, &actual);
        if (bytes && actual != conn_.atom("INCR")) {
            data.files = file_paths_from_uri_list(*bytes);
            data.is_files = !data.files.empty();
        }
    }
    const bool files = data.is_files;
    const EventStatus status =
        shell_.deliver_event(ShellEvent::Dropped{drag_.x, drag_.y, std::move(data)});
    // The drop is reported accepted only when some path was decoded and the handler did not ignore
    // the drop.
    finish_drop(files && status != EventStatus::Ignored);
}

void X11Shell::Impl::finish_drop(bool accepted) {
    // The source and version are read before drag_ is cleared. Sources of version 5 or later also
    // get the accepted flag in d[1] and the action in d[2].
    const xcb_window_t source = drag_.source;
    const uint32_t version = drag_.version;
    drag_ = Drag{};
    if (source == XCB_WINDOW_NONE) return;
    uint32_t data[5] = {window_, 0, 0, 0, 0};
    if (version >= 5) {
        data[1] = accepted ? 1 : 0;
        data[2] = accepted ? conn_.atom("XdndActionCopy") : xcb_atom_t{XCB_ATOM_NONE};
    }
    send_client_message(source, "XdndFinished", data);
}

void X11Shell::Impl::check_drop_deadline() {
    // Runs after each pump, so a drop that has timed out ends only on the next descriptor or timer
    // wake-up, as a DragLeft.
    if (drag_.awaiting_data && now_ms() >= drag_.deadline) {
        shell_.report("a dropped item's data never arrived");
        shell_.deliver_event(ShellEvent::DragLeft{});
        finish_drop(false);
    }
}

X11Shell::X11Shell(HostLoop& loop) : loop_(loop) {}

// The handler is built last, after the window is mapped and the descriptor registered, so that the
// builder can use the shell's window, presenter and services. On any failure error is set and the
// unique_ptr destroys the shell, whose destructor undoes what was done.
std::unique_ptr<X11Shell> X11Shell::open(HostLoop& loop, const Options& options,
                                         const Builder& build, std::string& error) {
    std::unique_ptr<X11Shell> shell(new X11Shell(loop));
    shell->conn_ = XConnection::open(options.display, error);
    if (!shell->conn_) return nullptr;
    XConnection& c = *shell->conn_;
    xcb_connection_t* raw = c.raw();

    // The geometry round trip only proves that the parent exists.
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(raw, xcb_get_geometry(raw, options.parent), nullptr);
    if (!geometry) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%x", options.parent);
        error = std::string("the parent window ") + id + " does not exist";
        return nullptr;
    }
    std::free(geometry);

    shell->scale_ = c.system_scale();
    auto impl = std::make_unique<Impl>(*shell, c);
    impl->parent_ = options.parent;
    impl->width_ = physical(options.logical_width, shell->scale_);
    impl->height_ = physical(options.logical_height, shell->scale_);
    // The colormap is made for the connection's chosen visual and set as the window's own; it is
    // freed on a failed create or in the destructor.
    impl->colormap_ = xcb_generate_id(raw);
    xcb_create_colormap(raw, XCB_COLORMAP_ALLOC_NONE, impl->colormap_, c.root(), c.visual().id);
    const xcb_window_t window = xcb_generate_id(raw);
    const uint32_t mask =
        XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    // Values go in the mask's bit order: back pixmap, border pixel, event mask, colormap. With no
    // back pixmap the server does not clear exposed areas before Expose. StructureNotify brings
    // the Configure, Destroy and Unmap events.
    const uint32_t values[] = {
        XCB_BACK_PIXMAP_NONE, 0,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_POINTER_MOTION |
            XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_KEY_PRESS |
            XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW,
        impl->colormap_};
    // The checked request and its reply make this a round trip, so a refused visual or depth shows
    // up here rather than as a later error event.
    xcb_generic_error_t* err = xcb_request_check(
        raw, xcb_create_window_checked(raw, c.visual().depth, window, options.parent, 0, 0,
                                       static_cast<uint16_t>(impl->width_),
                                       static_cast<uint16_t>(impl->height_), 0,
                                       XCB_WINDOW_CLASS_INPUT_OUTPUT, c.visual().id, mask, values));
    if (err) {
        error =
            "could not create the editor window (X error " + std::to_string(err->error_code) + ")";
        std::free(err);
        xcb_free_colormap(raw, impl->colormap_);
        return nullptr;
    }
    impl->window_ = window;
    // The sink is added before the window is mapped, so the first Expose and ConfigureNotify find
    // it.
    c.add_sink(window, impl.get());
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(options.title.size()), options.title.data());
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, window, c.atom("_NET_WM_NAME"),
                        c.atom("UTF8_STRING"), 8, static_cast<uint32_t>(options.title.size()),
                        options.title.data());
    const uint32_t xdnd_version = XDND_VERSION;
    // XdndAware, with the version, lets drag sources send this window XDND messages.
    xcb_change_property(raw, XCB_PROP_MODE_REPLACE, window, c.atom("XdndAware"), XCB_ATOM_ATOM, 32,
                        1, &xdnd_version);
    xcb_map_window(raw, window);
    xcb_flush(raw);
    shell->impl_ = std::move(impl);

    shell->fd_ = c.fd();
    // When registration fails, the descriptor is never watched; events are then pumped only by the
    // timer.
    shell->fd_registered_ = loop.register_fd(shell->fd_);

    Error build_error;
    shell->handler_ = build(*shell, build_error);
    if (!shell->handler_) {
        error = build_error.value_or("could not build the editor window");
        return nullptr;
    }
    // Said once while the module is loaded: it holds for every window on this machine.
    static std::atomic<bool> told_core_cursors{false};
    if (!c.themed_cursors() && !told_core_cursors.exchange(true)) loop.log_info(CORE_CURSORS);
    return shell;
}

X11Shell::~X11Shell() {
    // The handler goes first, while the window and the connection still exist. Then the loop stops
    // calling in, dead_ blocks delivery, and the window is destroyed only if the server still has
    // it. Resetting impl_ removes the sink.
    handler_.reset();
    release_loop();
    dead_ = true;
    if (impl_ && conn_) {
        if (impl_->window_ != XCB_WINDOW_NONE && !impl_->destroyed_ && !conn_->broken())
            xcb_destroy_window(conn_->raw(), impl_->window_);
        if (impl_->colormap_ && !conn_->broken()) xcb_free_colormap(conn_->raw(), impl_->colormap_);
        conn_->flush();
    }
    impl_.reset();
}

void X11Shell::stop() { dead_ = true; }

void X11Shell::release_loop() {
    // std::exchange clears timer_ before it is unregistered.
    if (timer_) loop_.unregister_timer(*std::exchange(timer_, std::nullopt));
    if (fd_registered_) {
        loop_.unregister_fd(fd_);
        fd_registered_ = false;
    }
}

void X11Shell::report(const std::string& message) {
    // Messages of the same text are logged once. Only 16 are remembered, so a message that comes
    // after 16 other distinct ones is logged each time it comes.
    for (const auto& m : reported_) {
        if (m == message) return;
    }
    if (reported_.size() < 16) reported_.push_back(message);
    loop_.log_error(message);
}

bool X11Shell::alive() const { return !dead_; }

void X11Shell::show() {
    if (dead_ || !impl_) return;
    xcb_map_window(conn_->raw(), impl_->window_);
    conn_->flush();
}

void X11Shell::hide() {
    if (dead_ || !impl_) return;
    xcb_unmap_window(conn_->raw(), impl_->window_);
    conn_->flush();
}

void X11Shell::pump() {
    // dispatch routes each pending event to the sinks, here Impl::handle_x_event. The flush then
    // sends the replies that the handlers queued.
    if (dead_ || !conn_) return;
    if (!conn_->dispatch()) {
        report("the X server closed the connection; the editor stops");
        stop();
        return;
    }
    if (impl_) impl_->check_drop_deadline();
    conn_->flush();
}

bool X11Shell::on_timer(uint32_t timer_id) {
    // Returns false for any other timer id, so the loop may offer that id elsewhere.
    if (!timer_ || *timer_ != timer_id) return false;
    if (dead_) {
        // A dead connection's descriptor would wake the host's poll for good. It goes here, in
        // the timer, never in on_fd, the callback it is dispatched to; the timer stays until the
        // window closes.
        if (fd_registered_) {
            loop_.unregister_fd(fd_);
            fd_registered_ = false;
        }
        return true;
    }
    pump();
    // tick runs once per period; a frame is drawn here only when request_frame was called since
    // the last one.
    if (dead_ || !handler_) return true;
    handler_->tick();
    if (frame_requested_) run_frame();
    return true;
}

bool X11Shell::on_fd(int fd) {
    // The descriptor must be this shell's own and still registered.
    if (fd != fd_ || fd_ < 0 || !fd_registered_) return false;
    pump();
    return true;
}

// Frames are paced by the window's timer: the request is a flag the next tick reads.
void X11Shell::request_frame() { frame_requested_ = true; }

void X11Shell::run_frame() {
    // in_frame_ blocks a second frame started from within the first, such as an Expose dispatched
    // while drawing. The request flag is cleared before drawing, so a request made during the
    // frame carries over to the next tick.
    if (!handler_ || dead_ || in_frame_) return;
    in_frame_ = true;
    frame_requested_ = false;
    handler_->prepare();
    if (Error err = handler_->frame()) report("could not draw the editor: " + *err);
    in_frame_ = false;
}

Error X11Shell::resize(double logical_width, double logical_height) {
    if (dead_ || !impl_) return std::string("the editor window is gone");
    // The negated comparisons also reject NaN. Only the configure request is sent; width_, height_
    // and the handler's resized follow when the server's ConfigureNotify comes back.
    if (!(logical_width > 0.0) || !(logical_height > 0.0) || !std::isfinite(logical_width) ||
        !std::isfinite(logical_height))
        return std::string("the editor window's size must be positive");
    const uint32_t values[] = {physical(logical_width, scale_), physical(logical_height, scale_)};
    xcb_configure_window(conn_->raw(), impl_->window_,
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    conn_->flush();
    return std::nullopt;
}

Error X11Shell::set_cursor(CursorShape shape) {
    if (dead_ || !impl_) return std::string("the editor window is gone");
    const xcb_cursor_t cursor = conn_->cursor(shape);
    if (cursor == XCB_CURSOR_NONE) return std::string("the cursor shape is not available");
    xcb_change_window_attributes(conn_->raw(), impl_->window_, XCB_CW_CURSOR, &cursor);
    conn_->flush();
    return std::nullopt;
}

Error X11Shell::start_idle_timer(uint32_t period_ms) {
    // A second call keeps the first timer and its period.
    if (timer_) return std::nullopt;
    timer_ = loop_.register_timer(period_ms);
    if (!timer_) return std::string("the host refused a timer for the editor window");
    return std::nullopt;
}

std::unique_ptr<FramePresenter> X11Shell::make_presenter(Error& error) {
    if (!impl_) {
        error = "the editor window is gone";
        return nullptr;
    }
    // The presenter gets the shared connection and this window.
    return X11Presenter::create(conn_, impl_->window_, error);
}

WindowServices X11Shell::services(bool with_prompt) {
    WindowServices s;
    s.clipboard = std::make_shared<NativeClipboard>(conn_);
    if (with_prompt && impl_)
        s.prompt = std::make_shared<NativePrompt>(conn_, impl_->window_, scale_);
    if (impl_) {
        // Dialogs are transient for the host's top-level window, found when each one opens.
        s.preset_io = std::make_shared<NativePresetIo>([conn = std::weak_ptr<XConnection>(conn_),
                                                        window = impl_->window_]() {
            const std::shared_ptr<XConnection> x = conn.lock();
            const xcb_window_t top = x ? x->root_ancestor(window) : xcb_window_t{XCB_WINDOW_NONE};
            return top != XCB_WINDOW_NONE ? std::optional<uint32_t>(top) : std::nullopt;
        });
    }
    return s;
}

std::optional<uint32_t> X11Shell::x11_window() const {
    // nullopt only while there is no impl.
    if (!impl_) return std::nullopt;
    return impl_->window_;
}

}  // namespace tessiline::host_native
