// The modulation page as a user meets it: opened from the matrix button of the product's editor,
// played through the script driver.
#include "src/src/mod_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "curves/src/param_index.hpp"
#include "src/src/product_editor.hpp"
#include "src/src/skin.hpp"
#include "tessiline-base/tests/scratch_dir.hpp"
#include "tessiline/tests/overlay_points.hpp"
#include "tools/gui_script/src/driver.hpp"
#include "tools/gui_script/tests/script_rig.hpp"

namespace polymobbet::gui_script {
namespace {

using curves::mod_param;
using tessiline::core::DeviceRect;
using tessiline::model::EditSource;

// The product's editor with a script driver.
struct PageRig : testing::ScriptRig {
    // Values the host set (no undo step).
    void host(std::initializer_list<std::pair<uint32_t, float>> values) {
        auto h = editor.state().model().handle(EditSource::Host);
        for (const auto& [param, value] : values) h.set(param, value);
        editor.state().flush_edits();
    }
    uint32_t active() { return count_active_slots(editor.state().model()); }
    bool lamp() {
        return editor.state().binding(MATRIX_BUTTON).visual(editor.state().model()).value == 1.0f;
    }
};

// The page is 626 x 182 at (108, 199), its header 20 points high; these are the middles of
// the cells of slot n (0..7) and of its columns.
constexpr float COLUMN_MIDDLES[] = {122, 145, 198, 291, 396, 494, 580, 666, 721};
enum Column { ON, NUMBER, SOURCE, DEST, DEPTH, CURVE, SCALE_BY, SCALE_CURVE, RESET };

std::string cell(uint32_t slot, Column column) {
    return tessiline::number_text(COLUMN_MIDDLES[column]) + " " +
           tessiline::number_text(230.0f + 20.0f * static_cast<float>(slot));
}

// The middle of row i of a value menu whose top is at y and that is not scrolled.
std::string menu_row(float x, float top, int row) {
    return tessiline::number_text(x) + " " +
           tessiline::number_text(
               tessiline::testing::list_row_middle(top, static_cast<uint64_t>(row)));
}

constexpr const char* OPEN_MOD_PAGE = "click 56.26 396\n";
constexpr const char* ALL_DIM_BUT_SLOT_1 = "table 8 rows [108 199 626 182] dim 1 2 3 4 5 6 7";

// The page's line with the pointer on a cell.
std::string hovering(int row, Column column, std::string_view rest = "dim 1 2 3 4 5 6 7") {
    return "overlay\ttable 8 rows [108 199 626 182] hover " + std::to_string(row) + " " +
           std::to_string(static_cast<int>(column)) + " " + std::string(rest);
}

std::string params(uint32_t slot) {
    std::string out;
    for (const std::string_view field : curves::SLOT_FIELD_NAMES)
        out += "print param \"Mod " + std::to_string(slot + 1) + " " + std::string(field) + "\"\n";
    return out;
}

TEST(ModulationPage, SlotEditsAsTheUserMeetsThem) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, float>> host;
        std::string script;  // after the page opens
        std::vector<std::string> printed;
        uint32_t active;  // slots acting at the end
    };
    const uint32_t slot2 = mod_param(1, curves::SLOT_ON), slot3 = mod_param(2, curves::SLOT_ON);
    const Case cases[] = {
        {"the defaults: slot 1 alone acts",
         {},
         "print overlays\n",
         {std::string("overlay\t") + ALL_DIM_BUT_SLOT_1},
         1},
        {"a Source on a blank slot switches it on; one undo takes both back",
         {},
         "click " + cell(1, SOURCE) + "\nprint overlays\nclick " + menu_row(200, 53, 2) +
             "\nprint overlays\nprint param \"Mod 2 Source\"\nprint param \"Mod 2 On\"\n"
             "undo\nprint param \"Mod 2 Source\"\nprint param \"Mod 2 On\"\n",
         {hovering(1, SOURCE), "overlay\tlist 16 rows [155 53 100 186] selected 0",
          hovering(1, SOURCE), "param\tMod 2 Source\t2\tVelocity", "param\tMod 2 On\t1\tOn",
          "param\tMod 2 Source\t0\tEnv", "param\tMod 2 On\t0\tOff"},
         1},
        {"a Source on a slot with only a depth leaves it off",
         {{slot2 + curves::SLOT_DEPTH, 0.5f}},
         "click " + cell(1, SOURCE) + "\nclick " + menu_row(200, 53, 2) +
             "\nprint param \"Mod 2 Source\"\nprint param \"Mod 2 On\"\n",
         {"param\tMod 2 Source\t2\tVelocity", "param\tMod 2 On\t0\tOff"},
         1},
        {"the reset of slot 1 zeroes all seven in one step",
         {},
         "click " + cell(0, RESET) + "\nprint overlays\n" + params(0) + "undo\n" + params(0),
         {hovering(0, RESET, "dim 0 1 2 3 4 5 6 7"), "param\tMod 1 On\t0\tOff",
          "param\tMod 1 Source\t0\tEnv", "param\tMod 1 Dest\t0\tPitch",
          "param\tMod 1 Curve\t0\tLin", "param\tMod 1 Scale By\t0\tNone",
          "param\tMod 1 Scale Curve\t0\tLin", "param\tMod 1 Depth\t0\t0 %",
          "param\tMod 1 On\t1\tOn", "param\tMod 1 Source\t7\tSpread", "param\tMod 1 Dest\t8\tPan",
          "param\tMod 1 Curve\t0\tLin", "param\tMod 1 Scale By\t0\tNone",
          "param\tMod 1 Scale Curve\t0\tLin", "param\tMod 1 Depth\t1\t100 %"},
         1},
        {"a slot on with no depth is dim and not counted",
         {{mod_param(0, curves::SLOT_DEPTH), 0.0f}},
         "print overlays\n",
         {"overlay\ttable 8 rows [108 199 626 182] dim 0 1 2 3 4 5 6 7"},
         0},
        {"switching a slot with a route and a depth on brings it to life",
         {{slot3 + curves::SLOT_DEPTH, -0.25f}, {slot3 + curves::SLOT_DEST, 5}},
         "click " + cell(2, ON) + "\nprint overlays\nprint param \"Mod 3 On\"\n",
         {hovering(2, ON, "dim 1 3 4 5 6 7"), "param\tMod 3 On\t1\tOn"},
         2},
        {"engine-wide destinations are marked for a per-voice source",
         {{slot2 + curves::SLOT_SOURCE, float(curves::SRC_VELOCITY)}},
         "click " + cell(1, DEST) + "\nprint overlays\n",
         {hovering(1, DEST), "overlay\tlist 17 rows [241 53 100 186] selected 0 dim 15 16"},
         1},
        {"an engine-wide destination marks the per-voice sources",
         {{slot3 + curves::SLOT_DEST, float(curves::DEST_VIBRATO_SPEED)}},
         "click " + cell(2, SOURCE) + "\nprint overlays\n",
         {hovering(2, SOURCE),
          "overlay\tlist 16 rows [155 73 100 186] selected 0 dim 0 2 3 5 6 7 8 9 10 11 13 14"},
         1},
        {"Scale By None always fits; per-voice sources do not",
         {{slot3 + curves::SLOT_DEST, float(curves::DEST_REPEAT_RATE)},
          {slot3 + curves::SLOT_SOURCE, float(curves::SRC_LFO)}},
         "click " + cell(2, SCALE_BY) + "\nprint overlays\n",
         {hovering(2, SCALE_BY),
          "overlay\tlist 17 rows [537 73 100 186] selected 0 dim 1 3 4 6 7 8 9 10 11 12 14 15"},
         1},
    };
    for (const Case& c : cases) {
        PageRig r;
        for (const auto& [param, value] : c.host) r.host({{param, value}});
        r.run(std::string(OPEN_MOD_PAGE) + c.script);
        EXPECT_EQ(r.printed(), c.printed) << c.what;
        EXPECT_EQ(r.active(), c.active) << c.what;
        EXPECT_EQ(r.lamp(), c.active > 0) << c.what;
        EXPECT_EQ(matrix_tooltip(r.editor.state().model()),
                  "Matrix  " + std::to_string(c.active) + (c.active == 1 ? " slot" : " slots") +
                      " active")
            << c.what;
    }
}

