// The editor itself in a real window: its view drawn by the window, a drag reaching the model
// and the host link, the services given and taken back, a library dropped on it, a knob dragged
// past the window's edge and under another program's window, and a press whose release a hidden
// window never got.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessiline-base/tests/scratch_dir.hpp"
#include "tessiline-host-native/src/editor_window.hpp"
#include "tessiline-host-native/src/present.hpp"
#include "tessiline-host-native/src/x11_shell.hpp"
#include "tessiline-host-native/tests/test_files.hpp"
#include "tessiline-host-native/tests/x11/x11_support.hpp"
#include "tessiline/tests/overlay_points.hpp"
#include "tessiline/tests/store_fixture.hpp"
#include "tessiline/tests/view_fixture.hpp"

namespace tessiline::host_native {
namespace {

namespace fixture = ::tessiline::testing;
using testing::RecordingLoop;
using testing::TestClient;

// The small faceplate of the editor's tests, its state and a host window to open it in.
struct Editor {
    TestClient host;
    xcb_window_t parent = host.make_window(0, 0, 700, 500);
    core::Layout layout = fixture::small_layout();
    fixture::StateRig rig{layout, fixture::small_bindings()};
    EditorCell cell{std::move(rig.state)};
    EditorViewBuilder builder{cell, core::FaceplateSource::create(&fixture::BACKGROUND)};
    RecordingLoop loop;
    std::string error;
};

TEST(X11EditorWindow, OpensDrawsAndTakesADrag) {
    Editor e;
    TestClient& host = e.host;
    fixture::StateRig& rig = e.rig;
    EditorCell& cell = e.cell;
    RecordingLoop& loop = e.loop;
    std::string& error = e.error;
    const WindowOptions options{"PolyMobbet", 300, 200, 2.0f, true};
    auto window = NativeWindow::open(e.parent, options, e.builder, loop, error);
    ASSERT_TRUE(window) << error;
    const xcb_window_t child = *window->x11_window();
    const auto g = host.geometry(child);
    EXPECT_EQ(g.w, 600u);
    EXPECT_EQ(g.h, 400u);
    {
        auto state = cell.try_read();
        ASSERT_TRUE(state);
        EXPECT_TRUE((*state)->clipboard());
        EXPECT_TRUE((*state)->prompt());
    }
    // The faceplate's plain background where no control lies.
    const auto background = read_window_pixels(*host.x, child, 560, 200, 1, 1);
    ASSERT_TRUE(background);
    EXPECT_EQ((*background)[0], 0x00202024u);

    // A drag up the knob by 20 points: one gesture, a tenth of the range.
    const core::Point centre = fixture::centre_of(e.layout, fixture::C_CUT);
    const int16_t x = static_cast<int16_t>(static_cast<float>(g.x) + centre.x * 2);
    const int16_t y = static_cast<int16_t>(static_cast<float>(g.y) + centre.y * 2);
    const auto pump = [&](int ms) {
        testing::pump_until(
            *window, loop, [] { return false; }, ms);
    };
    host.move_to(x, y);
    pump(30);
    host.fake(XCB_BUTTON_PRESS, 1);
    pump(30);
    for (int step = 1; step <= 4; ++step) {
        host.move_to(x, static_cast<int16_t>(y - 10 * step));
        pump(30);
    }
    host.fake(XCB_BUTTON_RELEASE, 1);
    // What the drag sent the link, page selections aside, collected until its gesture ends.
    std::vector<bridge::BridgeEvent> sent;
    EXPECT_TRUE(testing::pump_until(*window, loop, [&] {
        for (const auto& ev : rig.sent()) {
            if (ev.kind != bridge::BridgeEventKind::PageSelect) sent.push_back(ev);
        }
        return !sent.empty() && sent.back() == fixture::end_event(fixture::CUT);
    }));
    {
        auto state = cell.try_read();
        EXPECT_NEAR((*state)->model().value(fixture::CUT), 0.6f, 1e-5f);
    }
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front(), fixture::begin_event(fixture::CUT));
    EXPECT_EQ(sent.back(), fixture::end_event(fixture::CUT));

