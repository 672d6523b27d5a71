// The product's editor opened through its "clap.gui" extension in a window of the fake host,
// as a Linux host does it, on an X server of the test's own (Xvfb).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/tests/user_folder.hpp"
#include "tessiline-base/tests/mapped_library.hpp"
#include "tessiline-base/tests/scoped_env.hpp"
#include "tessiline-base/tests/scratch_dir.hpp"
#include "tessiline-host-native/src/host_window.hpp"
#include "tessiline-host-native/tests/x11/x11_support.hpp"
#include "tools/host/tests/x11/host_loop.hpp"
#include "tools/host/tests/x11/window_pictures.hpp"
#include "tools/host_support/src/clap_module.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"
#include "tools/host_support/src/renderer.hpp"

namespace polymobbet::host {
namespace {

using tessiline::host_native::HostWindow;
using tessiline::text::Pixmap;

const std::string MODULE = POLYMOBBET_MODULE_PATH;

// Registrations and unregistrations (in that order) the plug-in asked for, by timer.
using TimerCounts = std::map<clap_id, std::pair<int, int>>;
TimerCounts timer_counts(const FakeHost& host) {
    TimerCounts counts;
    for (const TimerChange& c : host.timer_changes()) {
        auto& [registered, unregistered] = counts[c.id];
        ++(c.registered ? registered : unregistered);
    }
    return counts;
}

// The product in the fake host, with a top-level window of the host's own to open its editor in.
struct Session {
    std::shared_ptr<ClapModule> module;
    HostedPlugin plugin;
    const clap_plugin_gui* gui = nullptr;
    std::unique_ptr<HostWindow> parent;