TEST(ModulationPage, DestThroughItsMenuThenADepthDragThenCloseEachUndoneInTurn) {
    PageRig r;
    r.run(std::string(OPEN_MOD_PAGE) + "click " + cell(1, DEST) + "\nprint overlays\nclick " +
          menu_row(290, 53, 5) +
          "\nprint param \"Mod 2 Dest\"\n"
          // Three quarters of the range: from the middle (0 %) a quarter of 300 points right.
          "press 396 250\nmove 430 262\nprint overlays\nmove 471 250\nrelease 471 250\n"
          "print param \"Mod 2 Depth\"\n"
          "click 723 210\nprint overlays\nprint preset\n"
          "undo\nprint param \"Mod 2 Depth\"\nprint param \"Mod 2 Dest\"\n"
          "undo\nprint param \"Mod 2 Depth\"\nprint param \"Mod 2 Dest\"\n");
    EXPECT_EQ(r.printed(), (std::vector<std::string>{
                               hovering(1, DEST),
                               "overlay\tlist 17 rows [241 53 100 186] selected 0 dim 15 16",
                               "param\tMod 2 Dest\t5\tCutoff",
                               hovering(1, DEPTH, "drag 49 dim 1 2 3 4 5 6 7"),
                               "param\tMod 2 Depth\t0.5\t50 %",
                               "overlay\t(none)",
                               "preset\t(none)\tmodified",
                               "param\tMod 2 Depth\t0\t0 %",
                               "param\tMod 2 Dest\t5\tCutoff",
                               "param\tMod 2 Depth\t0\t0 %",
                               "param\tMod 2 Dest\t0\tPitch",
                           }));
    EXPECT_FALSE(r.editor.state().undo());  // two steps, both taken back
    EXPECT_FALSE(r.editor.state().model().any_gesture_open());
}