    // Closing takes the window's services back from the editor state.
    window->close();
    auto state = cell.try_read();
    EXPECT_FALSE((*state)->clipboard());
    EXPECT_FALSE((*state)->prompt());
    EXPECT_TRUE(loop.timers.empty());
    // Opening, drawing, the drag and the close: one timer, registered once, unregistered once.
    ASSERT_EQ(loop.timer_changes.size(), 2u);
    EXPECT_EQ(loop.timer_changes[0].first, loop.timer_changes[1].first);
    EXPECT_TRUE(loop.faults.empty()) << loop.faults.front();
}

// A library of some megabytes dropped from another program, the whole way in: XDND, the
// window, the editor's drop handler and the one preset file reader, under its one limit.
TEST(X11EditorWindow, ALibraryOfSomeMegabytesDroppedOnTheEditorImports) {
    Editor e;
    (*e.cell.try_write())->set_presets(std::make_unique<MemoryPresetStore>(), {});
    auto window =
        NativeWindow::open(e.parent, {"PolyMobbet", 300, 200}, e.builder, e.loop, e.error);
    ASSERT_TRUE(window) << e.error;
    const xcb_window_t child = *window->x11_window();
    const fixture::ScratchDir dir("drop");
    const std::string file = dir.file("Big library.presetbank");
    fixture::put(file, fixture::sized_library(size_t{5} << 20));

    testing::DragSource source(e.host);
    const auto g = e.host.geometry(child);
    xcb_set_selection_owner(e.host.c, source.window, e.host.x->atom("XdndSelection"),
                            XCB_CURRENT_TIME);
    const std::string uri_list = "file://" + dir.file("Big%20library.presetbank") + "\r\n";
    std::vector<xcb_client_message_event_t> seen;
    const auto answered = [&] {
        auto s = source.serve(uri_list);
        seen.insert(seen.end(), s.begin(), s.end());
        return !seen.empty();
    };
    source.send(child, "XdndEnter",
                {source.window, 5u << 24, e.host.x->atom("text/uri-list"), 0, 0});
    source.send(child, "XdndPosition",
                {source.window, 0, (uint32_t(g.x + 40) << 16) | uint32_t(g.y + 20),
                 XCB_CURRENT_TIME, e.host.x->atom("XdndActionCopy")});
    ASSERT_TRUE(testing::pump_until(*window, e.loop, answered));
    seen.clear();
    source.send(child, "XdndDrop", {source.window, 0, XCB_CURRENT_TIME, 0, 0});
    ASSERT_TRUE(testing::pump_until(*window, e.loop, answered));
    EXPECT_EQ(seen[0].type, e.host.x->atom("XdndFinished"));
    EXPECT_EQ(seen[0].data.data32[1] & 1, 1u);  // accepted

    // What the import left in the store; its status is a toast whose time may run out while a
    // loaded machine pumps.
    auto state = e.cell.try_read();
    ASSERT_TRUE(state);
    auto store = (*state)->presets().store()->try_read();
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->list(), (std::vector<PresetFolder>{{std::nullopt, {"Big"}},
                                                           {std::string("Bass"), {"Small"}}}));
}

// The editor open at zoom 2, and the user's pointer moved in its logical points.
struct OpenEditor {
    static constexpr float ZOOM = 2.0f;
    Editor e;
    std::unique_ptr<NativeWindow> window;
    TestClient::Geometry g{};

