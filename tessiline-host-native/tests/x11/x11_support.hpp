#pragma once
// What the X11 tests share: a connection of the test's own (the "host" and other clients), a
// host loop that records timers and descriptors and fires them, pumping until something
// happened, and a drag source that drops on a window. The loop is as strict as hosts in the field:
// a timer registered or unregistered inside a callback, or a descriptor inside on_fd, is a fault.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tessiline-host-native/src/shell.hpp"
#include "tessiline-host-native/src/x11_connection.hpp"

namespace tessiline::host_native::testing {

struct RecordingLoop : HostLoop {
    std::map<uint32_t, uint32_t> timers;  // id -> period
    std::set<int> fds;
    std::vector<std::string> errors;
    std::vector<std::string> infos;
    // Every timer registration (id, true) and unregistration (id, false), in order.
    std::vector<std::pair<uint32_t, bool>> timer_changes;
    // Changes made where a host in the field breaks on them.
    std::vector<std::string> faults;
    const char* in_callback = nullptr;  // "on_timer" or "on_fd" while one runs
    uint32_t next_id = 1;
    bool refuse_timers = false;
    bool refuse_fds = false;

    std::optional<uint32_t> register_timer(uint32_t period_ms) override {
        if (in_callback) faults.push_back(std::string("register_timer inside ") + in_callback);
        if (refuse_timers) return std::nullopt;
        timers[next_id] = period_ms;
        timer_changes.emplace_back(next_id, true);
        return next_id++;
    }
    void unregister_timer(uint32_t id) override {
        if (in_callback) faults.push_back(std::string("unregister_timer inside ") + in_callback);
        if (timers.erase(id) == 0) faults.push_back("unregister_timer of an unknown timer");
        timer_changes.emplace_back(id, false);
    }
    bool register_fd(int fd) override {
        if (in_fd_callback()) faults.push_back("register_fd inside on_fd");
        if (refuse_fds) return false;
        fds.insert(fd);
        return true;
    }
    void unregister_fd(int fd) override {
        if (in_fd_callback()) faults.push_back("unregister_fd inside on_fd");
        fds.erase(fd);
    }
    void log_error(const std::string& message) override { errors.push_back(message); }
    void log_info(const std::string& message) override { infos.push_back(message); }
    bool in_fd_callback() const { return in_callback && std::string(in_callback) == "on_fd"; }
};

// How long a test waits for what it expects before it fails: the tests wait until something
// happened, never for a fixed time, so a slow machine (a sanitizer build, many tests at once)
// only makes them wait longer.
constexpr int WAIT_DEADLINE_MS = 10000;

// Asks done() every 2 ms until it holds (true) or the time is up (false).
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = WAIT_DEADLINE_MS) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Fires every timer and descriptor through the callbacks until done() or the time is up.
template <typename Target>
bool pump_until(Target& target, RecordingLoop& loop, const std::function<bool()>& done,
                int timeout_ms = WAIT_DEADLINE_MS) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        for (int fd : std::set<int>(loop.fds)) {
            loop.in_callback = "on_fd";
            target.on_fd(fd);
            loop.in_callback = nullptr;
        }
        const auto timers = loop.timers;
        for (const auto& [id, period] : timers) {
            loop.in_callback = "on_timer";
            target.on_timer(id);
            loop.in_callback = nullptr;
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// The test's own client of the display.
struct TestClient {
    std::shared_ptr<XConnection> x;
    xcb_connection_t* c = nullptr;

    TestClient() {
        std::string error;
        x = XConnection::open(nullptr, error);
        if (!x) ADD_FAILURE() << error;
        c = x ? x->raw() : nullptr;
    }
    xcb_window_t root() const { return x->root(); }

    xcb_window_t make_window(int16_t px, int16_t py, uint16_t w, uint16_t h,
                             xcb_window_t parent = 0, uint32_t events = 0) {
        const xcb_window_t win = xcb_generate_id(c);
        const uint32_t values[] = {0x202020, events};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, win, parent ? parent : root(), px, py, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, x->screen()->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c, win);
        xcb_flush(c);
        sync();
        return win;
    }
    // A window of another program's that maps over whatever lies there (a menu, a tooltip, a
    // notification): override-redirect, on the root, mapped.
    xcb_window_t make_popup(int16_t rx, int16_t ry, uint16_t w, uint16_t h) {
        const xcb_window_t win = xcb_generate_id(c);
        const uint32_t values[] = {0x606060, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, win, root(), rx, ry, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, x->screen()->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, win);
        xcb_flush(c);
        sync();
        return win;
    }
    // To the bottom of its siblings.
    void lower(xcb_window_t win) {
        const uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(c, win, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        xcb_flush(c);
        sync();
    }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    struct Geometry {
        int32_t x, y;
        uint32_t w, h;
        xcb_window_t parent;
    };
    // Position in root coordinates.
    Geometry geometry(xcb_window_t win) {
        Geometry g{};
        auto* r = xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr);
        if (!r) return g;
        g.w = r->width;
        g.h = r->height;
        const int32_t border = r->border_width;
        std::free(r);
        auto* t = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, win, root(), 0, 0), nullptr);
        if (t) {
            // The position of the outer corner, border included.
            g.x = t->dst_x - border;
            g.y = t->dst_y - border;
            std::free(t);
        }
        auto* q = xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr);
        if (q) {
            g.parent = q->parent;
            std::free(q);
        }
        return g;
    }

    // Keys and buttons as a user's, through XTEST.
    xcb_keycode_t keycode(uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const uint8_t first = setup->min_keycode,
                      count = static_cast<uint8_t>(setup->max_keycode - first + 1);
        auto* r =
            xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
        xcb_keycode_t found = 0;
        if (r) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
            for (int k = 0; k < count && !found; ++k) {
                for (int l = 0; l < r->keysyms_per_keycode; ++l) {
                    if (syms[k * r->keysyms_per_keycode + l] == keysym) {
                        found = static_cast<xcb_keycode_t>(first + k);
                        break;
                    }
                }
            }
            std::free(r);
        }
        return found;
    }
    void fake(uint8_t type, uint8_t detail, int16_t rx = 0, int16_t ry = 0) {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, XCB_WINDOW_NONE, rx, ry, 0);
        xcb_flush(c);
        sync();
    }
    void key(uint32_t keysym, bool shift = false) {
        const xcb_keycode_t shift_code = keycode(0xffe1);
        const xcb_keycode_t code = keycode(keysym);
        if (shift) fake(XCB_KEY_PRESS, shift_code);
        fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_RELEASE, code);
        if (shift) fake(XCB_KEY_RELEASE, shift_code);
    }
    // A key pressed while a modifier key (by keysym) is held.
    void key_with(uint32_t modifier, uint32_t keysym) {
        const xcb_keycode_t m = keycode(modifier);
        fake(XCB_KEY_PRESS, m);
        key(keysym);
        fake(XCB_KEY_RELEASE, m);
    }
    void move_to(int16_t rx, int16_t ry) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(), rx, ry, 0);
        xcb_flush(c);
        sync();
    }
    // Answers a selection request: the bytes in the asked property, or a refusal.
    void answer_selection(const xcb_selection_request_event_t& r,
                          const std::optional<std::string>& bytes) {
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.time = r.time;
        n.property = XCB_ATOM_NONE;
        if (bytes) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, r.target, 8,
                                static_cast<uint32_t>(bytes->size()), bytes->data());
            n.property = r.property;
        }
        char out[32] = {};
        std::memcpy(out, &n, sizeof n);
        xcb_send_event(c, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, out);
        xcb_flush(c);
    }
    // The cursor the server shows at the pointer now (XFixes), as pixels and hot spot.
    struct CursorImage {
        uint16_t width = 0, height = 0, xhot = 0, yhot = 0;
        std::vector<uint32_t> pixels;
        friend bool operator==(const CursorImage&, const CursorImage&) = default;
    };
    CursorImage cursor_image() {
        CursorImage image;
        auto* r = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
        if (!r) return image;
        image = {r->width, r->height, r->xhot, r->yhot, {}};
        const uint32_t* p = xcb_xfixes_get_cursor_image_cursor_image(r);
        image.pixels.assign(p, p + xcb_xfixes_get_cursor_image_cursor_image_length(r));
        std::free(r);
        return image;
    }
    // The image of a glyph of the core cursor font (X11/cursorfont.h) drawn black on white, as
    // the server shows it: on a window of the test's own at (rx, ry) with the pointer over it.
    // The pointer stays there.
    CursorImage glyph_cursor_image(uint16_t glyph, int16_t rx, int16_t ry) {
        const xcb_font_t font = xcb_generate_id(c);
        xcb_open_font(c, font, 6, "cursor");
        const xcb_cursor_t cursor = xcb_generate_id(c);
        xcb_create_glyph_cursor(c, cursor, font, font, glyph, static_cast<uint16_t>(glyph + 1), 0,
                                0, 0, 0xffff, 0xffff, 0xffff);
        const xcb_window_t win = make_window(rx, ry, 64, 64);
        xcb_change_window_attributes(c, win, XCB_CW_CURSOR, &cursor);
        move_to(static_cast<int16_t>(rx + 32), static_cast<int16_t>(ry + 32));
        CursorImage image = cursor_image();
        xcb_destroy_window(c, win);
        xcb_free_cursor(c, cursor);
        xcb_close_font(c, font);
        sync();
        return image;
    }
    void focus(xcb_window_t win) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, win, XCB_CURRENT_TIME);
        xcb_flush(c);
        sync();
    }
};

