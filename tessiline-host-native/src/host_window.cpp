/*
 * Opens a top-level X11 window through xcb and tracks its size and closed state from the server's
 * events. open creates the window, maps it, sets both title properties and subscribes to
 * WM_DELETE_WINDOW. The caller then calls pump regularly (fd gives the connection's descriptor for
 * a poll loop) to drain events. set_size_hints and size_hints write and read WM_NORMAL_HINTS as 18
 * 32-bit words, and capture reads the window's pixels back into a Pixmap. Every request goes
 * through the shared XConnection.
 */
#include "tessiline-host-native/src/host_window.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "tessiline-host-native/src/present.hpp"
#include "tessiline-host-native/src/x11_connection.hpp"

namespace tessiline::host_native {

std::unique_ptr<HostWindow> HostWindow::open(const std::string& title, uint32_t width,
                                             uint32_t height, std::string& error,
                                             const char* display) {
    // The constructor is private, so make_unique cannot be used here.
    std::unique_ptr<HostWindow> w(new HostWindow());
    w->conn_ = XConnection::open(display, error);
    // XConnection::open is handed error to fill, and its failure makes open return null.
    if (!w->conn_) return nullptr;
    xcb_connection_t* c = w->conn_->raw();
    w->window_ = xcb_generate_id(c);
    w->width_ = width;
    w->height_ = height;
    // xcb takes the values in mask-bit order: the back pixel (black) before the event mask.
    // Structure notify brings the ConfigureNotify and DestroyNotify events that pump reads.
    const uint32_t values[] = {0x000000, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    // The X protocol carries window sizes as 16-bit values, hence the casts.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w->window_, w->conn_->root(), 0, 0,
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, w->conn_->screen()->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // The same title bytes go out twice: as STRING in WM_NAME and as UTF8_STRING in _NET_WM_NAME.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, w->conn_->atom("_NET_WM_NAME"),
                        w->conn_->atom("UTF8_STRING"), 8, static_cast<uint32_t>(title.size()),
                        title.data());
    // With WM_DELETE_WINDOW listed, the window manager sends a ClientMessage on close instead of
    // cutting the connection, and pump watches for it.
    const xcb_atom_t protocols[] = {w->conn_->atom("WM_DELETE_WINDOW")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, w->conn_->atom("WM_PROTOCOLS"),
                        XCB_ATOM_ATOM, 32, 1, protocols);
    xcb_map_window(c, w->window_);
    // The flush sends the requests now, so the window appears before the caller starts waiting.
    xcb_flush(c);
    return w;
}

HostWindow::~HostWindow() {
    // No destroy request is sent once pump saw the window closed or the connection broke.
    if (conn_ && !conn_->broken() && !closed_) xcb_destroy_window(conn_->raw(), window_);
    if (conn_) conn_->flush();
}

int HostWindow::fd() const { return conn_->fd(); }

bool HostWindow::pump() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_->raw())) {
        // The top bit marks events that arrived through SendEvent, and it is masked off so those
        // match the same types.
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
            // Only a 32-bit message whose first word is the WM_DELETE_WINDOW atom counts as a
            // close.
            if (m->format == 32 && m->data.data32[0] == conn_->atom("WM_DELETE_WINDOW"))
                closed_ = true;
        } else if (type == XCB_DESTROY_NOTIFY) {
            closed_ = true;
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
            width_ = c->width;
            height_ = c->height;
        }
        // xcb hands each event over in malloc'd memory, which the caller frees.
        std::free(e);
    }
    return !closed_ && !conn_->broken();
}

void HostWindow::resize(uint32_t width, uint32_t height) {
    const uint32_t values[] = {width, height};
    xcb_configure_window(conn_->raw(), window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    conn_->flush();
    // The requested size is recorded at once; a later ConfigureNotify in pump replaces it with
    // what the server gave.
    width_ = width;
    height_ = height;
}

namespace {

// WM_SIZE_HINTS: 18 words, and the flags of the words this sets.
constexpr uint32_t P_MIN_SIZE = 1u << 4, P_MAX_SIZE = 1u << 5, P_ASPECT = 1u << 7;
constexpr size_t HINT_WORDS = 18;
// Indices follow the ICCCM layout. Words 1-4 (old position and size), 9-10 (resize steps) and
// 15-17 (base size, gravity) stay zero here.
enum HintWord : size_t {
    FLAGS = 0,
    MIN_W = 5,
    MIN_H,
    MAX_W,
    MAX_H,
    MIN_ASPECT_X = 11,
    MIN_ASPECT_Y,
    MAX_ASPECT_X,
    MAX_ASPECT_Y
};

}  // namespace

void HostWindow::set_size_hints(const SizeHints& hints) {
    uint32_t words[HINT_WORDS] = {};
    // Minimum and maximum are always flagged, so a zero in the hints is sent as a set limit.
    words[FLAGS] = P_MIN_SIZE | P_MAX_SIZE;
    words[MIN_W] = hints.min_width, words[MIN_H] = hints.min_height;
    words[MAX_W] = hints.max_width, words[MAX_H] = hints.max_height;
    if (hints.aspect_width != 0 && hints.aspect_height != 0) {
        words[FLAGS] |= P_ASPECT;
        // Equal minimum and maximum aspects fix the ratio, e.g. 16 and 9 keep the window at 16:9.
        words[MIN_ASPECT_X] = words[MAX_ASPECT_X] = hints.aspect_width;
        words[MIN_ASPECT_Y] = words[MAX_ASPECT_Y] = hints.aspect_height;
    }
    xcb_change_property(conn_->raw(), XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, HINT_WORDS, words);
    conn_->flush();
}

std::optional<SizeHints> HostWindow::size_hints() {
    const auto bytes = conn_->read_property(window_, XCB_ATOM_WM_NORMAL_HINTS,
                                            XCB_ATOM_WM_SIZE_HINTS, HINT_WORDS * 4);
    // Anything but exactly 72 bytes, e.g. no property at all, gives none.
    if (!bytes || bytes->size() != HINT_WORDS * 4) return std::nullopt;
    uint32_t words[HINT_WORDS];
    std::memcpy(words, bytes->data(), sizeof words);
    // The aspect stays 0 x 0 unless its flag is set. Only the minimum aspect is read back, since
    // set_size_hints writes both the same.
    SizeHints hints{words[MIN_W], words[MIN_H], words[MAX_W], words[MAX_H], 0, 0};
    if (words[FLAGS] & P_ASPECT) {
        hints.aspect_width = words[MIN_ASPECT_X];
        hints.aspect_height = words[MIN_ASPECT_Y];
    }
    return hints;
}

std::optional<text::Pixmap> HostWindow::capture() {
    // Reads the area at the last known size, so a ConfigureNotify that pump has not seen yet may
    // leave it out of date.
    auto words = read_window_pixels(*conn_, window_, 0, 0, width_, height_);
    if (!words) return std::nullopt;
    text::Pixmap p(static_cast<int32_t>(width_), static_cast<int32_t>(height_));
    p.flush();
    for (uint32_t y = 0; y < height_; ++y) {
        uint32_t* row = p.row(static_cast<int32_t>(y));
        for (uint32_t x = 0; x < width_; ++x)
            row[x] = 0xff000000u | (*words)[size_t{y} * width_ + x];
    }
    p.mark_dirty();
    return p;
}

}  // namespace tessiline::host_native
