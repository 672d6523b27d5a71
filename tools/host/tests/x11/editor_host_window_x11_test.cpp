// The host tool's own window around the module's editor ("gui <module> --window"), on an X
// server of the test's own (Xvfb): it sizes as a host sizes an embedded editor, and a factory
// preset named on the command line is in the module before the editor opens.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "tessiline-base/tests/scratch_dir.hpp"
#include "tessiline-core/src/raster.hpp"
#include "tools/host/src/editor_host_window.hpp"
#include "tools/host/src/gui_window.hpp"
#include "tools/host/tests/x11/host_loop.hpp"
#include "tools/host/tests/x11/window_pictures.hpp"
#include "tools/host_support/src/clap_module.hpp"
#include "tools/host_support/src/file_io.hpp"
#include "tools/host_support/src/hosted_plugin.hpp"

namespace polymobbet::host {
namespace {

using tessiline::host_native::SizeHints;
using tessiline::text::Pixmap;

const std::string PRODUCT_MODULE = POLYMOBBET_MODULE_PATH;

struct Hosted {
    std::shared_ptr<ClapModule> module = ClapModule::load(PRODUCT_MODULE);
    HostedPlugin plugin{module, FakeHostOptions{HOST_EXT_ALL, nullptr}};
};

// The host's loop until the window and the editor in it are at the size, the faceplate filling
// the window to its lower right corner (not a black area).
bool shown_at(Hosted& h, EditorHostWindow& editor, std::pair<uint32_t, uint32_t> size) {
    const auto done = [&] {
        if (editor.window().size() != size || editor.editor_size() != size) return false;
        const auto shot = editor.window().capture();
        if (!shot || std::pair(static_cast<uint32_t>(shot->width()),
                               static_cast<uint32_t>(shot->height())) != size)
            return false;
        const int w = shot->width(), hh = shot->height();
        return colours(*shot, w - w / 5, hh - hh / 5, w / 5, hh / 5) > 20u;
    };
    return run_until(
        h.plugin.host(), [&] { return editor.pump(); }, editor.window().fd(), done);
}

TEST(EditorHostWindow, TheWindowTakesTheSizeTheEditorAdjustsTo) {
    Hosted h;
    EditorHostWindow editor(h.plugin, "host", 1.0f);
    // The window manager is told the editor's range and shape.
    EXPECT_EQ(editor.window().size_hints(), (SizeHints{632, 336, 1684, 896, 842, 448}));
    EXPECT_TRUE(shown_at(h, editor, {842, 448}));

    struct Case {
        std::pair<uint32_t, uint32_t> given, taken;
    };
    // Each size taken differs from the one before, so waiting for it waits for this resize.
    const Case cases[] = {
        {{1000, 500}, {1053, 560}},   // between steps: the nearest zoom
        {{1684, 896}, {1684, 896}},   // a step itself
        {{300, 200}, {632, 336}},     // below the smallest
        {{3000, 1000}, {1684, 896}},  // past the largest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.given.first) + " x " + std::to_string(c.given.second));
        // As a window manager resizes the window for the user.
        editor.window().resize(c.given.first, c.given.second);
        EXPECT_TRUE(shown_at(h, editor, c.taken));
        EXPECT_EQ(editor.window().size(), c.taken);
        EXPECT_EQ(editor.editor_size(), c.taken);
        auto shot = editor.window().capture();
        ASSERT_TRUE(shot);
        ASSERT_EQ(
            std::pair(static_cast<uint32_t>(shot->width()), static_cast<uint32_t>(shot->height())),
            c.taken);
        // The faceplate fills the window to its lower right corner, not a black area.
        const int w = shot->width(), hh = shot->height();
        EXPECT_GT(colours(*shot, w - w / 5, hh - hh / 5, w / 5, hh / 5), 20u);
    }
    EXPECT_EQ(h.plugin.host().log_count_at_least(CLAP_LOG_ERROR), 0u);
}

// What "gui --window --screenshot" wrote, at zoom 1.
Pixmap window_shot(const std::optional<std::string>& preset, const std::string& file) {
    GuiOptions options;
    options.window = true;
    options.module = PRODUCT_MODULE;
    options.preset = preset;
    options.screenshot = file;
    options.after_ms = 300;
    std::ostringstream out, err;
    EXPECT_EQ(run_gui_window(options, out, err), 0) << err.str();
    std::string error;
    Pixmap shot = tessiline::core::decode_png(read_file_bytes(file), &error);
    EXPECT_TRUE(shot) << error;
    return shot;
}

TEST(EditorHostWindow, APresetNamedInAnyCaseIsInTheModuleBeforeTheEditorOpens) {
    const tessiline::testing::ScratchDir dir("editor-host");
    const Pixmap init = window_shot(std::nullopt, dir.file("gui-init.png"));
    const Pixmap preset = window_shot("cheery potato", dir.file("gui-preset.png"));
    ASSERT_EQ(init.width(), 842);
    ASSERT_EQ(preset.width(), 842);
    const auto differs = [&](int x0, int y0, int w, int h) {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) n += !(init.pixel(x, y) == preset.pixel(x, y));
        return n;
    };
    // The bar names the preset, and the controls show its values.
    EXPECT_GT(differs(188, 11, 108, 18), 50);
    EXPECT_GT(differs(0, 61, 842, 387), 200);
}

}  // namespace
}  // namespace polymobbet::host
