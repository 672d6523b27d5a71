// The editor window in a real X server (Xvfb): the child window, frames on screen, input, drops
// and the failures a host can meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tessiline-base/tests/scoped_env.hpp"
#include "tessiline-host-native/src/present.hpp"
#include "tessiline-host-native/src/window.hpp"
#include "tessiline-host-native/src/x11_shell.hpp"
#include "tessiline-host-native/tests/fakes.hpp"
#include "tessiline-host-native/tests/native_probes.hpp"
#include "tessiline-host-native/tests/x11/x11_support.hpp"

namespace tessiline::host_native {
namespace {

using testing::DragSource;
using testing::FakeBuilder;
using testing::RecordingLoop;
using testing::TestClient;
using testing::ViewLog;

// The editor's size at zoom and scale 1; the child is this times zoom and the system scale,
// rounded: 842 × 0.75 = 631.5 gives 632.
constexpr float BASE_W = 842.0f, BASE_H = 448.0f;
// Read back from the screen as 0x00123456: red, green and blue in the low 24 bits, the alpha
// dropped.
constexpr text::Rgba8 TEAL{0x12, 0x34, 0x56, 0x78};

// Opens an editor window in a fresh top-level parent of the host's and checks, when it goes, that
// the loop saw no fault and was left no timer.
struct OpenWindow {
    TestClient host;
    RecordingLoop loop;
    ViewLog log;
    FakeBuilder builder{&log, BASE_W, BASE_H};
    xcb_window_t parent = 0;
    std::unique_ptr<NativeWindow> window;
    // Set by open when it fails.
    std::string error;

