// The product's editor opened through its "clap.gui" extension in a window of the fake host,
// as a Linux host does it, on an X server of the test's own (Xvfb).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tessiline-host-native/src/host_window.hpp"
#include "tools/host/src/clap_module.hpp"
#include "tools/host/src/hosted_plugin.hpp"
#include "tools/host/src/renderer.hpp"
#include "tools/host/tests/x11/window_pictures.hpp"

namespace polymobbet::host {
namespace {

using tessiline::host_native::HostWindow;
using tessiline::text::Pixmap;

const std::string MODULE = POLYMOBBET_MODULE_PATH;

// The product in the fake host, with a top-level window of the host's own to open its editor in.
struct Session {
    std::shared_ptr<ClapModule> module = ClapModule::load(MODULE);
    HostedPlugin plugin;
    const clap_plugin_gui* gui = nullptr;
    std::unique_ptr<HostWindow> parent;

    explicit Session(uint32_t extensions = HOST_EXT_ALL)
        : plugin(module, FakeHostOptions{extensions, nullptr}) {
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
    // The host's own loop, as a Linux host runs it while the editor is open.
    void run(double ms) {
        plugin.host().run_loop(ms, [&] { return parent->pump(); }, {parent->fd()});
    }
    Pixmap shot() {
        auto picture = parent->capture();
        EXPECT_TRUE(picture.has_value());
        return picture ? std::move(*picture) : Pixmap(1, 1);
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

    // The plug-in's 16 ms timer, beside whatever the window runs on the host's timers.
    const auto timers = s.plugin.host().timers();
    EXPECT_TRUE(std::any_of(timers.begin(), timers.end(),
                            [](const HostTimer& t) { return t.period_ms == 16; }));
    EXPECT_FALSE(s.plugin.host().fds().empty()) << "the X connection's descriptor";

    s.run(300);
    const Pixmap shot = s.shot();
    ASSERT_EQ(shot.width(), 842);
    ASSERT_EQ(shot.height(), 448);
    // The faceplate, not a blank window: its panels, legends and controls everywhere.
    for (int y = 0; y < 448; y += 112)
        for (int x = 0; x < 842; x += 211)
            EXPECT_GT(colours(shot, x, y, 211, 112), 20u) << "region at " << x << "," << y;

    // A second set_parent replaces the window and keeps the one host timer.
    ASSERT_TRUE(s.gui->set_parent(s.p(), &parent));
    s.run(50);
    const auto again = s.plugin.host().timers();
    EXPECT_EQ(std::count_if(again.begin(), again.end(),
                            [](const HostTimer& t) { return t.period_ms == 16; }),
              std::count_if(timers.begin(), timers.end(),
                            [](const HostTimer& t) { return t.period_ms == 16; }));

    s.gui->destroy(s.p());
    EXPECT_TRUE(s.plugin.host().timers().empty());
    EXPECT_TRUE(s.plugin.host().fds().empty());
    s.gui->destroy(s.p());
    EXPECT_EQ(s.errors(), 0u);
}

TEST(GuiWindow, MetersAndTheScopeMoveWhileAChordPlays) {
    Session s;
    ASSERT_TRUE(s.open());
    s.run(200);
    const Pixmap quiet = s.shot();
    {
        LoopingChord chord(s.plugin);
        s.run(500);
        const Pixmap playing = s.shot();
        EXPECT_GT(chord.peak(), 0.0f);
        // The level meter (810, 278, 16 x 130), the fx_in meter (356, 344, 20 x 66) and the
        // scope (345, 7, 420 x 50) light up.
        EXPECT_GT(changed(quiet, playing, 810, 278, 16, 130), 100);
        EXPECT_GT(changed(quiet, playing, 356, 344, 20, 66), 50);
        EXPECT_GT(changed(quiet, playing, 345, 7, 420, 50), 200);
        s.run(300);
        EXPECT_GT(changed(playing, s.shot(), 345, 7, 420, 50), 50) << "the trace moves on";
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
        EXPECT_TRUE(s.logged("could not open the editor window"));
        EXPECT_TRUE(s.plugin.host().timers().empty());
        EXPECT_TRUE(s.plugin.host().fds().empty());
        // The instance still opens its editor afterwards.
        const clap_window good = s.window();
        EXPECT_TRUE(s.gui->set_parent(s.p(), &good));
        s.gui->destroy(s.p());
        EXPECT_TRUE(s.plugin.host().timers().empty());
    }
    {
        Session s(HOST_EXT_ALL & ~HOST_EXT_TIMER_SUPPORT);
        ASSERT_TRUE(s.gui->create(s.p(), CLAP_WINDOW_API_X11, false));
        const clap_window w = s.window();
        EXPECT_FALSE(s.gui->set_parent(s.p(), &w));
        EXPECT_TRUE(s.logged("could not open the editor window"));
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
        EXPECT_TRUE(s.plugin.host().fds().empty());
    }
}

TEST(GuiWindow, ResizingThroughTheHostFollowsTheZoomSteps) {
    Session s;
    ASSERT_TRUE(s.open());
    s.run(100);
    uint32_t w = 1000, h = 500;
    ASSERT_TRUE(s.gui->adjust_size(s.p(), &w, &h));
    ASSERT_EQ(std::pair(w, h), std::pair(1053u, 560u));
    s.parent->resize(w, h);
    ASSERT_TRUE(s.gui->set_size(s.p(), w, h));
    s.run(200);
    const Pixmap shot = s.shot();
    ASSERT_EQ(shot.width(), 1053);
    EXPECT_GT(colours(shot, 900, 400, 150, 150), 20u) << "the faceplate fills the larger window";
    // Zero and huge sizes snap to the ends of the steps.
    ASSERT_TRUE(s.gui->set_size(s.p(), 0, 0));
    ASSERT_TRUE(s.gui->get_size(s.p(), &w, &h));
    EXPECT_EQ(std::pair(w, h), std::pair(632u, 336u));
    ASSERT_TRUE(s.gui->set_size(s.p(), UINT32_MAX, 7));
    s.run(50);
    EXPECT_EQ(s.errors(), 0u);
}

TEST(GuiWindow, AStateWithAnotherZoomAsksTheHostToResizeTheOpenEditor) {
    Session s;
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.gui->set_size(s.p(), 1684, 896));
    const std::vector<uint8_t> at_zoom_2 = s.plugin.save_state();
    ASSERT_TRUE(s.gui->set_size(s.p(), 842, 448));
    s.run(50);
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
    s.run(150);
    EXPECT_EQ(s.shot().width(), 1684);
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
    host.run_loop(100, [&] { return parent->pump(); }, {parent->fd()});
    ASSERT_FALSE(host.timers().empty());
    host.attach(nullptr);
    p->destroy(p);  // without gui.destroy
    EXPECT_TRUE(host.timers().empty());
    EXPECT_TRUE(host.fds().empty());
    EXPECT_EQ(host.log_count_at_least(CLAP_LOG_ERROR), 0u);
}

}  // namespace
}  // namespace polymobbet::host