    explicit Session(uint32_t extensions = HOST_EXT_ALL, const std::string& path = MODULE)
        : module(ClapModule::load(path)), plugin(module, FakeHostOptions{extensions, nullptr}) {
        gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
        std::string error;
        parent = HostWindow::open("host", 842, 448, error);
        if (!parent) ADD_FAILURE() << error;
    }
    ~Session() {
        if (gui) gui->destroy(plugin.plugin());
    }
    const clap_plugin* p() const { return plugin.plugin(); }
    clap_window window() const { return {CLAP_WINDOW_API_X11, {.x11 = parent->id()}}; }
    bool open() {
        const clap_window w = window();
        return gui->create(p(), CLAP_WINDOW_API_X11, false) && gui->set_parent(p(), &w) &&
               gui->show(p());
    }
    // The host's own loop, as a Linux host runs it while the editor is open, until the editor's
    // timer fired n more times: that many frames pass, however slow the build.
    void ticks(uint64_t n) {
        const uint64_t until = plugin.host().timers().at(0).fired + n;
        EXPECT_TRUE(run_until([&] { return plugin.host().timers().at(0).fired >= until; }));
    }
    // The loop until done() holds (asked between callbacks) or the deadline passes.
    bool run_until(const std::function<bool()>& done) {
        return host::run_until(
            plugin.host(), [&] { return parent->pump(); }, parent->fd(), done);
    }
    // The faceplate drawn in the host's window, not a blank one.
    bool faceplate_shown() {
        const Pixmap p = shot();
        return p.width() == 842 && colours(p, 0, 0, 211, 112) > 20 &&
               colours(p, 631, 336, 211, 112) > 20;
    }
    Pixmap shot() {
        auto picture = parent->capture();
        EXPECT_TRUE(picture.has_value());
        return picture ? std::move(*picture) : Pixmap(1, 1);
    }
    // The Reso knob's centre (339, 218 in the faceplate) dragged up by 40 points in `steps`
    // moves, a frame or two between them, as a user's hand is slower than the editor.
    void drag_reso_up(tessiline::host_native::testing::TestClient& user, int steps) {
        const auto origin = user.geometry(parent->id());
        const auto x = static_cast<int16_t>(origin.x + 339);
        const auto y = static_cast<int16_t>(origin.y + 218);
        user.move_to(x, y);
        ticks(2);
        user.fake(XCB_BUTTON_PRESS, 1);
        ticks(2);
        for (int step = 1; step <= steps; ++step) {
            user.move_to(x, static_cast<int16_t>(y - 40 * step / steps));
            ticks(2);
        }
        user.fake(XCB_BUTTON_RELEASE, 1);
    }
    size_t errors() const { return plugin.host().log_count_at_least(CLAP_LOG_ERROR); }
    bool logged(const std::string& text) const {
        for (const LogEntry& e : plugin.host().log_entries())
            if (e.message.find(text) != std::string::npos) return true;
        return false;
    }
};

// Pixels of a region that differ between two pictures.
int changed(const Pixmap& a, const Pixmap& b, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const auto pa = a.pixel(x, y), pb = b.pixel(x, y);
            n += pa.r != pb.r || pa.g != pb.g || pa.b != pb.b;
        }
    return n;
}

TEST(GuiWindow, OpensInTheHostsWindowRunsOnTheHostsTimersAndClosesCleanly) {
    Session s;
    ASSERT_NE(s.gui, nullptr);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(s.gui->create(s.p(), CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(s.gui->get_size(s.p(), &w, &h));
    EXPECT_EQ(w, 842u);
    EXPECT_EQ(h, 448u);
    const clap_window parent = s.window();
    ASSERT_TRUE(s.gui->set_parent(s.p(), &parent));
    ASSERT_TRUE(s.gui->show(s.p()));

    // The editor's one 16 ms timer and the X connection's descriptor.
    const auto timers = s.plugin.host().timers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].period_ms, 16u);
    EXPECT_FALSE(s.plugin.host().fds().empty()) << "the X connection's descriptor";

    ASSERT_TRUE(s.run_until([&] { return s.faceplate_shown(); }));
    const Pixmap shot = s.shot();
    ASSERT_EQ(shot.width(), 842);
    ASSERT_EQ(shot.height(), 448);
    // The faceplate, not a blank window: its panels, legends and controls everywhere.
    for (int y = 0; y < 448; y += 112)
        for (int x = 0; x < 842; x += 211)
            EXPECT_GT(colours(shot, x, y, 211, 112), 20u) << "region at " << x << "," << y;

    // A second set_parent replaces the window: the old window's timer goes, the new one's
    // comes, both outside the host's callbacks.
    ASSERT_TRUE(s.gui->set_parent(s.p(), &parent));
    const auto again = s.plugin.host().timers();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].id, timers[0].id);
    EXPECT_TRUE(s.run_until([&] { return s.plugin.host().timers().at(0).fired > 2; }));
    EXPECT_TRUE(s.faceplate_shown());

    s.gui->destroy(s.p());
    EXPECT_TRUE(s.plugin.host().timers().empty());
    EXPECT_TRUE(s.plugin.host().fds().empty());
    s.gui->destroy(s.p());
    EXPECT_EQ(s.errors(), 0u);
}

// The module is the one file of the plug-in: copied alone under another name into a folder of
// its own, it opens its editor there, the faceplate drawn, with nothing logged.
TEST(GuiWindow, AModuleRenamedAloneInAFolderOpensItsEditor) {
    const tessiline::testing::ScratchDir dir("gui-renamed");
    std::filesystem::create_directory(dir / "my plug-ins");
    const std::filesystem::path renamed = dir / "my plug-ins" / "Renamed Synth.clap";
    std::filesystem::copy_file(MODULE, renamed);
    Session s(HOST_EXT_ALL, renamed.string());
    ASSERT_NE(s.gui, nullptr);
    ASSERT_TRUE(s.open());
    EXPECT_TRUE(s.run_until([&] { return s.faceplate_shown(); }));
    s.gui->destroy(s.p());
    EXPECT_EQ(s.errors(), 0u);
}

