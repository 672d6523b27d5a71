/*
 * Tests List, a scrolling list of text rows that gains a scroll bar when its rows outgrow the
 * viewport. ListRig builds one over an editor state and feeds it input events; its callback
 * records each chosen row and answers close, so a Close reply shows a choice was made. The
 * expected numbers follow from 18-point rows inside a 3-point inset, a track inset 5 points at top
 * and bottom, and a thumb at least 16 points high but no longer than its track. Cases cover
 * geometry, scrolling, pointer choice, hover damage, keys and painting.
 */
#include "tessiline/src/list.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "tessiline-core/src/widget.hpp"
#include "tessiline/tests/pixels.hpp"
#include "tessiline/tests/view_fixture.hpp"

namespace tessiline {
namespace {

using namespace testing;
using core::InputEvent;
using core::Key;
using core::NamedKey;
using Kind = OverlayReply::Kind;

// Labels Row 0 to Row n-1; only their count matters to the geometry.
std::vector<std::string> rows(size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back("Row " + std::to_string(i));
    return out;
}

// A list over an editor state, recording what it chooses.
struct ListRig {
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};
    std::vector<uint64_t> chosen;
    List list;

    // The callback captures this, so a ListRig has to stay where it was built.
    ListRig(core::Rect rect, size_t n)
        : list(rect, rows(n), [this](uint64_t row, EditorState&) {
              chosen.push_back(row);
              return OverlayReply::close();
          }) {}