    OpenEditor() {
        window = NativeWindow::open(e.parent, {"PolyMobbet", 300, 200, ZOOM, true}, e.builder,
                                    e.loop, e.error);
        if (window) g = e.host.geometry(*window->x11_window());
    }
    bool pump(const std::function<bool()>& done) {
        return testing::pump_until(*window, e.loop, done);
    }
    // The pointer moved to p (to its nearest device pixel, relative to the editor's window,
    // which may lie beyond the window); true once the editor has seen the move there.
    bool move(core::Point p) {
        const float px = std::round(p.x * ZOOM), py = std::round(p.y * ZOOM);
        e.host.move_to(static_cast<int16_t>(static_cast<float>(g.x) + px),
                       static_cast<int16_t>(static_cast<float>(g.y) + py));
        const core::Point seen{px / ZOOM, py / ZOOM};
        return pump([&] {
            auto state = e.cell.try_read();
            return state && (*state)->pointer() == seen;
        });
    }
    float value(uint32_t param) {
        auto state = e.cell.try_read();
        return state ? (*state)->model().value(param) : NAN;
    }
    bool gesture_open(uint32_t param) {
        auto state = e.cell.try_read();
        return state && (*state)->model().gesture_open(param);
    }
    bool viewable() {
        auto* a = xcb_get_window_attributes_reply(
            e.host.c, xcb_get_window_attributes(e.host.c, *window->x11_window()), nullptr);
        const bool v = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return v;
    }
};

// A knob dragged past the window's edge, the button held: the window still gets the moves, so
// the value keeps following the pointer outside, and the release there ends the drag.
TEST(X11EditorWindow, AKnobDraggedPastTheWindowsEdgeKeepsFollowing) {
    OpenEditor w;
    ASSERT_TRUE(w.window) << w.e.error;
    // The knob's whole range is 200 points of travel, from 0.5 at its centre (25, 25); the
    // window is 300 points wide and its host's window 350.
    ASSERT_TRUE(w.move(fixture::centre_of(w.e.layout, fixture::C_CUT)));
    w.e.host.fake(XCB_BUTTON_PRESS, 1);
    struct Step {
        core::Point p;
        float value;
    };
    const Step steps[] = {
        {{25, 35}, 0.45f}, {{325, 35}, 0.45f}, {{325, 75}, 0.25f}, {{325, 55}, 0.35f}};
    for (const Step& step : steps) {
        ASSERT_TRUE(w.move(step.p)) << step.p.x << ", " << step.p.y;
        EXPECT_NEAR(w.value(fixture::CUT), step.value, 1e-5f) << step.p.x << ", " << step.p.y;
    }
    w.e.host.fake(XCB_BUTTON_RELEASE, 1);
    std::vector<bridge::BridgeEvent> sent;
    EXPECT_TRUE(w.pump([&] {
        for (const auto& ev : w.e.rig.sent())
            if (ev.kind != bridge::BridgeEventKind::PageSelect) sent.push_back(ev);
        return !sent.empty() && sent.back() == fixture::end_event(fixture::CUT);
    }));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), fixture::begin_event(fixture::CUT));
    // Ended: a move without the button changes nothing.
    ASSERT_TRUE(w.move({25, 45}));
    EXPECT_NEAR(w.value(fixture::CUT), 0.35f, 1e-5f);
}