TEST(GuiWindow, MetersAndTheScopeMoveWhileAChordPlays) {
    Session s;
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.run_until([&] { return s.faceplate_shown(); }));
    const Pixmap quiet = s.shot();
    {
        LoopingChord chord(s.plugin);
        // The level meter (810, 278, 16 x 130), the fx_in meter (356, 344, 20 x 66) and the
        // scope (345, 7, 420 x 50) light up.
        Pixmap playing(1, 1);
        EXPECT_TRUE(s.run_until([&] {
            playing = s.shot();
            return changed(quiet, playing, 810, 278, 16, 130) > 100 &&
                   changed(quiet, playing, 356, 344, 20, 66) > 50 &&
                   changed(quiet, playing, 345, 7, 420, 50) > 200;
        }));
        EXPECT_GT(chord.peak(), 0.0f);
        EXPECT_TRUE(s.run_until([&] { return changed(playing, s.shot(), 345, 7, 420, 50) > 50; }))
            << "the trace moves on";
        EXPECT_EQ(chord.stop(), "");
    }
    EXPECT_EQ(s.errors(), 0u);
}

TEST(GuiWindow, BadParentsAndHostsWithoutTimersAreRefusedWithNothingLeftBehind) {
    {
        // A window that has gone (or never was).
        Session s;
        ASSERT_TRUE(s.gui->create(s.p(), CLAP_WINDOW_API_X11, false));
        const clap_window gone{CLAP_WINDOW_API_X11, {.x11 = 0x7ffffff0}};
        EXPECT_FALSE(s.gui->set_parent(s.p(), &gone));
        EXPECT_TRUE(s.logged(
            "could not open the editor window: the parent window 0x7ffffff0 does not exist"));
        EXPECT_FALSE(s.gui->show(s.p()));
        EXPECT_TRUE(s.plugin.host().timers().empty());
        EXPECT_TRUE(s.plugin.host().fds().empty());
        // The instance still opens its editor afterwards.
        const clap_window good = s.window();
        EXPECT_TRUE(s.gui->set_parent(s.p(), &good));
        EXPECT_TRUE(s.gui->show(s.p()));
        // Moved to a parent that has gone: no window is left to show, in either parent.
        EXPECT_FALSE(s.gui->set_parent(s.p(), &gone));
        EXPECT_FALSE(s.gui->show(s.p()));
        EXPECT_TRUE(s.plugin.host().timers().empty());
        s.gui->destroy(s.p());
        EXPECT_TRUE(s.plugin.host().timers().empty());
    }
    {
        Session s(HOST_EXT_ALL & ~HOST_EXT_TIMER_SUPPORT);
        ASSERT_TRUE(s.gui->create(s.p(), CLAP_WINDOW_API_X11, false));
        const clap_window w = s.window();
        EXPECT_FALSE(s.gui->set_parent(s.p(), &w));
        EXPECT_TRUE(s.logged(
            "could not open the editor window: the host refused a timer for the editor window"));
        EXPECT_TRUE(s.plugin.host().fds().empty());
        s.gui->destroy(s.p());
    }
    {
        // A host that refuses timers: the same.
        Session s;
        s.plugin.host().set_refuse_timers(true);
        ASSERT_TRUE(s.gui->create(s.p(), CLAP_WINDOW_API_X11, false));
        const clap_window w = s.window();
        EXPECT_FALSE(s.gui->set_parent(s.p(), &w));
        EXPECT_TRUE(s.logged(
            "could not open the editor window: the host refused a timer for the editor window"));
        EXPECT_TRUE(s.plugin.host().fds().empty());
    }
}

