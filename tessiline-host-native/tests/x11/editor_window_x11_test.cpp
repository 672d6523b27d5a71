// The editor itself in a real window: its view drawn by the window, a drag reaching the model
// and the host link, the services given and taken back, a library dropped on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tessiline-host-native/src/editor_window.hpp"
#include "tessiline-host-native/src/present.hpp"
#include "tessiline-host-native/src/x11_shell.hpp"
#include "tessiline-host-native/tests/test_files.hpp"
#include "tessiline-host-native/tests/x11/x11_support.hpp"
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
    const WindowOptions options{"PolyMobbet", 300, 200, 2.0f, false, true};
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
    char dir[] = "/tmp/pm-drop-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/Big library.presetbank";
    fixture::put(file, fixture::sized_library(size_t{5} << 20));

    testing::DragSource source(e.host);
    const auto g = e.host.geometry(child);
    xcb_set_selection_owner(e.host.c, source.window, e.host.x->atom("XdndSelection"),
                            XCB_CURRENT_TIME);
    const std::string uri_list = "file://" + std::string(dir) + "/Big%20library.presetbank\r\n";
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
    auto store = (*state)->preset_store()->try_read();
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->list(), (std::vector<PresetFolder>{{std::nullopt, {"Big"}},
                                                           {std::string("Bass"), {"Small"}}}));
    std::filesystem::remove_all(dir);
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