// A depth drag whose release never comes, or that a menu covers, ends where it is at the first
// sign of it, its gesture closed: the moves after it change nothing, and one undo takes the drag
// back.
TEST(ModulationPage, ADepthDragWhoseReleaseIsLostEndsWhereItIs) {
    struct Case {
        const char* what;
        std::string sign;
    };
    const Case cases[] = {
        {"the window hidden", "hide\n"},
        // On the header row straight above, so the move there leaves the depth as it is.
        {"a second press", "press 430 212\n"},
        // A menu over the page, which takes the moves after it as its hover.
        {"a menu opened over the page", "menu wave\n"},
    };
    for (const Case& c : cases) {
        PageRig r;
        // Slot 2's depth dragged 34 points right of its middle: 23 %.
        r.run(std::string(OPEN_MOD_PAGE) + "press " + cell(1, DEPTH) + "\nmove 430 250\n" + c.sign +
              "move 471 250\nrelease 471 250\nprint param \"Mod 2 Depth\"\n");
        EXPECT_EQ(r.printed(), std::vector<std::string>{"param\tMod 2 Depth\t0.22666669\t23 %"})
            << c.what;
        EXPECT_FALSE(r.editor.state().model().any_gesture_open()) << c.what;
        EXPECT_TRUE(r.editor.state().undo()) << c.what;
        EXPECT_EQ(r.editor.state().model().value(mod_param(1, curves::SLOT_DEPTH)), 0.0f) << c.what;
    }
}