TEST(GuiWindow, ResizingThroughTheHostFollowsTheZoomSteps) {
    Session s;
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.run_until([&] { return s.faceplate_shown(); }));
    uint32_t w = 1000, h = 500;
    ASSERT_TRUE(s.gui->adjust_size(s.p(), &w, &h));
    ASSERT_EQ(std::pair(w, h), std::pair(1053u, 560u));
    s.parent->resize(w, h);
    ASSERT_TRUE(s.gui->set_size(s.p(), w, h));
    const auto fills = [&] {
        const Pixmap shot = s.shot();
        return shot.width() == 1053 && colours(shot, 900, 400, 150, 150) > 20u;
    };
    EXPECT_TRUE(s.run_until(fills)) << "the faceplate fills the larger window";
    // Zero and huge sizes snap to the ends of the steps.
    ASSERT_TRUE(s.gui->set_size(s.p(), 0, 0));
    ASSERT_TRUE(s.gui->get_size(s.p(), &w, &h));
    EXPECT_EQ(std::pair(w, h), std::pair(632u, 336u));
    ASSERT_TRUE(s.gui->set_size(s.p(), UINT32_MAX, 7));
    s.ticks(3);
    EXPECT_EQ(s.errors(), 0u);
}

TEST(GuiWindow, AStateWithAnotherZoomAsksTheHostToResizeTheOpenEditor) {
    Session s;
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.gui->set_size(s.p(), 1684, 896));
    const std::vector<uint8_t> at_zoom_2 = s.plugin.save_state();
    ASSERT_TRUE(s.gui->set_size(s.p(), 842, 448));
    s.ticks(3);
    const auto size = [&] {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(s.gui->get_size(s.p(), &w, &h));
        return std::pair(w, h);
    };

    s.plugin.host().set_accept_resize(false);
    s.plugin.load_state(at_zoom_2);
    EXPECT_EQ(s.plugin.host().resize_requests().back(), std::pair(1684u, 896u));
    EXPECT_EQ(size(), std::pair(842u, 448u)) << "the host refused: the zoom stays";

    s.plugin.host().set_accept_resize(true);
    s.plugin.load_state(at_zoom_2);
    EXPECT_EQ(size(), std::pair(1684u, 896u));
    s.parent->resize(1684, 896);
    EXPECT_TRUE(s.run_until([&] {
        const Pixmap shot = s.shot();
        return shot.width() == 1684 && colours(shot, 1500, 700, 150, 150) > 20u;
    }));
    EXPECT_EQ(s.errors(), 0u);
}

TEST(GuiWindow, DestroyingThePluginWithItsEditorOpenLeavesNoTimerOrDescriptor) {
    auto module = ClapModule::load(MODULE);
    FakeHost host(FakeHostOptions{HOST_EXT_ALL, nullptr});
    const clap_plugin* p =
        module->factory().create_plugin(&module->factory(), host.clap(), module->descriptor(0)->id);
    ASSERT_NE(p, nullptr);
    host.attach(p);
    ASSERT_TRUE(p->init(p));
    std::string error;
    auto parent = HostWindow::open("host", 842, 448, error);
    ASSERT_TRUE(parent) << error;
    const auto* gui = static_cast<const clap_plugin_gui*>(p->get_extension(p, CLAP_EXT_GUI));
    const clap_window w{CLAP_WINDOW_API_X11, {.x11 = parent->id()}};
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->set_parent(p, &w));
    ASSERT_EQ(host.timers().size(), 1u);
    EXPECT_TRUE(run_until(
        host, [&] { return parent->pump(); }, parent->fd(),
        [&] { return host.timers().at(0).fired > 2; }));
    const clap_id timer = host.timers()[0].id;
    host.attach(nullptr);
    p->destroy(p);  // without gui.destroy
    EXPECT_TRUE(host.timers().empty());
    EXPECT_TRUE(host.fds().empty());
    EXPECT_EQ(timer_counts(host), (TimerCounts{{timer, {1, 1}}}));
    EXPECT_EQ(host.log_count_at_least(CLAP_LOG_ERROR), 0u);
}