    explicit OpenWindow(float zoom = 1.0f, bool pass_through = false) {
        parent = host.make_window(0, 0, 1800, 1000);
        // The fake view fills its frames with TEAL, so pixels on screen show that a frame was
        // presented.
        builder.fill = TEAL;
        // The last field turns key pass-through on; only then is a prompt offered.
        WindowOptions o{"PolyMobbet", BASE_W, BASE_H, zoom, pass_through};
        window = NativeWindow::open(parent, o, builder, loop, error);
    }
    ~OpenWindow() {
        // close unregisters the timer, which the timers check below needs.
        if (window) window->close();
        EXPECT_TRUE(loop.faults.empty()) << loop.faults.front();
        EXPECT_TRUE(loop.timers.empty());
    }
    // Fires the loop's timers and descriptors into the window until done holds.
    bool pump(const std::function<bool()>& done, int ms = testing::WAIT_DEADLINE_MS) {
        return testing::pump_until(*window, loop, done, ms);
    }
    // 0 when the window has no X11 window.
    xcb_window_t child() const { return window->x11_window().value_or(0); }
    // The window's one timer, registered while it opened.
    uint32_t timer() const { return loop.timer_changes.at(0).first; }
};

TEST(X11Window, OpensAChildOfTheParentAtEachZoom) {
    struct Case {
        float zoom;
        uint32_t w, h;
    };
    // Sizes are base × zoom: 842 × 2 = 1684, 448 × 0.75 = 336.
    for (const Case& c : {Case{1.0f, 842, 448}, Case{2.0f, 1684, 896}, Case{0.75f, 632, 336}}) {
        SCOPED_TRACE(c.zoom);
        OpenWindow w(c.zoom);
        ASSERT_TRUE(w.window) << w.error;
        const auto g = w.host.geometry(w.child());
        EXPECT_EQ(g.parent, w.parent);
        EXPECT_EQ(g.w, c.w);
        EXPECT_EQ(g.h, c.h);
        // The window's one timer and the connection's descriptor went to the host.
        ASSERT_EQ(w.loop.timers.size(), 1u);
        // A period of 16 ms.
        EXPECT_EQ(w.loop.timers.begin()->second, 16u);
        // The one descriptor is the X connection's.
        EXPECT_EQ(w.loop.fds.size(), 1u);
        EXPECT_EQ(w.builder.attached, 1);
        ASSERT_TRUE(w.builder.services.clipboard);
        EXPECT_FALSE(w.builder.services.prompt);  // only with key pass-through
        // The first frame is on screen.
        const auto pixels = read_window_pixels(*w.host.x, w.child(), 0, 0, c.w, c.h);
        ASSERT_TRUE(pixels);
        // The first and last pixels both hold TEAL's colour, so the frame covers the child.
        EXPECT_EQ((*pixels)[0], 0x00123456u);
        EXPECT_EQ(pixels->back(), 0x00123456u);
        w.window->close();
        EXPECT_TRUE(w.loop.timers.empty());
        EXPECT_TRUE(w.loop.fds.empty());
        EXPECT_EQ(w.log.detaches, 1);
        // Exactly one registration and its unregistration, of the same timer.
        EXPECT_EQ(w.loop.timer_changes,
                  (std::vector<std::pair<uint32_t, bool>>{{w.timer(), true}, {w.timer(), false}}));
    }
}

TEST(X11Window, ZoomResizesTheChildAndTheFrame) {
    OpenWindow w(1.0f);
    ASSERT_TRUE(w.window) << w.error;
    // set_zoom only asks; the resize and the new frame happen as the loop is pumped.
    w.window->set_zoom(2.0f);
    // 842 × 2.
    ASSERT_TRUE(w.pump([&] { return w.host.geometry(w.child()).w == 1684; }));
    ASSERT_TRUE(w.pump([&] { return !w.log.scales.empty() && w.log.scales.back() == 2.0f; }));
    ASSERT_TRUE(w.pump([&] {
        // The bottom-right pixel of the 1684x896 child, painted once the new frame is presented.
        const auto p = read_window_pixels(*w.host.x, w.child(), 1683, 895, 1, 1);
        return p && (*p)[0] == 0x00123456u;
    }));
    // The frames rode on the window's one timer: no timer came or went.
    EXPECT_EQ(w.loop.timer_changes.size(), 1u);
    // At least the first frame and one after the zoom.
    EXPECT_GE(w.log.renders, 2);
}

TEST(X11Window, WithoutDescriptorSupportTheTimersPumpEvents) {
    TestClient host;
    RecordingLoop loop;
    // register_fd fails, so the window must read its events from the timer.
    loop.refuse_fds = true;
    ViewLog log;
    FakeBuilder builder(&log, BASE_W, BASE_H);
    const xcb_window_t parent = host.make_window(0, 0, 900, 500);
    std::string error;
    auto window = NativeWindow::open(parent, {"PolyMobbet", BASE_W, BASE_H}, builder, loop, error);
    ASSERT_TRUE(window) << error;
    EXPECT_TRUE(loop.fds.empty());
    const auto g = host.geometry(window->x11_window().value());
    // A motion into the child, 40 and 30 pixels in; with no descriptor registered, only on_timer
    // can bring it to the view.
    host.move_to(static_cast<int16_t>(g.x + 40), static_cast<int16_t>(g.y + 30));
    EXPECT_TRUE(testing::pump_until(*window, loop, [&] { return !log.inputs.empty(); }));
}

TEST(X11Window, BadParentsAndDisplays) {
    RecordingLoop loop;
    ViewLog log;
    FakeBuilder builder(&log, BASE_W, BASE_H);
    WindowOptions o{"PolyMobbet", BASE_W, BASE_H};
    std::string error;
    // An id no window has; the message gives it in hex.
    EXPECT_FALSE(NativeWindow::open(0x0dead00, o, builder, loop, error));
    EXPECT_EQ(error, "the parent window 0xdead00 does not exist");
    // An explicit display that cannot be opened is reported, though the parent is also bad.
    EXPECT_FALSE(NativeWindow::open(0x0dead00, o, builder, loop, error, ":9999"));
    EXPECT_EQ(error, "cannot open the X display \":9999\"");
    // Saved to be put back after the unset below.
    const std::string display = std::getenv("DISPLAY");
    unsetenv("DISPLAY");
    // Fails on the missing DISPLAY before the parent id matters.
    EXPECT_FALSE(NativeWindow::open(1, o, builder, loop, error));
    EXPECT_EQ(error, "no X display: DISPLAY is not set");
    setenv("DISPLAY", display.c_str(), 1);
    // None of the failed opens left a timer or descriptor behind.
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_TRUE(loop.fds.empty());
    // A host without timers: the open fails and leaves nothing behind.
    TestClient host;
    loop.refuse_timers = true;
    // The parent exists this time; only the refused timer makes the open fail.
    EXPECT_FALSE(NativeWindow::open(host.make_window(0, 0, 100, 100), o, builder, loop, error));
    EXPECT_EQ(error, "the host refused a timer for the editor window");
    EXPECT_TRUE(loop.fds.empty());
}

TEST(X11Window, ServerClosingTheConnectionStopsTheEditor) {
    OpenWindow w;
    ASSERT_TRUE(w.window) << w.error;
    // Another client makes the server drop ours.
    xcb_kill_client(w.host.c, w.child());
    w.host.sync();
    ASSERT_TRUE(w.pump([&] { return !w.window->is_open(); }));
    // The dead connection's descriptor goes at the next tick; the timer stays until the close.
    EXPECT_TRUE(w.pump([&] { return w.loop.fds.empty(); }));
    EXPECT_EQ(w.loop.timers.size(), 1u);
    // The stop is reported through the loop's log_error.
    ASSERT_FALSE(w.loop.errors.empty());
    EXPECT_EQ(w.loop.errors.back(), "the X server closed the connection; the editor stops");
    // The timer callback still runs after the stop and returns true.
    EXPECT_TRUE(w.window->on_timer(w.timer()));
    // set_zoom on a stopped window must not fault or register anything.
    w.window->set_zoom(2.0f);
    w.window->close();
    EXPECT_TRUE(w.loop.timers.empty());
    // One registration at open and one unregistration at close, nothing between.
    EXPECT_EQ(w.loop.timer_changes.size(), 2u);
}

TEST(X11Window, ParentGoingAwayStopsTheEditor) {
    OpenWindow w;
    ASSERT_TRUE(w.window) << w.error;
    // Destroying the parent destroys the child with it.
    xcb_destroy_window(w.host.c, w.parent);
    w.host.sync();
    ASSERT_TRUE(w.pump([&] { return !w.window->is_open(); }));
    EXPECT_EQ(w.loop.errors.back(), "the editor window was destroyed with its parent window");
    EXPECT_EQ(w.loop.timers.size(), 1u) << "until the host closes the editor";
    w.window->close();
    EXPECT_TRUE(w.loop.timers.empty());
}

TEST(X11Window, PointerAndKeysArriveAsEditorInput) {
    // Zoom 2 halves positions: the offset (100, 60) into the child arrives as (50, 30).
    OpenWindow w(2.0f);
    ASSERT_TRUE(w.window) << w.error;
    const auto g = w.host.geometry(w.child());
    w.host.move_to(static_cast<int16_t>(g.x + 100), static_cast<int16_t>(g.y + 60));
    w.host.fake(XCB_BUTTON_PRESS, 1);
    w.host.fake(XCB_BUTTON_RELEASE, 1);
    w.host.fake(XCB_BUTTON_PRESS, 4);  // a wheel notch up
    // Keys go to the focused window.
    w.host.focus(w.child());
    w.host.key('a');
    w.host.key('a', true);
    w.host.key(0xff0d);            // Return
    w.host.key(0xff52);            // Up
    w.host.key_with(0xffe3, 'x');  // control keeps the letter
    using core::InputEvent;
    // Counts the inputs for which pred holds.
    const auto count = [&](auto pred) {
        size_t n = 0;
        for (const auto& e : w.log.inputs) n += pred(e) ? 1 : 0;
        return n;
    };
    // Key presses only, in order; releases are skipped.
    const auto keys = [&] {
        std::vector<InputEvent::KeyInput> out;
        for (const auto& e : w.log.inputs) {
            if (auto* k = std::get_if<InputEvent::KeyInput>(&e.data); k && k->pressed)
                out.push_back(*k);
        }
        return out;
    };
    // The five pressed keys are a, A, Return, Up and x; the Control press itself is dropped.
    ASSERT_TRUE(w.pump([&] { return keys().size() >= 5; }));
    const InputEvent::Press* press = nullptr;
    const InputEvent::Wheel* wheel = nullptr;
    for (const auto& e : w.log.inputs) {
        // The first Press and the first Wheel; button 4 must come as a Wheel, so the first Press
        // is button 1's.
        if (!press) press = std::get_if<InputEvent::Press>(&e.data);
        if (!wheel) wheel = std::get_if<InputEvent::Wheel>(&e.data);
    }
    ASSERT_TRUE(press);
    EXPECT_EQ(press->pos, (core::Point{50, 30}));
    EXPECT_EQ(press->button.kind, core::PointerButton::Left);
    ASSERT_TRUE(wheel);
    // Button 4, one notch up, gives (0, 1).
    EXPECT_EQ(wheel->delta, (core::Point{0, 1}));
    // Only button 1 was released; button 4 had no release sent.
    EXPECT_EQ(count([](const InputEvent& e) {
                  return std::holds_alternative<InputEvent::Release>(e.data);
              }),
              1u);
    const auto k = keys();
    EXPECT_EQ(k[0].key, core::Key::character(U'a'));
    EXPECT_EQ(k[1].key, core::Key::character(U'A'));
    EXPECT_TRUE(k[1].mods.shift);
    EXPECT_EQ(k[2].key, core::Key::named(core::NamedKey::Enter));
    EXPECT_EQ(k[3].key, core::Key::named(core::NamedKey::ArrowUp));
    // The control key itself is a modifier key: dropped.
    EXPECT_EQ(k[4].key, core::Key::character(U'x'));
    EXPECT_TRUE(k[4].mods.control);
    // Control also sets command.
    EXPECT_TRUE(k[4].mods.command);
}

// The test server's keyboard layouts, set with setxkbmap (the X server's x11-xkb-utils) and
// put back to US when the test ends.
struct Layouts {
    // set is true only when setxkbmap exits with status 0.
    explicit Layouts(const char* layouts) {
        set = std::system((std::string("setxkbmap -layout ") + layouts).c_str()) == 0;
    }
    // Runs even when an assertion ends the test early.
    ~Layouts() { (void)std::system("setxkbmap -layout us"); }
    bool set = false;
};

TEST(X11Window, ShortcutsReadTheLatinLetterOfAKeyInANonLatinLayout) {
    // Russian first, US second: the key US calls z types я, and with Control it is Ctrl+Z.
    Layouts layouts("ru,us");
    ASSERT_TRUE(layouts.set) << "setxkbmap could not set the layouts";
    OpenWindow w;
    ASSERT_TRUE(w.window) << w.error;
    w.host.focus(w.child());
    // The Control keycode, for holding it round the shifted press below.
    const xcb_keycode_t control = w.host.keycode(0xffe3);
    // Plain z in the Russian group types я.
    w.host.key('z');
    // Control+z: undo, read from the US group's letter.
    w.host.key_with(0xffe3, 'z');
    // Control+Shift+z: redo.
    w.host.fake(XCB_KEY_PRESS, control);
    w.host.key('z', true);
    w.host.fake(XCB_KEY_RELEASE, control);
    // Waits for both shortcuts to reach the history.
    ASSERT_TRUE(w.pump([&] { return w.log.history.size() >= 2; }));
    std::vector<core::Key> typed;
    for (const auto& e : w.log.inputs)
        if (auto* k = std::get_if<core::InputEvent::KeyInput>(&e.data); k && k->pressed)
            typed.push_back(k->key);
    // Only the plain press is typed text; the two shortcuts produce no key input.
    EXPECT_EQ(typed, std::vector<core::Key>{core::Key::character(U'\u044f')});
    EXPECT_EQ(w.log.history, (std::vector<HistoryStep>{HistoryStep::Undo, HistoryStep::Redo}));
}

TEST(X11Window, KeysPassedThroughReachTheHostsWindow) {
    TestClient host;
    RecordingLoop loop;
    ViewLog log;
    FakeBuilder builder(&log, BASE_W, BASE_H);
    const xcb_window_t parent =
        host.make_window(0, 0, 900, 500, 0, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
    std::string error;
    WindowOptions o{"PolyMobbet", BASE_W, BASE_H, 1.0f, true};
    auto window = NativeWindow::open(parent, o, builder, loop, error);
    ASSERT_TRUE(window) << error;
    // With pass-through on, the prompt service is offered.
    EXPECT_TRUE(builder.services.prompt);
    // The editor's window has the focus, so keys reach the editor first.
    host.focus(window->x11_window().value());
    // Ctrl+Z is the editor's undo, never the host's; the Control key itself and q are the host's.
    host.key_with(0xffe3, 'z');
    host.key('q');
    // Keycodes to look for among what the host received.
    const xcb_keycode_t z = host.keycode('z'), q = host.keycode('q');
    std::vector<xcb_keycode_t> host_saw;
    // Drains the host's events each round until q's keycode arrives.
    testing::pump_until(*window, loop, [&] {
        while (auto* e = xcb_poll_for_event(host.c)) {
            // The 0x7f mask strips the sent-event bit, so keys sent on by another client count
            // too.
            if ((e->response_type & 0x7f) == XCB_KEY_PRESS ||
                (e->response_type & 0x7f) == XCB_KEY_RELEASE)
                host_saw.push_back(reinterpret_cast<xcb_key_press_event_t*>(e)->detail);
            std::free(e);
        }
        return std::find(host_saw.begin(), host_saw.end(), q) != host_saw.end();
    });
    EXPECT_NE(std::find(host_saw.begin(), host_saw.end(), q), host_saw.end());
    // The Control key itself passed through.
    EXPECT_NE(std::find(host_saw.begin(), host_saw.end(), host.keycode(0xffe3)), host_saw.end());
    EXPECT_EQ(std::find(host_saw.begin(), host_saw.end(), z), host_saw.end());
    // Nothing reached the editor as key input; Ctrl+Z became a history step only.
    EXPECT_TRUE(log.inputs.empty());
    EXPECT_EQ(log.history, std::vector<HistoryStep>{HistoryStep::Undo});
}

TEST(X11Window, ShowAndHide) {
    OpenWindow w;
    ASSERT_TRUE(w.window) << w.error;
    const auto mapped = [&] {
        auto* a = xcb_get_window_attributes_reply(
            w.host.c, xcb_get_window_attributes(w.host.c, w.child()), nullptr);
        // Any state but unmapped counts as mapped, unviewable included.
        const bool m = a && a->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(a);
        return m;
    };
    EXPECT_TRUE(mapped());
    // hide and show take effect on the server as the loop is pumped.
    w.window->hide();
    EXPECT_TRUE(w.pump([&] { return !mapped(); }));
    w.window->show();
    EXPECT_TRUE(w.pump([&] { return mapped(); }));
}

// Every shape, from the desktop's theme and, with libxcb-cursor turned off, from the core cursor
// font (each shape's glyph is one the font has).
TEST(X11Window, CursorShapesAreAvailable) {
    // Two passes: themed cursors, then the core cursor font.
    for (const bool themed : {true, false}) {
        SCOPED_TRACE(themed ? "themed" : "core cursor font");
        // The variable is set to 1 only for the core-font pass.
        const tessiline::testing::ScopedEnv seam("POLYMOBBET_NO_XCB_CURSOR",
                                                 themed ? nullptr : "1");
        OpenWindow w;
        ASSERT_TRUE(w.window) << w.error;
        // The connection reports which source it used.
        EXPECT_EQ(WindowProbe::shell(*w.window)->connection()->themed_cursors(), themed);
        // Eight shapes, kinds 0 to 7.
        for (uint8_t kind = 0; kind < 8; ++kind) {
            SCOPED_TRACE(int{kind});
            // set_cursor gives false for every shape from either source.
            EXPECT_FALSE(WindowProbe::shell(*w.window)->set_cursor(cursor_shape(kind)));
        }
        // Falling back to the core font logs one info message; the themed pass logs none.
        EXPECT_EQ(w.loop.infos.size(), themed ? 0u : 1u);
    }
}

TEST(X11Window, SystemScaleFromXftDpiOrTheOverride) {
    struct Case {
        const char* resources;
        const char* override_text;
        double scale;
    };
    // The scale is Xft.dpi / 96: 192 gives 2.0 and 144 gives 1.5; a missing line, a word, 0 or 1e9
    // give 1.0; a numeric override wins, while "abc" and "nan" are ignored and Xft.dpi decides.
    const Case cases[] = {
        {"Xft.dpi:\t192\n", nullptr, 2.0},
        {"Xcursor.size: 24\nXft.dpi: 144\n", nullptr, 1.5},
        {"Xft.dpi:\t96", nullptr, 1.0},
        {"", nullptr, 1.0},
        {"Xft.dpi: lots\n", nullptr, 1.0},
        {"Xft.dpi: 0\n", nullptr, 1.0},
        {"Xft.dpi: 1e9\n", nullptr, 1.0},
        {"Xft.dpi: 192\n", "1.25", 1.25},
        {"Xft.dpi: 192\n", "abc", 2.0},
        {"Xft.dpi: 192\n", "nan", 2.0},
        {"", "", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        EXPECT_DOUBLE_EQ(XConnection::scale_from(c.resources, c.override_text), c.scale);
    }
    // The server's resources are read, and the child window is sized by them.
    TestClient host;
    const std::string resources = "Xft.dpi:\t192\n";
    // Xft.dpi 192 in the root's RESOURCE_MANAGER, where the editor's connection reads the
    // resources.
    xcb_change_property(host.c, XCB_PROP_MODE_REPLACE, host.root(), XCB_ATOM_RESOURCE_MANAGER,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(resources.size()),
                        resources.data());
    host.sync();
    // The server's resources go back as they were, for the tests that share this server.
    struct Restore {
        TestClient& host;
        // Runs on every way out of the test, failed assertions included.
        ~Restore() {
            xcb_delete_property(host.c, host.root(), XCB_ATOM_RESOURCE_MANAGER);
            host.sync();
        }
    } restore{host};
    // Only Xft.dpi decides the first window's scale.
    unsetenv("POLYMOBBET_SCALE");
    OpenWindow w(1.0f);
    ASSERT_TRUE(w.window) << w.error;
    EXPECT_DOUBLE_EQ(WindowProbe::shell(*w.window)->scale(), 2.0);
    // 842 × zoom 1 × scale 2 = 1684.
    EXPECT_EQ(w.host.geometry(w.child()).w, 1684u);
    // The override beats Xft.dpi: 842 × 1.5 = 1263.
    setenv("POLYMOBBET_SCALE", "1.5", 1);
    OpenWindow o(1.0f);
    // Unset at once so no later window sees it.
    unsetenv("POLYMOBBET_SCALE");
    ASSERT_TRUE(o.window) << o.error;
    EXPECT_EQ(o.host.geometry(o.child()).w, 1263u);
}

TEST(X11Window, FilesDroppedThroughXdnd) {
    struct Case {
        const char* name;
        const char* type;
        std::string data;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"two files",
         "text/uri-list",
         "file:///tmp/My%20Pad.preset\r\n# a comment\r\nfile://localhost/tmp/b.presetbank\r\n",
         {"/tmp/My Pad.preset", "/tmp/b.presetbank"}},
        {"no file URI", "text/uri-list", "http://example.org/x.preset\r\n", {}},
        {"not a file list", "text/plain", "hello", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zoom 2, so the drop point (40, 20) into the child comes as (20, 10).
        OpenWindow w(2.0f);
        ASSERT_TRUE(w.window) << w.error;
        DragSource source(w.host);
        const auto g = w.host.geometry(w.child());
        // XDND packs root x into the high 16 bits and y into the low 16.
        const uint32_t root_pos = (uint32_t(g.x + 40) << 16) | uint32_t(g.y + 20);
        // The source owns XdndSelection, so the editor's request for the drop's data reaches
        // serve.
        xcb_set_selection_owner(w.host.c, source.window, w.host.x->atom("XdndSelection"),
                                XCB_CURRENT_TIME);
        // XdndEnter: data32[1] holds version 5 in its top byte, with bit 0 clear meaning the types
        // are the ones listed; data32[2] is the only one.
        source.send(w.child(), "XdndEnter",
                    {source.window, 5u << 24, w.host.x->atom(c.type), 0, 0});
        // XdndPosition: data32[2] is the packed root position and data32[4] the action asked for.
        source.send(
            w.child(), "XdndPosition",
            {source.window, 0, root_pos, XCB_CURRENT_TIME, w.host.x->atom("XdndActionCopy")});
        std::vector<xcb_client_message_event_t> seen;
        ASSERT_TRUE(w.pump([&] {
            // Answers conversions with the case's data and collects the client messages sent to
            // the source.
            auto s = source.serve(c.data);
            seen.insert(seen.end(), s.begin(), s.end());
            return !seen.empty();
        }));
        EXPECT_EQ(seen[0].type, w.host.x->atom("XdndStatus"));
        // Bit 0 of data32[1] set: the editor accepts at this position in every case, with a copy.
        EXPECT_EQ(seen[0].data.data32[1] & 1, 1u);
        EXPECT_EQ(seen[0].data.data32[4], w.host.x->atom("XdndActionCopy"));
        // The drop; the editor fetches the data and answers with XdndFinished.
        source.send(w.child(), "XdndDrop", {source.window, 0, XCB_CURRENT_TIME, 0, 0});
        seen.clear();
        ASSERT_TRUE(w.pump([&] {
            auto s = source.serve(c.data);
            seen.insert(seen.end(), s.begin(), s.end());
            return !seen.empty();
        }));
        EXPECT_EQ(seen[0].type, w.host.x->atom("XdndFinished"));
        // Bit 0 of data32[1] in XdndFinished tells whether the drop was taken: only when files
        // came out of it.
        EXPECT_EQ(seen[0].data.data32[1] & 1, c.files.empty() ? 0u : 1u);
        const core::InputEvent::DropFiles* drop = nullptr;
        for (const auto& e : w.log.inputs) {
            // The last DropFiles seen.
            if (auto* d = std::get_if<core::InputEvent::DropFiles>(&e.data)) drop = d;
        }
        if (c.files.empty()) {
            EXPECT_FALSE(drop);
        } else {
            ASSERT_TRUE(drop);
            EXPECT_EQ(drop->paths, c.files);
            EXPECT_EQ(drop->pos, (core::Point{20, 10}));
        }
    }
}

}  // namespace
}  // namespace tessiline::host_native