// A drag source of our own, speaking XDND to the editor window.
struct DragSource {
    TestClient& client;
    xcb_window_t window;
    explicit DragSource(TestClient& c) : client(c) { window = c.make_window(1700, 900, 10, 10); }
    void send(xcb_window_t to, const char* type, std::array<uint32_t, 5> data) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = to;
        m.type = client.x->atom(type);
        for (int i = 0; i < 5; ++i) m.data.data32[i] = data[i];
        char bytes[32] = {};
        std::memcpy(bytes, &m, sizeof m);
        xcb_send_event(client.c, 0, to, XCB_EVENT_MASK_NO_EVENT, bytes);
        xcb_flush(client.c);
    }
    // Answers a request for the drop's data; gives back the client messages seen.
    std::vector<xcb_client_message_event_t> serve(const std::string& data) {
        std::vector<xcb_client_message_event_t> seen;
        while (auto* e = xcb_poll_for_event(client.c)) {
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                seen.push_back(*reinterpret_cast<xcb_client_message_event_t*>(e));
            } else if (type == XCB_SELECTION_REQUEST) {
                client.answer_selection(*reinterpret_cast<xcb_selection_request_event_t*>(e), data);
            }
            std::free(e);
        }
        return seen;
    }
};

}  // namespace tessiline::host_native::testing