// The matrix button's pixels in the editor's current frame.
std::vector<uint32_t> button_pixels(const OffscreenEditor& editor, float scale) {
    const tessiline::core::Rect b = product_layout().controls.at(MATRIX_BUTTON).rect;
    std::vector<uint32_t> pixels;
    const tessiline::text::Pixmap& frame = editor.frame();
    frame.flush();
    for (int y = static_cast<int>(b.y * scale); y < static_cast<int>((b.y + b.h) * scale); ++y)
        for (int x = static_cast<int>(b.x * scale); x < static_cast<int>((b.x + b.w) * scale); ++x)
            pixels.push_back(frame.row(y)[x]);
    return pixels;
}

TEST(ModulationPage, TheResetOfTheOnlyActiveSlotPutsTheLampOutInTheNextPicture) {
    for (const float zoom : {1.0f, 2.0f}) {
        const tessiline::testing::ScratchDir dir("mod-page");
        const std::string png = dir.file("mod_page_lamp.png");
        PageRig r;
        r.editor.set_scale(zoom);
        r.run(std::string(OPEN_MOD_PAGE) + "png " + png + "\n");
        const std::vector<uint32_t> lit = button_pixels(r.editor, zoom);
        r.printed();
        r.run("click " + cell(0, RESET) + "\nprint param \"Mod 1 On\"\npng " + png + "\n");
        EXPECT_EQ(r.printed()[0], "param\tMod 1 On\t0\tOff");
        const std::vector<uint32_t> out = button_pixels(r.editor, zoom);
        EXPECT_NE(out, lit) << zoom;

        // The same button on a faceplate whose slot 1 was never on.
        OffscreenEditor unlit;
        unlit.set_scale(zoom);
        unlit.state().model().handle(EditSource::Host).set(mod_param(0, curves::SLOT_ON), 0.0f);
        unlit.render();
        EXPECT_EQ(out, button_pixels(unlit, zoom)) << zoom;
    }
}

// Whether a device rectangle lies wholly inside another.
bool within(const DeviceRect& a, const DeviceRect& b) {
    return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
}

TEST(ModulationPage, HostChangesRedrawOnlyTheirRowsAndTheButtonOnTheNextFrame) {
    PageRig r;
    r.run(std::string(OPEN_MOD_PAGE) + "wait 50\n");  // the meters' first ticks are behind
    const DeviceRect button{26, 385, 61, 22};
    // Slot 3's depth, automated by the host while the page is open: its row and the lamp.
    r.editor.audio().bridge().set_from_host(mod_param(2, curves::SLOT_DEPTH), 0.5f);
    r.editor.tick(r.driver.now() + 16);
    std::vector<DeviceRect> drawn = r.editor.render();
    const DeviceRect row3{109, 260, 624, 20};
    ASSERT_FALSE(drawn.empty());
    for (const DeviceRect& d : drawn)
        EXPECT_TRUE(within(d, row3) || within(d, button))
            << d.x << " " << d.y << " " << d.w << " " << d.h;
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                            [&](const DeviceRect& d) { return within(row3, d); }));
    r.run("print param \"Mod 3 Depth\"\n");
    EXPECT_EQ(r.printed(), std::vector<std::string>{"param\tMod 3 Depth\t0.5\t50 %"});

    // A loaded state that changes every slot redraws every row.
    std::vector<std::pair<uint32_t, float>> values;
    for (uint32_t n = 0; n < curves::SLOT_COUNT; ++n)
        values.push_back({mod_param(n, curves::SLOT_CURVE), 4.0f});
    r.editor.state().load_values(values);
    r.editor.tick(r.driver.now() + 32);
    drawn = r.editor.render();
    int64_t area = 0;
    for (const DeviceRect& d : drawn)
        if (within(d, {109, 220, 624, 160})) area += int64_t{d.w} * d.h;
    EXPECT_EQ(area, 624 * 160);
}

}  // namespace
}  // namespace polymobbet::gui_script
