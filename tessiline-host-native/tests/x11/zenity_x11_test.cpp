// The real zenity under the test's X server: the export dialog opens with the suggested name in
// the home folder, Return saves, and the chosen file is written; Escape cancels an import. Keys
// go in through XTEST, as a user's would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "tessiline-base/tests/scratch_dir.hpp"
#include "tessiline-host-native/src/file_dialog.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tessiline-host-native/tests/native_probes.hpp"
#include "tessiline-host-native/tests/x11/x11_support.hpp"

namespace tessiline::host_native {
namespace {

namespace fs = std::filesystem;
using testing::TestClient;

constexpr uint32_t XK_RETURN = 0xff0d;
constexpr uint32_t XK_ESCAPE = 0xff1b;

// The top-level window titled so, once it is mapped.
std::optional<xcb_window_t> window_titled(TestClient& x, std::string_view title) {
    auto* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root()), nullptr);
    if (!tree) return std::nullopt;
    std::optional<xcb_window_t> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* attributes = xcb_get_window_attributes_reply(
            x.c, xcb_get_window_attributes(x.c, children[i]), nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!mapped) continue;
        const auto name = x.x->read_property(children[i], x.x->atom("_NET_WM_NAME"),
                                             x.x->atom("UTF8_STRING"), 256);
        if (name && *name == title) found = children[i];
    }
    std::free(tree);
    return found;
}

struct ZenityRig {
    TestClient x;
    xcb_window_t host_window = 0;
    ::tessiline::testing::ScratchDir home_dir{"zenity"};
    fs::path home = home_dir.path();
    std::optional<NativePresetIo> io;

    ZenityRig() {
        // GTK without a desktop session: no accessibility bus to wait for.
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        host_window = x.make_window(0, 0, 400, 300);
        const std::string home_text = home.string();
        io.emplace([w = host_window] { return std::optional<uint32_t>(w); },
                   [home_text](const char* name) -> const char* {
                       if (std::string_view(name) == "HOME") return home_text.c_str();
                       if (std::string_view(name) == "POLYMOBBET_DIALOG") return nullptr;
                       return std::getenv(name);
                   });
    }
    ~ZenityRig() { io.reset(); }

    // Waits for the dialog's window (polling the service meanwhile, which must stay quiet).
    std::optional<xcb_window_t> wait_for_window(std::string_view title) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_FALSE(io->poll());
            if (!PresetIoProbe::pending(*io)) return std::nullopt;
            if (auto w = window_titled(x, title)) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
    // Presses a key into the dialog until the request is over (the first may come before the
    // dialog takes keys); its event, if any.
    std::optional<PresetIoEvent> press_until_done(xcb_window_t dialog, uint32_t keysym) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto next_key = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        while (std::chrono::steady_clock::now() < end) {
            if (auto event = io->poll()) return event;
            if (!PresetIoProbe::pending(*io)) return std::nullopt;
            if (std::chrono::steady_clock::now() >= next_key) {
                x.focus(dialog);
                x.key(keysym);
                next_key += std::chrono::milliseconds(700);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the dialog did not end";
        return std::nullopt;
    }
};

TEST(Zenity, ExportsThroughTheRealDialogAndImportCancels) {
    if (!find_dialog_program([](const char* name) -> const char* {
            return std::string_view(name) == "POLYMOBBET_DIALOG" ? nullptr : std::getenv(name);
        }))
        GTEST_SKIP() << "zenity is not installed (Debian package zenity)";
    ZenityRig r;
    const std::string text = "name = Deep Pad\np1 = 0.5\n";
    r.io->export_text("Deep Pad.preset", text);
    ASSERT_TRUE(PresetIoProbe::pending(*r.io));
    const std::optional<xcb_window_t> dialog = r.wait_for_window("Export Preset");
    ASSERT_TRUE(dialog) << "no \"Export Preset\" window appeared";
    // zenity is asked to attach the dialog to the host's window; its file chooser does not
    // (its other dialogs do), so the window's transient hint is not checked here.

    const std::optional<PresetIoEvent> saved = r.press_until_done(*dialog, XK_RETURN);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->kind, PresetIoEvent::Kind::Exported) << saved->text;
    EXPECT_EQ(saved->text, "Deep Pad.preset");
    std::ifstream in(r.home / "Deep Pad.preset", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);

    r.io->import();
    const std::optional<xcb_window_t> open = r.wait_for_window("Import Presets");
    ASSERT_TRUE(open) << "no \"Import Presets\" window appeared";
    EXPECT_FALSE(r.press_until_done(*open, XK_ESCAPE));
    EXPECT_FALSE(PresetIoProbe::pending(*r.io));
}

}  // namespace
}  // namespace tessiline::host_native