// Another program's window (a menu, a tooltip, a notification) maps under the pointer while a
// knob is dragged, and goes again: the button still held, its moves and its release still come
// to the editor, so the value keeps following the pointer under the window and after it, in one
// gesture that the release ends.
TEST(X11EditorWindow, AKnobDraggedUnderAWindowMappedOverItKeepsFollowing) {
    OpenEditor w;
    ASSERT_TRUE(w.window) << w.e.error;
    ASSERT_TRUE(w.move(fixture::centre_of(w.e.layout, fixture::C_CUT)));
    w.e.host.fake(XCB_BUTTON_PRESS, 1);
    ASSERT_TRUE(w.move({25, 35}));
    EXPECT_NEAR(w.value(fixture::CUT), 0.45f, 1e-5f);
    ASSERT_TRUE(w.gesture_open(fixture::CUT));

    // 200 x 60 pixels round the pointer, from a client of its own; the editor has seen it once
    // the pointer left the editor (or, where the window ends the drag, once its gesture closed).
    testing::TestClient other;
    const auto root_x = static_cast<int16_t>(w.g.x + 50), root_y = static_cast<int16_t>(w.g.y + 70);
    const xcb_window_t popup = other.make_popup(static_cast<int16_t>(root_x - 100),
                                                static_cast<int16_t>(root_y - 30), 200, 60);
    ASSERT_TRUE(w.pump([&] {
        auto state = w.e.cell.try_read();
        return state && (!(*state)->pointer() || !(*state)->model().gesture_open(fixture::CUT));
    }));
    ASSERT_TRUE(w.move({25, 55}));
    EXPECT_NEAR(w.value(fixture::CUT), 0.35f, 1e-5f);
    xcb_unmap_window(other.c, popup);
    xcb_flush(other.c);
    other.sync();
    ASSERT_TRUE(w.move({25, 75}));
    EXPECT_NEAR(w.value(fixture::CUT), 0.25f, 1e-5f);
    EXPECT_TRUE(w.gesture_open(fixture::CUT));

    w.e.host.fake(XCB_BUTTON_RELEASE, 1);
    std::vector<bridge::BridgeEvent> sent;
    EXPECT_TRUE(w.pump([&] {
        for (const auto& ev : w.e.rig.sent())
            if (ev.kind != bridge::BridgeEventKind::PageSelect) sent.push_back(ev);
        return !w.gesture_open(fixture::CUT);
    }));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), fixture::begin_event(fixture::CUT));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), fixture::end_event(fixture::CUT)), 1);
    EXPECT_EQ(sent.back(), fixture::end_event(fixture::CUT));
    // Ended by the release: a move without the button changes nothing.
    ASSERT_TRUE(w.move({25, 45}));
    EXPECT_NEAR(w.value(fixture::CUT), 0.25f, 1e-5f);
}

// Another program's window takes the keyboard focus while a knob is dragged (a dialog that
// pops up elsewhere, a window activated by a shortcut): the button still held, the moves and the
// release still come to the editor, so the value keeps following in the one gesture.
TEST(X11EditorWindow, AKnobDraggedWhileAnotherWindowTakesTheFocusKeepsFollowing) {
    OpenEditor w;
    ASSERT_TRUE(w.window) << w.e.error;
    w.e.host.focus(*w.window->x11_window());
    ASSERT_TRUE(w.move(fixture::centre_of(w.e.layout, fixture::C_CUT)));
    w.e.host.fake(XCB_BUTTON_PRESS, 1);
    ASSERT_TRUE(w.move({25, 35}));
    ASSERT_TRUE(w.gesture_open(fixture::CUT));

    // A top-level window of another client's, away from the editor, takes the focus; the moves
    // after it reach the editor after its focus-out.
    testing::TestClient other;
    const xcb_window_t elsewhere = other.make_window(1600, 1200, 100, 100);
    other.focus(elsewhere);
    ASSERT_TRUE(w.move({25, 55}));
    EXPECT_NEAR(w.value(fixture::CUT), 0.35f, 1e-5f);
    EXPECT_TRUE(w.gesture_open(fixture::CUT));

    w.e.host.fake(XCB_BUTTON_RELEASE, 1);
    EXPECT_TRUE(w.pump([&] { return !w.gesture_open(fixture::CUT); }));
    ASSERT_TRUE(w.move({25, 45}));
    EXPECT_NEAR(w.value(fixture::CUT), 0.35f, 1e-5f);
}