// A user's session with the editor: open it, play, drag a knob, close it. In a host that frees
// a timer's entry on unregister and writes it after on_timer returns, the one timer is
// registered once when the window opens and unregistered once when it closes.
TEST(GuiWindow, OpenPlayDragAndCloseRegisterTheTimerOnceInAStrictHost) {
    Session s;
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.run_until([&] { return s.faceplate_shown(); }));
    const clap_id reso = s.plugin.find_param("Reso").value();
    const double before = s.plugin.param_value(reso).value();
    {
        LoopingChord chord(s.plugin);
        ASSERT_TRUE(s.run_until([&] { return chord.peak() > 0.0f; }));
        tessiline::host_native::testing::TestClient user;
        s.drag_reso_up(user, 4);
        EXPECT_TRUE(s.run_until([&] { return s.plugin.param_value(reso).value() > before; }));
        EXPECT_EQ(chord.stop(), "");
    }
    const clap_id timer = s.plugin.host().timers().at(0).id;
    EXPECT_GT(s.plugin.host().timers()[0].fired, 10u);
    s.gui->destroy(s.p());
    EXPECT_TRUE(s.plugin.host().timers().empty());
    EXPECT_EQ(timer_counts(s.plugin.host()), (TimerCounts{{timer, {1, 1}}}));
    EXPECT_EQ(s.errors(), 0u);
}

// Whether a state record holds the string pair key = value (each a 16-bit length and the bytes).
bool holds_pair(const std::vector<uint8_t>& record, std::string_view key, std::string_view value) {
    std::string pair;
    for (std::string_view s : {key, value}) {
        pair += static_cast<char>(s.size() & 0xFF);
        pair += static_cast<char>(s.size() >> 8);
        pair += s;
    }
    return std::string(record.begin(), record.end()).find(pair) != std::string::npos;
}

// A user's tab click and Save As in the open editor each tell the host once, at the editor's
// next tick, that its saved copy of the state is stale; ticks with nothing new, a state save
// and a state load never do.
TEST(GuiWindow, ATabClickAndASaveAsEachMarkTheHostsStateDirtyOnce) {
    // A user preset folder of the test's own.
    const polymobbet::testing::AppDataEnv data("gui");
    Session s;
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.run_until([&] { return s.faceplate_shown(); }));
    const FakeHost& host = s.plugin.host();
    s.ticks(3);
    EXPECT_EQ(host.dirty_marks(), 0u) << "opening the editor changes nothing saved";
    const std::vector<uint8_t> first_page = s.plugin.save_state();

    tessiline::host_native::testing::TestClient user;
    const auto origin = user.geometry(s.parent->id());
    const auto click = [&](int x, int y) {
        user.move_to(static_cast<int16_t>(origin.x + x), static_cast<int16_t>(origin.y + y));
        s.ticks(2);
        user.fake(XCB_BUTTON_PRESS, 1);
        user.fake(XCB_BUTTON_RELEASE, 1);
    };
    // The delay tab (486, 271, 82 x 14 in the faceplate).
    click(527, 278);
    EXPECT_TRUE(s.run_until([&] { return host.dirty_marks() > 0; }));
    s.ticks(5);
    EXPECT_EQ(host.dirty_marks(), 1u);
    EXPECT_TRUE(holds_pair(s.plugin.save_state(), "page.fx", "1"));
    s.ticks(3);
    EXPECT_EQ(host.dirty_marks(), 1u) << "a state save";
    s.plugin.load_state(first_page);
    s.ticks(5);
    EXPECT_EQ(host.dirty_marks(), 1u) << "a state load";
    EXPECT_TRUE(holds_pair(s.plugin.save_state(), "page.fx", "0"));

    // SAVE AS (279, 42): the name goes into the native prompt, a top-level window that takes
    // the focus once it is mapped.
    click(279, 42);
    const auto prompt_focused = [&] {
        auto* r = xcb_get_input_focus_reply(user.c, xcb_get_input_focus(user.c), nullptr);
        const xcb_window_t focus = r ? r->focus : xcb_window_t{XCB_WINDOW_NONE};
        std::free(r);
        return focus > XCB_INPUT_FOCUS_POINTER_ROOT && focus != s.parent->id() &&
               user.geometry(focus).parent == user.root();
    };
    ASSERT_TRUE(s.run_until(prompt_focused));
    for (char c : std::string_view("dirty")) user.key(static_cast<uint32_t>(c));
    user.key(0xff0d);  // Return
    EXPECT_TRUE(s.run_until([&] { return host.dirty_marks() > 1; }));
    s.ticks(5);
    EXPECT_EQ(host.dirty_marks(), 2u);
    EXPECT_TRUE(holds_pair(s.plugin.save_state(), "preset.name", "dirty"));
    EXPECT_TRUE(holds_pair(s.plugin.save_state(), "preset.place", "user:"));

    s.gui->destroy(s.p());
    EXPECT_EQ(host.dirty_marks(), 2u);
    EXPECT_EQ(s.errors(), 0u);
}

