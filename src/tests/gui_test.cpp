// The "clap.gui" and "clap.timer-support" extensions as far as they go without a display:
// sizes, zoom and scale, the api, and calls made out of order. The window itself is tested
// under Xvfb (tools/host/tests/x11).
#include "tessiline-clap/src/gui.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "src/tests/plugin_fixture.hpp"
#include "tessiline-base/tests/scoped_env.hpp"
#include "tessiline-clap/src/instance.hpp"

namespace polymobbet::testing {
namespace {

// Scales that are not positive numbers, used in the refusal test.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Each test starts from an initialized instance with the gui extension fetched; SetUp fails
// fatally if either step fails.
struct Gui : ::testing::Test {
    Instance p;
    const clap_plugin_gui* gui = nullptr;

    void SetUp() override {
        ASSERT_TRUE(p->init(p.get()));
        gui = static_cast<const clap_plugin_gui*>(p->get_extension(p.get(), CLAP_EXT_GUI));
        ASSERT_NE(gui, nullptr);
    }
    // A failed get_size records a non-fatal failure and returns 0 x 0.
    std::pair<uint32_t, uint32_t> size() {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui->get_size(p.get(), &w, &h));
        return {w, h};
    }
    // adjust_size rewrites the asked size in place, and the snapped pair is returned.
    std::pair<uint32_t, uint32_t> adjusted(uint32_t w, uint32_t h) {
        EXPECT_TRUE(gui->adjust_size(p.get(), &w, &h));
        return {w, h};
    }
    // Reaches the plugin's main object behind the clap_plugin, to read its zoom and host scale.
    tessiline::clap::PluginMain& main() {
        return *tessiline::clap::PluginInstance::from(p.get())->main();
    }
};

TEST_F(Gui, TheApiIsAnEmbeddedX11Window) {
    // Only an embedded "x11" is accepted: the match is exact, so case and spaces matter, and
    // floating windows are refused.
    EXPECT_TRUE(gui->is_api_supported(p.get(), CLAP_WINDOW_API_X11, false));
    for (const char* api : {CLAP_WINDOW_API_WIN32, CLAP_WINDOW_API_COCOA, "x11 ", "X11", ""})
        EXPECT_FALSE(gui->is_api_supported(p.get(), api, false)) << api;
    EXPECT_FALSE(gui->is_api_supported(p.get(), CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(gui->is_api_supported(p.get(), nullptr, false));

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p.get(), &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    // A null out pointer makes get_preferred_api fail.
    EXPECT_FALSE(gui->get_preferred_api(p.get(), nullptr, &floating));
    EXPECT_FALSE(gui->get_preferred_api(p.get(), &api, nullptr));

    EXPECT_FALSE(gui->create(p.get(), CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(gui->create(p.get(), CLAP_WINDOW_API_X11, true));
    EXPECT_TRUE(gui->create(p.get(), CLAP_WINDOW_API_X11, false));
    EXPECT_EQ(p.errors(), 0u);
    // A second create without destroy is refused and logged as one error; after destroy, create
    // works again.
    EXPECT_FALSE(gui->create(p.get(), CLAP_WINDOW_API_X11, false));  // twice, without destroy
    EXPECT_EQ(p.errors(), 1u);
    gui->destroy(p.get());
    EXPECT_TRUE(gui->create(p.get(), CLAP_WINDOW_API_X11, false));
    gui->destroy(p.get());
}

// At scale 1, the steps seen are 0.75 (632 x 336), 1 (842 x 448), 1.25 (1053 x 560), 1.5 (1263 x
// 672) and 2 (1684 x 896). An asked size takes the step nearest to the square root of its area
// over the base area. 2947 x 392 is 1.75 squared times the base area, halfway between 1.5 and 2,
// so the tie goes to the smaller step. Zero area gives the smallest step and UINT32_MAX the
// largest.
TEST_F(Gui, SizesFollowTheZoomStepsAndTheHostScale) {
    struct Case {
        double scale;
        uint32_t asked_w, asked_h;
        uint32_t w, h;
    };
    // The host scale multiplies each step. At 1.5, 842 x 448 is zoom 0.67, which snaps to 0.75,
    // giving 842 x 1.125 = 947 x 504. At 2, it is zoom 0.5, which snaps to 0.75, giving 1263 x
    // 672.
    const Case cases[] = {
        {1.0, 842, 448, 842, 448},
        {1.0, 1000, 500, 1053, 560},
        {1.0, 0, 0, 632, 336},
        {1.0, 0, 5000, 632, 336},
        {1.0, 632, 336, 632, 336},
        {1.0, 1263, 672, 1263, 672},
        {1.0, 1684, 896, 1684, 896},
        {1.0, 2947, 392, 1263, 672},  // exactly 1.75 by area: the smaller step
        {1.0, 2947, 98, 632, 336},    // 0.875 likewise
        {1.0, UINT32_MAX, UINT32_MAX, 1684, 896},
        {1.5, 842, 448, 947, 504},
        {1.5, 2526, 1344, 2526, 1344},
        {2.0, 842, 448, 1263, 672},
        {2.0, 3368, 1792, 3368, 1792},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(gui->set_scale(p.get(), c.scale));
        EXPECT_EQ(adjusted(c.asked_w, c.asked_h), std::pair(c.w, c.h))
            << c.asked_w << " x " << c.asked_h << " at scale " << c.scale;
        // set_size snaps the same way, and get_size then gives the snapped size.
        ASSERT_TRUE(gui->set_size(p.get(), c.asked_w, c.asked_h));
        EXPECT_EQ(size(), std::pair(c.w, c.h));
    }
    ASSERT_TRUE(gui->set_scale(p.get(), 1.5));
    ASSERT_TRUE(gui->set_size(p.get(), 2526, 1344));
    EXPECT_EQ(size(), std::pair(2526u, 1344u));  // zoom 2 at scale 1.5
    // 2526 = 842 x 1.5 x 2, so the zoom kept is 2.
    EXPECT_EQ(main().zoom, 2.0f);

    clap_gui_resize_hints hints{};
    ASSERT_TRUE(gui->get_resize_hints(p.get(), &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    // The aspect ratio given is the base size, 842 x 448.
    EXPECT_EQ(hints.aspect_ratio_width, 842u);
    EXPECT_EQ(hints.aspect_ratio_height, 448u);
    EXPECT_TRUE(gui->can_resize(p.get()));

    // Null pointers fail.
    uint32_t w = 0;
    EXPECT_FALSE(gui->get_size(p.get(), &w, nullptr));
    EXPECT_FALSE(gui->adjust_size(p.get(), nullptr, &w));
    EXPECT_FALSE(gui->get_resize_hints(p.get(), nullptr));
    EXPECT_EQ(p.errors(), 0u);
}

// -0.0 is refused like 0, and the scale kept stays 1.25.
TEST_F(Gui, AScaleThatIsNoPositiveNumberIsRefused) {
    ASSERT_TRUE(gui->set_scale(p.get(), 1.25));
    for (double bad : {NaN, 0.0, -1.0, -0.0, INF, -INF}) {
        EXPECT_FALSE(gui->set_scale(p.get(), bad)) << bad;
        EXPECT_EQ(main().host_scale, 1.25) << bad;
    }
    EXPECT_EQ(p.errors(), 6u);  // each refusal is logged
    // Zoom 1 at scale 1.25: 842 x 1.25 rounds to 1053, and 448 x 1.25 is 560.
    EXPECT_EQ(size(), std::pair(1053u, 560u));
}

TEST_F(Gui, CallsOutOfOrderAreRefusedOrHarmless) {
    // A nonzero handle with the right api: a usable parent once created.
    const clap_window parent{CLAP_WINDOW_API_X11, {.x11 = 0x400001}};
    EXPECT_FALSE(gui->set_parent(p.get(), &parent));  // before create
    EXPECT_EQ(p.errors(), 1u);
    EXPECT_FALSE(gui->show(p.get()));  // nothing open: nothing to show
    // hide succeeds even with nothing open.
    EXPECT_TRUE(gui->hide(p.get()));
    // destroy before any create does nothing, and neither does a second one.
    gui->destroy(p.get());  // never created
    gui->destroy(p.get());

    ASSERT_TRUE(gui->create(p.get(), CLAP_WINDOW_API_X11, false));
    const clap_window no_handle{CLAP_WINDOW_API_X11, {.x11 = 0}};
    const clap_window other_api{CLAP_WINDOW_API_WIN32, {.ptr = this}};
    const clap_window no_api{nullptr, {.x11 = 0x400001}};
    // A zero handle, another api, a null api and a null pointer are all refused.
    for (const clap_window* bad :
         {&no_handle, &other_api, &no_api, static_cast<const clap_window*>(nullptr)})
        EXPECT_FALSE(gui->set_parent(p.get(), bad));
    const auto logged = p.host().log_entries();
    // The last refusal, the null pointer, logged this message.
    EXPECT_EQ(logged.back().message, "host window has no usable handle");
    // No window opened, so no timer was registered with the host.
    EXPECT_TRUE(p.host().timers().empty());
    EXPECT_FALSE(gui->show(p.get()));
    EXPECT_FALSE(gui->set_transient(p.get(), nullptr));
    // set_transient accepts a window before anything is shown, but refuses null.
    EXPECT_TRUE(gui->set_transient(p.get(), &parent));
    // A title that is not valid UTF-8 must be taken without crashing; the call has no result to
    // check.
    gui->suggest_title(p.get(), "\xff\xfe not text");
    gui->destroy(p.get());
    gui->destroy(p.get());
    EXPECT_TRUE(p.host().timers().empty());

    // Timer and descriptor callbacks for nothing of ours are refused through the log.
    const auto* timer = static_cast<const clap_plugin_timer_support*>(
        p->get_extension(p.get(), CLAP_EXT_TIMER_SUPPORT));
    const auto* fd = static_cast<const clap_plugin_posix_fd_support*>(
        p->get_extension(p.get(), CLAP_EXT_POSIX_FD_SUPPORT));
    ASSERT_NE(timer, nullptr);
    ASSERT_NE(fd, nullptr);
    const size_t before = p.errors();
    // Timer 77 and descriptor 12345 are none of the plugin's, and each refusal adds one logged
    // error.
    timer->on_timer(p.get(), 77);
    fd->on_fd(p.get(), 12345, CLAP_POSIX_FD_READ);
    EXPECT_EQ(p.errors(), before + 2);
    EXPECT_EQ(p.host().log_entries().back().message,
              "posix-fd-support.on_fd refused: unknown descriptor 12345");
}

// Most hosts never show standard error: the reason an editor could not open is in the host's
// log line, and there is no window to show.
TEST_F(Gui, AnEditorThatCannotOpenTellsTheHostsLogWhy) {
    // DISPLAY unset, then set to a display no server serves, for the scope of one case each.
    struct Case {
        const char* display;
        std::string logged;
    };
    const Case cases[] = {
        {nullptr, "could not open the editor window: no X display: DISPLAY is not set"},
        {":65000", "could not open the editor window: cannot open the X display \":65000\""},
    };
    ASSERT_TRUE(gui->create(p.get(), CLAP_WINDOW_API_X11, false));
    const clap_window parent{CLAP_WINDOW_API_X11, {.x11 = 0x400001}};
    for (const Case& c : cases) {
        const tessiline::testing::ScopedEnv display("DISPLAY", c.display);
        EXPECT_FALSE(gui->set_parent(p.get(), &parent));
        const auto logged = p.host().log_entries();
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back().severity, CLAP_LOG_ERROR);
        EXPECT_EQ(logged.back().message, c.logged);
        EXPECT_FALSE(gui->show(p.get()));
        EXPECT_TRUE(p.host().timers().empty());
    }
    gui->destroy(p.get());
}

// The edit goes through the editor state. The write handle is released at the closing brace,
// before destroy runs.
TEST_F(Gui, DestroyAsksTheHostToFlushEditsMadeJustBefore) {
    ASSERT_TRUE(gui->create(p.get(), CLAP_WINDOW_API_X11, false));
    {
        auto state = main().editor_state.try_write();
        ASSERT_TRUE(state);
        (*state)->set_param(curves::RESO, 0.7f);
    }
    gui->destroy(p.get());
    // destroy asks the host to flush once, because an edit was pending.
    EXPECT_EQ(p.host().flush_requests(), 1u);
    gui->destroy(p.get());  // nothing pending any more
    EXPECT_EQ(p.host().flush_requests(), 1u);
}

// The status goes to the log at info severity and the failure at warning severity, both logged in
// full without shortening.
TEST_F(Gui, StatusMessagesReachTheHostsLogWhole) {
    const std::string long_failure =
        "Couldn't import: line 1: expected `key = value`, found \u201cthis line is far too "
        "long for the preset bar\u201d";
    {
        auto state = main().editor_state.try_write();
        ASSERT_TRUE(state);
        (*state)->set_status("Saved \u201cMy Lead\u201d");
        (*state)->set_failure(long_failure);
    }
    const auto logged = p.host().log_entries();
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged[logged.size() - 2].severity, CLAP_LOG_INFO);
    EXPECT_EQ(logged[logged.size() - 2].message, "Saved \u201cMy Lead\u201d");
    EXPECT_EQ(logged.back().severity, CLAP_LOG_WARNING);
    EXPECT_EQ(logged.back().message, long_failure);
}

// Before init, the gui extension is not offered at all.
TEST(GuiExtension, IsNotServedBeforeInit) {
    Instance p;
    EXPECT_EQ(p->get_extension(p.get(), CLAP_EXT_GUI), nullptr);
}

}  // namespace
}  // namespace polymobbet::testing