// A press on a preset in the browser whose release the editor never gets: the window is hidden
// while the button is held. Whether the button comes up meanwhile or is still down when the
// window shows again, the press has ended there: the moves after it drag nothing, and the
// release or click on a folder moves nothing into it. Over the bare root the server says the
// pointer went to an ancestor; over another program's window it says what it says of a window
// mapped over the editor's, so the editor asks whether its window still shows.
TEST(X11EditorWindow, APressWhoseReleaseTheHiddenWindowMissedMovesNothing) {
    struct Case {
        const char* what;
        bool hosts_window;  // the host hides its own window, the editor's parent
        bool held;          // the button still down when the window shows again
        bool over_another;  // another program's window lies under the host's
    };
    const Case cases[] = {
        {"the editor's window hidden, the button up meanwhile", false, false, false},
        {"the editor's window hidden, the button down throughout", false, true, false},
        {"the host's window hidden, the button up meanwhile", true, false, false},
        {"the host's window hidden, the button down throughout", true, true, false},
        {"the host's window hidden over another, the button up meanwhile", true, false, true},
        {"the host's window hidden over another, the button down throughout", true, true, true},
    };
    for (const Case& c : cases) {
        OpenEditor w;
        ASSERT_TRUE(w.window) << w.e.error;
        testing::TestClient other;
        if (c.over_another) other.lower(other.make_window(0, 0, 900, 700));
        {
            auto store = std::make_unique<MemoryPresetStore>();
            ASSERT_TRUE(store->save({std::nullopt, "A"}, "name = A\n"));
            ASSERT_TRUE(store->save({std::nullopt, "B"}, "name = B\n"));
            ASSERT_TRUE(store->create_folder("Dest"));
            (*w.e.cell.try_write())->set_presets(std::move(store), {});
        }
        // "root: A B; Dest:", as the store lists them.
        const auto listed = [&] {
            auto state = w.e.cell.try_read();
            auto store = (*state)->presets().store()->try_read();
            std::string text;
            for (const PresetFolder& folder : (*store)->list()) {
                text += (text.empty() ? "" : "; ") + folder.folder.value_or("root") + ":";
                for (const std::string& name : folder.names) text += " " + name;
            }
            return text;
        };
        // The browser, from the preset bar's name: its rows USER 0, the root 1, Dest 2; the
        // root's presets A and B.
        ASSERT_TRUE(w.move(fixture::centre_of(w.e.layout, fixture::C_PROGRAM)));
        w.e.host.fake(XCB_BUTTON_PRESS, 1);
        w.e.host.fake(XCB_BUTTON_RELEASE, 1);
        const fixture::BrowserPoints browser(w.e.layout);
        const core::Point a = browser.preset_row(0), dest = browser.folder_row(2);
        ASSERT_TRUE(w.move(a)) << c.what;
        w.e.host.fake(XCB_BUTTON_PRESS, 1);
        ASSERT_TRUE(w.move({a.x, a.y + 20})) << c.what;  // A is dragged

        const xcb_window_t hidden = c.hosts_window ? w.e.parent : *w.window->x11_window();
        if (c.hosts_window) {
            xcb_unmap_window(w.e.host.c, hidden);
            xcb_flush(w.e.host.c);
        } else {
            w.window->hide();
        }
        // Hidden, and the editor has seen the pointer leave.
        ASSERT_TRUE(w.pump([&] {
            auto state = w.e.cell.try_read();
            return !w.viewable() && state && !(*state)->pointer();
        })) << c.what;
        if (!c.held) w.e.host.fake(XCB_BUTTON_RELEASE, 1);
        if (c.hosts_window) {
            xcb_map_window(w.e.host.c, hidden);
            xcb_flush(w.e.host.c);
        } else {
            w.window->show();
        }
        ASSERT_TRUE(w.pump([&] { return w.viewable(); })) << c.what;

        ASSERT_TRUE(w.move({dest.x - 10, dest.y})) << c.what;
        ASSERT_TRUE(w.move(dest)) << c.what;
        if (!c.held) w.e.host.fake(XCB_BUTTON_PRESS, 1);
        w.e.host.fake(XCB_BUTTON_RELEASE, 1);
        // A move after the release: the editor has had the release once it sees the move.
        ASSERT_TRUE(w.move({dest.x + 10, dest.y})) << c.what;
        EXPECT_EQ(listed(), "root: A B; Dest:") << c.what;
    }
}

TEST(X11EditorWindow, ABusyEditorStateRefusesTheOpen) {
    Editor e;
    auto held = e.cell.try_read();
    EXPECT_FALSE(
        NativeWindow::open(e.parent, {"PolyMobbet", 300, 200}, e.builder, e.loop, e.error));
    EXPECT_EQ(e.error, "the editor state was busy while the window opened");
    EXPECT_TRUE(e.loop.timers.empty());
    EXPECT_TRUE(e.loop.fds.empty());
}

}  // namespace
}  // namespace tessiline::host_native