// One parameter event the host heard: its type, parameter and value (0 for a gesture).
struct Heard {
    uint16_t type;
    clap_id param;
    double value;
    friend bool operator==(const Heard&, const Heard&) = default;
};
std::ostream& operator<<(std::ostream& os, const Heard& h) {
    return os << h.type << ' ' << h.param << ' ' << h.value;
}

// What the plug-in has for the host, through params.flush as a host answers a flush request
// while it does not process.
std::vector<Heard> hear(HostedPlugin& plugin) {
    InputEventList in;
    OutputEventList out;
    plugin.flush_params(in, out);
    std::vector<Heard> heard;
    for (uint32_t i = 0; i < out.size(); ++i) {
        if (const auto* v = out.get_as<clap_event_param_value_t>(i, CLAP_EVENT_PARAM_VALUE))
            heard.push_back({CLAP_EVENT_PARAM_VALUE, v->param_id, v->value});
        for (const uint16_t type : {CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_GESTURE_END})
            if (const auto* g = out.get_as<clap_event_param_gesture_t>(i, type))
                heard.push_back({type, g->param_id, 0.0});
    }
    return heard;
}

// The editor's child window in the host's window.
xcb_window_t editor_window(tessiline::host_native::testing::TestClient& user, uint32_t parent) {
    xcb_window_t child = XCB_WINDOW_NONE;
    auto* tree = xcb_query_tree_reply(user.c, xcb_query_tree(user.c, parent), nullptr);
    if (tree && xcb_query_tree_children_length(tree) == 1) child = xcb_query_tree_children(tree)[0];
    std::free(tree);
    return child;
}

// Undo and redo as a user meets them in a host (keys pass through to it): a knob dragged, then
// one key press each in the editor. Every step reaches the host as a gesture of its own.
TEST(GuiWindow, CtrlZUndoesADragAndCtrlShiftZAndCtrlYRedoIt) {
    Session s;
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.run_until([&] { return s.faceplate_shown(); }));
    const clap_id reso = s.plugin.find_param("Reso").value();
    const double before = s.plugin.param_value(reso).value();
    hear(s.plugin);
    tessiline::host_native::testing::TestClient user;
    s.drag_reso_up(user, 1);
    // What the host hears of the drag, until its gesture ends.
    const Heard begin{CLAP_EVENT_PARAM_GESTURE_BEGIN, reso, 0.0},
        end{CLAP_EVENT_PARAM_GESTURE_END, reso, 0.0};
    std::vector<Heard> drag;
    ASSERT_TRUE(s.run_until([&] {
        for (const Heard& h : hear(s.plugin)) drag.push_back(h);
        return !drag.empty() && drag.back() == end;
    }));
    ASSERT_GE(drag.size(), 3u);
    EXPECT_EQ(drag.front(), begin);
    const double dragged = s.plugin.param_value(reso).value();
    EXPECT_GT(dragged, before);
    EXPECT_EQ(drag[drag.size() - 2], (Heard{CLAP_EVENT_PARAM_VALUE, reso, dragged}));

    // The host's window has given the editor the keyboard.
    const xcb_window_t editor = editor_window(user, s.parent->id());
    ASSERT_NE(editor, XCB_WINDOW_NONE);
    user.focus(editor);
    constexpr uint32_t CONTROL = 0xffe3, SHIFT = 0xffe1;
    struct Step {
        const char* keys;
        std::vector<uint32_t> held;
        uint32_t key;
        double value;
    };
    const Step steps[] = {
        {"Ctrl+Z", {CONTROL}, 'z', before},
        {"Ctrl+Shift+Z", {CONTROL, SHIFT}, 'z', dragged},
        {"Ctrl+Z again", {CONTROL}, 'z', before},
        {"Ctrl+Y", {CONTROL}, 'y', dragged},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys);
        for (const uint32_t m : step.held) user.fake(XCB_KEY_PRESS, user.keycode(m));
        user.key(step.key);
        for (const uint32_t m : step.held) user.fake(XCB_KEY_RELEASE, user.keycode(m));
        ASSERT_TRUE(s.run_until([&] { return s.plugin.param_value(reso).value() == step.value; }));
        EXPECT_EQ(hear(s.plugin),
                  (std::vector<Heard>{begin, {CLAP_EVENT_PARAM_VALUE, reso, step.value}, end}));
    }
    EXPECT_EQ(s.errors(), 0u);
}