    // Every event is stamped at time 0 and handled against the rig's editor state.
    OverlayReply send(InputEvent::Data data) {
        return list.handle_event({0.0, std::move(data)}, *rig.state);
    }
    OverlayReply press(float x, float y) { return send(InputEvent::Press{{}, {x, y}, {}}); }
    OverlayReply release(float x, float y) { return send(InputEvent::Release{{}, {x, y}, {}}); }
    OverlayReply move(float x, float y) { return send(InputEvent::Move{{}, {x, y}}); }
    OverlayReply wheel(float dy) { return send(InputEvent::Wheel{{}, {0, 0}, {0, dy}}); }
    OverlayReply key(NamedKey k, bool pressed = true) {
        return send(InputEvent::KeyInput{Key::named(k), {}, pressed});
    }
};

// Ten rows in a 108-point viewport (6 rows) at (20, 30): bar present, maximum scroll 72, track
// 104 high, thumb 62.4 high.
constexpr core::Rect TEN_ROWS{20, 30, 100, 114};

// The TEN_ROWS thumb is 104 × 108 / 180 = 62.4 high; the cases expect 62, starting at y 35.
TEST(ListGeometry, BarThumbAndRowsFollowTheRowCountAndViewport) {
    struct Case {
        const char* what;
        core::Rect rect;
        size_t n;
        float scroll;
        bool bar;
        float max_scroll;
        float thumb_top, thumb_bottom;  // with a bar
        float probe_x, probe_y;         // a point and the row under it
        std::optional<uint64_t> row;
    };
    // TEN_ROWS rows start at y 33, so at scroll 36 y 33 is row (0 + 36) / 18 = 2, and the thumb
    // top is 35 + 42 × 36 / 72 = 56. For 1000 rows the max scroll is 18000 - 108 = 17892 and the
    // thumb falls to its 16-point floor. A 20-high rect has a 10-point track that caps the thumb;
    // a 4-high rect leaves no viewport, so all 54 points are scroll.
    const Case cases[] = {
        {"empty", {0, 0, 100, 60}, 0, 0, false, 0, 0, 0, 50, 10, std::nullopt},
        {"rows that fit use the full width", {0, 0, 100, 60}, 3, 0, false, 0, 0, 0, 97, 40, 2},
        {"no row below the last", {0, 0, 100, 60}, 2, 0, false, 0, 0, 0, 50, 50, std::nullopt},
        {"the bar column holds no row", TEN_ROWS, 10, 0, true, 72, 35, 97, 111.5f, 40,
         std::nullopt},
        {"rows end 9 points before the edge", TEN_ROWS, 10, 0, true, 72, 35, 97, 110.9f, 40, 0},
        {"the thumb moves with the scroll", TEN_ROWS, 10, 36, true, 72, 56, 118, 50, 33, 2},
        {"the thumb at the end", TEN_ROWS, 10, 72, true, 72, 77, 139, 50, 140.9f, 9},
        {"a long list keeps a 16-point thumb", TEN_ROWS, 1000, 0, true, 17892, 35, 51, 50, 140, 5},
        {"a short track is the thumb's limit", {0, 0, 100, 20}, 5, 0, true, 76, 5, 15, 50, 10, 0},
        {"a list lower than its insets", {0, 0, 100, 4}, 3, 0, true, 54, 5, 1, 50, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        ListRig r(c.rect, c.n);
        r.list.set_scroll(c.scroll);
        EXPECT_EQ(r.list.has_bar(), c.bar) << c.what;
        EXPECT_FLOAT_EQ(r.list.max_scroll(), c.max_scroll) << c.what;
        if (c.bar) {
            EXPECT_FLOAT_EQ(r.list.thumb().top, c.thumb_top) << c.what;
            EXPECT_FLOAT_EQ(r.list.thumb().bottom, c.thumb_bottom) << c.what;
        }
        EXPECT_EQ(r.list.row_at(c.probe_x, c.probe_y), c.row) << c.what;
        // cursor_at gives 1 over a row and 0 elsewhere, the bar column included.
        EXPECT_EQ(r.list.cursor_at(c.probe_x, c.probe_y), c.row ? 1 : 0) << c.what;
    }
}

TEST(ListGeometry, OpenersCentreTheSelectedRowAndTheOpaqueRectIsInsetBy3) {
    // Seventeen rows in a 12-row viewport: the maximum scroll is 90.
    struct Case {
        uint64_t row;
        float scroll;
    };
    // 17 rows in 222 points: viewport 216, content 306, max scroll 90. Row 8's centre is 153 and
    // the viewport's 108, so scroll 45; row 3 would need a negative scroll and row 16 would need
    // 189, both clamped.
    for (const Case c : {Case{0, 0}, Case{3, 0}, Case{8, 45}, Case{16, 90}}) {
        ListRig r({0, 0, 80, 222}, 17);
        r.list.select_centred(c.row);
        EXPECT_EQ(r.list.selected(), c.row);
        EXPECT_FLOAT_EQ(r.list.scroll(), c.scroll) << c.row;
    }
    // The list rect less 3 on each side; a width or height of 6 leaves nothing, so there is no
    // opaque rect.
    EXPECT_EQ(ListRig({10, 10, 50, 40}, 1).list.opaque_rect(), (core::Rect{13, 13, 44, 34}));
    EXPECT_EQ(ListRig({10, 10, 6, 40}, 1).list.opaque_rect(), std::nullopt);
    EXPECT_EQ(ListRig({10, 10, 50, 6}, 1).list.opaque_rect(), std::nullopt);
}

TEST(ListScrolling, WheelTrackAndThumbKeepTheOffsetInRange) {
    ListRig r(TEN_ROWS, 10);
    // The wheel: -1 line is 18 points further down; nothing changes at either end.
    EXPECT_EQ(r.wheel(1).kind, Kind::None);
    // Wheeling up at the top, or down at the bottom, changes nothing and replies None; a NaN delta
    // is ignored too.
    EXPECT_EQ(r.wheel(-1).kind, Kind::Repaint);
    EXPECT_FLOAT_EQ(r.list.scroll(), 18);
    EXPECT_EQ(r.wheel(-100).kind, Kind::Repaint);
    EXPECT_FLOAT_EQ(r.list.scroll(), 72);
    EXPECT_EQ(r.wheel(-1).kind, Kind::None);
    EXPECT_EQ(r.wheel(NAN).kind, Kind::None);
    EXPECT_FLOAT_EQ(r.list.scroll(), 72);

    // The track: above the thumb pages up by vh - 18, below it down.
    EXPECT_EQ(r.press(113, 40).kind, Kind::Repaint);
    // Scroll was 72, so the thumb sat at 77..139 and y 40 lay above it: paging up by 108 - 18 = 90
    // clamps to 0.
    EXPECT_FLOAT_EQ(r.list.scroll(), 0);
    // At scroll 0 the thumb is 35..97, so y 120 is below it and 0 + 90 clamps to 72.
    EXPECT_EQ(r.press(113, 120).kind, Kind::Repaint);
    EXPECT_FLOAT_EQ(r.list.scroll(), 72);
    r.list.set_scroll(0);

    // The thumb (35..97): travel 104 - 62 = 42 points for 72 points of scroll.
    EXPECT_EQ(r.press(114, 40).kind, Kind::Repaint);
    EXPECT_TRUE(r.list.thumb_dragging());
    // The drag follows y alone: 21 of the 42 travel points is half of 72, so 36, and x 500 outside
    // the list doesn't matter.
    EXPECT_EQ(r.move(500, 61).kind, Kind::Repaint);
    EXPECT_FLOAT_EQ(r.list.scroll(), 36);
    // A NaN position is ignored, and huge moves clamp to either end.
    EXPECT_EQ(r.move(114, NAN).kind, Kind::None);
    EXPECT_FLOAT_EQ(r.list.scroll(), 36);
    r.move(114, 1e30f);
    EXPECT_FLOAT_EQ(r.list.scroll(), 72);
    r.move(114, -1e30f);
    EXPECT_FLOAT_EQ(r.list.scroll(), 0);
    // Ending a drag repaints but chooses and selects nothing.
    EXPECT_EQ(r.release(114, 40).kind, Kind::Repaint);
    EXPECT_FALSE(r.list.thumb_dragging());
    EXPECT_TRUE(r.chosen.empty());
    EXPECT_EQ(r.list.selected(), std::nullopt);
}

TEST(ListScrolling, PagingAViewportShorterThanTwoRowsStillMoves) {
    ListRig r({0, 0, 100, 24}, 10);  // vh 18: vh - 18 would not move
    // x 95 is in the bar column and y 20 below the 5..19 thumb, so this pages down, one 18-point
    // row.
    r.press(95, 20);
    EXPECT_FLOAT_EQ(r.list.scroll(), 18);
}

TEST(ListPointer, AReleaseOnThePressedRowChoosesIt) {
    ListRig r(TEN_ROWS, 10);
    // Row 2 spans y 69..87.
    EXPECT_EQ(r.press(50, 70).kind, Kind::Repaint);
    // A press selects the row under it and marks it pressed; choosing waits for the release.
    EXPECT_EQ(r.list.selected(), 2u);
    EXPECT_EQ(r.list.pressed(), 2u);
    // Releasing on another row clears pressed but keeps the selection.
    EXPECT_EQ(r.release(50, 90).kind, Kind::None);  // on row 3: nothing chosen
    EXPECT_EQ(r.list.selected(), 2u);
    EXPECT_EQ(r.list.pressed(), std::nullopt);
    EXPECT_TRUE(r.chosen.empty());

    r.press(50, 70);
    EXPECT_EQ(r.release(50, 86).kind, Kind::Close);  // the callback's reply
    EXPECT_EQ(r.chosen, std::vector<uint64_t>{2});

    // A press on no row clears pressed; numbers that are no points select nothing.
    r.press(50, 70);
    // y 20 is above the first row at 33: the press clears pressed, so the release on row 2 chooses
    // nothing.
    EXPECT_EQ(r.press(50, 20).kind, Kind::None);
    EXPECT_EQ(r.release(50, 70).kind, Kind::None);
    // NaN and huge coordinates hit no row.
    EXPECT_EQ(r.press(NAN, NAN).kind, Kind::None);
    EXPECT_EQ(r.press(1e30f, -1e30f).kind, Kind::None);
    EXPECT_EQ(r.chosen.size(), 1u);
}

TEST(ListPointer, HoverDamagesOnlyTheRowsItLeavesAndEnters) {
    ListRig r(TEN_ROWS, 10);
    // Row 0 spans 24..42 on screen and the viewport begins at 33, so its damage is clipped to 9
    // points high.
    r.list.set_scroll(9);  // row 0 shows its lower half
    OverlayReply in = r.move(50, 34);
    ASSERT_EQ(in.kind, Kind::Damage);
    EXPECT_EQ(in.damage, (std::vector<core::Rect>{{21, 33, 98, 9}}));
    EXPECT_EQ(r.move(60, 40).kind, Kind::None);  // still row 0
    OverlayReply next = r.move(50, 50);
    ASSERT_EQ(next.kind, Kind::Damage);
    // Moving to row 1 (42..60) damages the row left and the row entered, in that order.
    EXPECT_EQ(next.damage, (std::vector<core::Rect>{{21, 33, 98, 9}, {21, 42, 98, 18}}));
    OverlayReply out = r.move(50, 10);
    ASSERT_EQ(out.kind, Kind::Damage);
    // Leaving the list damages only the row left and clears hover.
    EXPECT_EQ(out.damage, (std::vector<core::Rect>{{21, 42, 98, 18}}));
    EXPECT_EQ(r.list.hover(), std::nullopt);
    EXPECT_EQ(r.move(NAN, 50).kind, Kind::None);
}

TEST(ListKeys, SelectionMovesAndStaysInView) {
    struct Case {
        const char* what;
        size_t n;
        float height;
        std::optional<uint64_t> from;
        NamedKey key;
        std::optional<uint64_t> to;
        float scroll;
    };
    // TEN_ROWS-high rects show 6 rows: row 6 ends at 126, so reaching it scrolls 18; a page is 6
    // rows; 17 + 6 stops at 19, max scroll 360 - 108 = 252. A 10-high rect has a 4-point viewport,
    // a page moves one row, and row 1's end at 36 needs scroll 32. With nothing selected, any
    // movement key selects row 0.
    const Case cases[] = {
        {"down", 10, 114, 0, NamedKey::ArrowDown, 1, 0},
        {"down into view", 10, 114, 5, NamedKey::ArrowDown, 6, 18},
        {"down on the last row", 10, 114, 9, NamedKey::ArrowDown, 9, 72},
        {"up on the first row", 10, 114, 0, NamedKey::ArrowUp, 0, 0},
        {"up with nothing selected", 10, 114, std::nullopt, NamedKey::ArrowUp, 0, 0},
        {"down with nothing selected", 10, 114, std::nullopt, NamedKey::ArrowDown, 0, 0},
        {"page down by six rows", 20, 114, 0, NamedKey::PageDown, 6, 18},
        {"page down stops at the end", 20, 114, 17, NamedKey::PageDown, 19, 252},
        {"page up stops at 0", 20, 114, 4, NamedKey::PageUp, 0, 0},
        {"page with a viewport under one row", 20, 10, 0, NamedKey::PageDown, 1, 32},
        {"page up with nothing selected", 20, 114, std::nullopt, NamedKey::PageUp, 0, 0},
        {"end", 20, 114, 0, NamedKey::End, 19, 252},
        {"home", 20, 114, 19, NamedKey::Home, 0, 0},
    };
    for (const Case& c : cases) {
        ListRig r({0, 0, 100, c.height}, c.n);
        if (c.from) {
            r.list.set_selected(c.from);
            r.key(NamedKey::Home);  // scroll the start row into view the same way
            for (uint64_t i = 0; i < *c.from; ++i) r.key(NamedKey::ArrowDown);
        }
        EXPECT_EQ(r.key(c.key).kind, Kind::Repaint) << c.what;
        EXPECT_EQ(r.list.selected(), c.to) << c.what;
        EXPECT_FLOAT_EQ(r.list.scroll(), c.scroll) << c.what;
    }
}

TEST(ListKeys, EnterChoosesAndOtherKeysDoNothing) {
    ListRig r(TEN_ROWS, 10);
    // Enter with nothing selected chooses nothing.
    EXPECT_EQ(r.key(NamedKey::Enter).kind, Kind::None);  // nothing selected
    r.list.set_selected(4);
    // A key release, Tab and character keys change nothing and reply None.
    EXPECT_EQ(r.key(NamedKey::ArrowDown, false).kind, Kind::None);  // a release
    EXPECT_EQ(r.key(NamedKey::Tab).kind, Kind::None);
    EXPECT_EQ(r.send(InputEvent::KeyInput{Key::character(U'x'), {}, true}).kind, Kind::None);
    EXPECT_EQ(r.list.selected(), 4u);
    EXPECT_EQ(r.key(NamedKey::Enter).kind, Kind::Close);
    EXPECT_EQ(r.chosen, std::vector<uint64_t>{4});
    // Leave, Cancel and dropped files are ignored.
    for (const InputEvent::Data& d :
         {InputEvent::Data{InputEvent::Leave{}}, InputEvent::Data{InputEvent::Cancel{}},
          InputEvent::Data{InputEvent::DropFiles{{"a.preset"}, {50, 50}}}})
        EXPECT_EQ(r.send(d).kind, Kind::None);
}

// With no rows, movement keys, Enter, presses and the wheel all reply None and leave nothing
// selected.
TEST(ListKeys, AnEmptyListIgnoresKeysAndPresses) {
    ListRig r({0, 0, 100, 60}, 0);
    for (NamedKey k : {NamedKey::ArrowDown, NamedKey::End, NamedKey::Enter, NamedKey::PageDown})
        EXPECT_EQ(r.key(k).kind, Kind::None);
    EXPECT_EQ(r.press(50, 10).kind, Kind::None);
    EXPECT_EQ(r.wheel(-1).kind, Kind::None);
    EXPECT_EQ(r.list.selected(), std::nullopt);
}

// What a painted list shows at a device pixel: panel, selection and scroll bar in the theme's
// colours over a black canvas.
TEST(ListPainting, PanelRowsAndBarInTheThemeColours) {
    const core::Theme theme = core::Theme::defaults();
    const core::ThemeScope scope(theme);
    ListRig r(TEN_ROWS, 10);
    r.list.set_selected(1);
    r.list.set_row_flags({0, 1});
    // At scale 2 each point is two device pixels; at() converts point coordinates to them.
    const float s = 2.0f;
    const text::Pixmap target(300, 300);
    target.fill({0, 0, 0, 255});
    cairo_t* cr = cairo_create(target.surface());
    r.list.paint(cr, {s, 0, 0});
    cairo_destroy(cr);
    const auto at = [&](float x, float y) {
        return target.pixel(static_cast<int32_t>(x * s), static_cast<int32_t>(y * s));
    };
    const auto& c = theme.colours;
    // The panel behind row 3, the selection behind row 1 (its right end, clear of the text).
    EXPECT_TRUE(near(at(100, 90), c[0]));
    EXPECT_TRUE(near(at(108, 60), over(c[6], c[0])));
    // Track below the thumb (35..97) and the thumb.
    EXPECT_TRUE(near(at(114.5f, 120), over(c[8], c[0])));
    EXPECT_TRUE(near(at(114.5f, 50), over(c[9], over(c[8], c[0]))));
    // Outside the panel nothing is drawn.
    EXPECT_TRUE(near(at(10, 10), {0, 0, 0, 255}));
}

}  // namespace
}  // namespace tessiline