// Hosts that call the timer wrongly: nothing crashes, nothing is left registered, and a wrong id
// is reported once however often it comes.
TEST(GuiWindow, HostsThatCallTheTimerWronglyLeaveNothingBehind) {
    const auto fire = [](Session& s, clap_id id, int times) {
        const auto* timer = s.plugin.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
        for (int i = 0; i < times; ++i) timer->on_timer(s.p(), id);
    };
    struct Case {
        const char* name;
        std::function<void(Session&, clap_id timer)> act;
        size_t refusals;
    };
    const Case cases[] = {
        {"never calls on_timer", [](Session& s, clap_id) { s.gui->destroy(s.p()); }, 0},
        {"calls it with unknown ids",
         [&](Session& s, clap_id timer) {
             fire(s, timer + 100, 5);
             fire(s, CLAP_INVALID_ID, 5);
             EXPECT_TRUE(s.run_until([&] { return s.faceplate_shown(); }));
             s.gui->destroy(s.p());
         },
         2},
        {"calls it after gui.destroy",
         [&](Session& s, clap_id timer) {
             s.gui->destroy(s.p());
             fire(s, timer, 5);
         },
         1},
        {"calls it while the editor is hidden",
         [&](Session& s, clap_id timer) {
             ASSERT_TRUE(s.gui->hide(s.p()));
             fire(s, timer, 5);
             s.gui->destroy(s.p());
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_TRUE(s.open());
        ASSERT_EQ(s.plugin.host().timers().size(), 1u);
        const clap_id timer = s.plugin.host().timers()[0].id;
        c.act(s, timer);
        EXPECT_TRUE(s.plugin.host().timers().empty());
        EXPECT_TRUE(s.plugin.host().fds().empty());
        EXPECT_EQ(timer_counts(s.plugin.host()), (TimerCounts{{timer, {1, 1}}}));
        EXPECT_EQ(s.errors(), c.refusals);
    }
}

// The editor where libxcb-cursor cannot be loaded (most desktops lack it): the module loads and
// its editor opens without it, the pointer over a knob shows the core cursor font's up-down
// arrow (sb_v_double_arrow, glyph 116), and the host's log says once, as info, where the cursors
// come from, however many windows open.
void expect_core_cursors_without_xcb_cursor() {
    Session s;
    ASSERT_NE(s.gui, nullptr);
    tessiline::host_native::testing::TestClient user;
    // Shown elsewhere on the screen, away from the host's window.
    const auto arrow = user.glyph_cursor_image(116, 2000, 1000);
    ASSERT_GT(arrow.pixels.size(), 0u);
    for (int window = 0; window < 2; ++window) {
        SCOPED_TRACE("window " + std::to_string(window + 1));
        const clap_window parent = s.window();
        ASSERT_TRUE(window == 0 ? s.open() : s.gui->set_parent(s.p(), &parent));
        ASSERT_TRUE(s.run_until([&] { return s.faceplate_shown(); }));
        // The Reso knob, from outside the window.
        const auto origin = user.geometry(s.parent->id());
        user.move_to(2032, 1032);
        user.move_to(static_cast<int16_t>(origin.x + 339), static_cast<int16_t>(origin.y + 218));
        EXPECT_TRUE(s.run_until([&] { return user.cursor_image() == arrow; }));
    }
    EXPECT_FALSE(tessiline::testing::library_mapped("libxcb-cursor.so"));
    std::vector<std::string> infos;
    for (const LogEntry& e : s.plugin.host().log_entries())
        if (e.severity == CLAP_LOG_INFO) infos.push_back(e.message);
    ASSERT_EQ(infos.size(), 1u) << ::testing::PrintToString(infos);
    EXPECT_NE(infos[0].find("libxcb-cursor0"), std::string::npos) << infos[0];
    EXPECT_NE(infos[0].find("core cursors"), std::string::npos) << infos[0];
    EXPECT_EQ(s.errors(), 0u);
}

// With the library turned off in the host's environment.
TEST(GuiWindow, WithXcbCursorTurnedOffTheEditorShowsTheCoreCursorsAndSaysSoOnce) {
    const tessiline::testing::ScopedEnv seam("POLYMOBBET_NO_XCB_CURSOR", "1");
    expect_core_cursors_without_xcb_cursor();
}

// As on a desktop without the library: the test runs again in a mount namespace of its own whose
// library folder lacks libxcb-cursor.so.0 (an overlay that hides it), where a dlopen of it fails.
// Mounting needs root.
TEST(GuiWindow, WithoutXcbCursorInstalledTheEditorShowsTheCoreCursorsAndSaysSoOnce) {
    constexpr const char* INSIDE = "POLYMOBBET_TEST_WITHOUT_XCB_CURSOR";
    if (std::getenv(INSIDE)) {
        void* library = dlopen("libxcb-cursor.so.0", RTLD_NOW | RTLD_LOCAL);
        ASSERT_EQ(library, nullptr) << "libxcb-cursor.so.0 can still be loaded";
        expect_core_cursors_without_xcb_cursor();
        return;
    }
    if (geteuid() != 0) GTEST_SKIP() << "hiding libxcb-cursor in a mount namespace needs root";
    // The folder the loader finds it in.
    void* library = dlopen("libxcb-cursor.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library) GTEST_SKIP() << "libxcb-cursor is not installed: nothing to hide";
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(library, RTLD_DI_LINKMAP, &map), 0);
    const std::filesystem::path found = map->l_name;
    dlclose(library);
    const std::string folder = std::filesystem::canonical(found.parent_path()).string();

    // An overlay of the folder with the file whited out (a 0/0 character device in its upper
    // folder).
    const tessiline::testing::ScratchDir dir("no-xcb-cursor");
    std::filesystem::create_directory(dir / "upper");
    std::filesystem::create_directory(dir / "work");
    ASSERT_EQ(mknod((dir / "upper" / found.filename()).c_str(), S_IFCHR | 0600, makedev(0, 0)), 0)
        << strerror(errno);
    const std::string options = "lowerdir=" + folder + ",upperdir=" + (dir / "upper").string() +
                                ",workdir=" + (dir / "work").string();
    // What the child needs, made before the fork: it only makes system calls and execs.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter =
        "--gtest_filter=" +
        std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.push_back(std::string(INSIDE) + "=1");
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string self_arg = self, filter_arg = filter;
    char* argv[] = {self_arg.data(), filter_arg.data(), nullptr};

    const pid_t child = fork();
    ASSERT_GE(child, 0) << strerror(errno);
    if (child == 0) {
        constexpr int NO_NAMESPACE = 77;
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("overlay", folder.c_str(), "overlay", 0, options.c_str()) != 0)
            _exit(NO_NAMESPACE);
        execve(self.c_str(), argv, env.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status))
        << "the test in the namespace ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace with an overlay over " << folder << " here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the test failed in the namespace (its output is above)";
}

}  // namespace
}  // namespace polymobbet::host
