#include "tessiline/src/table.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-core/src/widget.hpp"
#include "tessiline/tests/view_fixture.hpp"

namespace tessiline {
namespace {

using namespace testing;
using core::InputEvent;
using core::Modifiers;
using Kind = OverlayReply::Kind;
using base::RuleError;

// Four columns over 278 points: the table's inner width at 280.
std::vector<TableColumn> columns() { return {{"On", 30}, {"Wave", 100}, {"Level", 100}, {"", 48}}; }

// Row 0: On, Wave (a plain menu), Pan (bipolar) and a button that counts its presses.
// Row 1: Sync, Division through a setter, Cut; dim while On is off; Division's "1/16" does not
//        fit it.
// Row 2: a text, the row's message (while Gain is above 1.5), Gain.
// Row 3: Offset, below the body until the table scrolls.
struct TableRig {
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};
    EditorState& state = *rig.state;
    int pressed = 0;
    std::vector<float> set_through_setter;
    Table table{RECT, columns(), rows(), state};

    static constexpr core::Rect RECT{10, 10, 280, 82};  // a body of 60 points: three rows

    std::vector<TableRow> rows() {
        std::vector<TableRow> out(4);
        out[0].cells = {TableCell::toggle(ON), TableCell::menu(WAVE), TableCell::slider(PAN),
                        TableCell::button("x", [this](EditorState&) { ++pressed; })};
        out[1].cells = {TableCell::toggle(SYNC),
                        TableCell::menu_with_setter(
                            [this](model::ParamModel& m, float v) {
                                set_through_setter.push_back(v);
                                gesture_plain(m, DIVISION, v);
                                gesture_plain(m, SYNC, 1.0f);
                            },
                            DIVISION),
                        TableCell::slider(CUT), TableCell::text_cell("")};
        out[1].inactive = [](const model::ParamModel& m) { return m.value(ON) < 0.5f; };
        out[1].incompatible = [](const model::ParamModel&, uint32_t param, uint32_t label) {
            return param == DIVISION && label == 3;
        };
        out[2].cells = {TableCell::text_cell("2"), TableCell::message(), TableCell::slider(GAIN),
                        TableCell::text_cell("")};
        out[2].message = [](const model::ParamModel& m) -> std::optional<std::string> {
            if (m.value(GAIN) > 1.5f) return "Too loud";
            return std::nullopt;
        };
        out[3].cells = {TableCell::text_cell("3"), TableCell::text_cell(""),
                        TableCell::slider(OFFSET), TableCell::text_cell("")};
        return out;
    }

    // The middle of a cell as the table lays it out now.
    core::Point at(size_t row, size_t column) const {
        const core::Rect c = table.cell_rect(row, column);
        return {c.x + c.w / 2, c.y + c.h / 2};
    }
    OverlayReply send(InputEvent::Data data) { return table.handle_event({0.0, data}, state); }
    OverlayReply press(core::Point p, Modifiers mods = {}) {
        return send(InputEvent::Press{mods, p, {}});
    }
    OverlayReply move(core::Point p, Modifiers mods = {}) {
        return send(InputEvent::Move{mods, p});
    }
    OverlayReply release(core::Point p) { return send(InputEvent::Release{{}, p, {}}); }
    OverlayReply wheel(core::Point p, float dy, Modifiers mods = {}) {
        return send(InputEvent::Wheel{mods, p, {0, dy}});
    }
    // A host change, as the editor tick takes it in.
    void host(uint32_t param, float value) {
        rig.link->host_changes.push_back({param, value});
        state.pull_link_changes();
    }
    std::vector<core::Rect> damage() {
        const OverlayDamage d = table.refresh(state);
        EXPECT_NE(d.kind, OverlayDamage::Kind::Bounds);
        return d.rects;
    }
    // Undoes one step; true when there was one.
    bool undo() { return state.undo(); }
};

core::Rect strip(float top, float h = 20) { return {11, top, 278, h}; }

TEST(TableConstruction, RowsThatDoNotFitTheColumnsOrTheParamTableStop) {
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};
    struct Case {
        std::vector<TableCell> cells;
        std::string message;
    };
    const Case cases[] = {
        {{TableCell::toggle(ON), TableCell::menu(WAVE), TableCell::slider(PAN)},
         "table row 1 has 3 cells for 4 columns. Give every row one cell per column"},
        {{TableCell::toggle(ON), TableCell::menu(WAVE), TableCell::slider(PARAM_COUNT),
          TableCell::text_cell("")},
         "table row 1, column \"Level\" is bound to param 9 but the param table has only 9 "
         "entries"},
        {{TableCell::toggle(ON), TableCell::menu_with_icons(nullptr, 1000), TableCell::slider(PAN),
          TableCell::text_cell("")},
         "table row 1, column \"Wave\" is bound to param 1000 but the param table has only 9 "
         "entries"},
    };
    for (const Case& c : cases) {
        std::vector<TableRow> rows(2);
        rows[0].cells = {TableCell::toggle(ON), TableCell::menu(WAVE), TableCell::slider(PAN),
                         TableCell::text_cell("")};
        rows[1].cells = c.cells;
        try {
            Table table({0, 0, 280, 82}, columns(), std::move(rows), *rig.state);
            ADD_FAILURE() << "built: " << c.message;
        } catch (const RuleError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A text cell's parameter index means nothing.
    std::vector<TableRow> rows(1);
    TableCell text = TableCell::text_cell("t");
    text.param = 5000;
    rows[0].cells = {text, TableCell::text_cell(""), TableCell::text_cell(""),
                     TableCell::text_cell("")};
    EXPECT_NO_THROW(Table({0, 0, 280, 82}, columns(), std::move(rows), *rig.state));
}

TEST(TableRefresh, OnlyRowsWhoseValuesStatesOrMessagesChangedAreDamaged) {
    TableRig r;
    EXPECT_EQ(r.damage(), std::vector<core::Rect>{});  // built with the current values
    r.host(PAN, 0.25f);
    EXPECT_EQ(r.damage(), std::vector<core::Rect>{strip(31)});
    EXPECT_EQ(r.damage(), std::vector<core::Rect>{});
    r.host(TIME, 0.9f);  // shown by no cell
    EXPECT_EQ(r.damage(), std::vector<core::Rect>{});
    // On is shown by row 0 and makes row 1 bright.
    r.state.set_param(ON, 1.0f);
    EXPECT_EQ(r.damage(), (std::vector<core::Rect>{strip(31), strip(51)}));
    // Gain gives row 2 a message; a second change within the message's range is still a value.
    r.host(GAIN, 1.8f);
    EXPECT_EQ(r.damage(), std::vector<core::Rect>{strip(71)});
    // Row 3 lies below the body: nothing to damage until the rows scroll up.
    r.host(OFFSET, 0.5f);
    EXPECT_EQ(r.damage(), std::vector<core::Rect>{});
    EXPECT_EQ(r.wheel(r.at(0, 0), -1).kind, Kind::Repaint);
    EXPECT_EQ(r.table.scroll(), 20.0f);
    r.host(OFFSET, -0.5f);
    r.host(PAN, 0.0f);  // row 0 now lies above the body
    EXPECT_EQ(r.damage(), std::vector<core::Rect>{strip(71)});
}

TEST(TableRefresh, HostValuesOutOfRangeOrNotANumberShowClamped) {
    TableRig r;
    r.host(PAN, 5.0f);
    r.host(CUT, -3.0f);
    r.host(GAIN, NAN);  // never reaches the model
    r.host(WAVE, 7.6f);
    (void)r.damage();
    EXPECT_EQ(r.table.value_at(PAN), 1.0f);
    EXPECT_EQ(r.table.value_at(CUT), 0.0f);
    EXPECT_EQ(r.table.value_at(GAIN), 0.5f);  // its default
    EXPECT_EQ(r.table.value_at(WAVE), 1.0f);
    const std::unique_ptr<List> menu = r.table.open_value_menu(0, 1, r.state);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->selected(), 2u);
    EXPECT_EQ(r.table.value_at(PARAM_COUNT), 0.0f);
}

TEST(TableSlider, ADragCoversTheRangeIn300PointsAsOneUndoStep) {
    struct Case {
        const char* what;
        Modifiers mods;
        float dx;
        float normalised;  // Pan starts at 0.5
    };
    const Case cases[] = {
        {"150 points right", {}, 150, 1.0f},
        {"75 points left", {}, -75, 0.25f},
        {"fine: a tenth", {.shift = true}, 150, 0.55f},
        {"held at the top", {}, 900, 1.0f},
        {"held at the bottom", {}, -900, 0.0f},
    };
    for (const Case& c : cases) {
        TableRig r;
        const core::Point p = r.at(0, 2);
        (void)r.rig.sent();
        EXPECT_EQ(r.press(p).kind, Kind::Repaint) << c.what;
        EXPECT_TRUE(r.table.dragging());
        EXPECT_EQ(r.move({p.x + c.dx / 2, p.y + 40}, c.mods).kind, Kind::None) << c.what;
        EXPECT_EQ(r.move({p.x + c.dx, p.y}, c.mods).kind, Kind::None);
        EXPECT_EQ(r.release({p.x + c.dx, p.y}).kind, Kind::Repaint);
        EXPECT_FALSE(r.table.dragging());
        EXPECT_NEAR(r.state.model().normalized(PAN), c.normalised, 1e-6f) << c.what;
        const auto sent = r.rig.sent();
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent.front(), begin_event(PAN)) << c.what;
        EXPECT_EQ(sent.back(), end_event(PAN)) << c.what;
        EXPECT_EQ(r.damage(), std::vector<core::Rect>{strip(31)}) << c.what;
        EXPECT_TRUE(r.undo());
        EXPECT_EQ(r.state.model().value(PAN), 0.0f) << c.what;
        EXPECT_FALSE(r.undo());
    }
}

TEST(TableSlider, CtrlPressResetsWithoutADragAndACancelEndsADrag) {
    TableRig r;
    r.state.set_param(CUT, 0.9f);
    EXPECT_EQ(r.press(r.at(1, 2), {.control = true, .command = true}).kind, Kind::Repaint);
    EXPECT_FALSE(r.table.dragging());
    EXPECT_EQ(r.state.model().value(CUT), 0.5f);
    EXPECT_FALSE(r.state.model().any_gesture_open());
    EXPECT_TRUE(r.undo());
    EXPECT_EQ(r.state.model().value(CUT), 0.9f);

    // A press that ends without its release (the table covered or closed, the pointer lost)
    // ends the drag's gesture where it is.
    r.press(r.at(1, 2));
    r.move({r.at(1, 2).x - 30, 0});
    EXPECT_TRUE(r.state.model().gesture_open(CUT));
    EXPECT_EQ(r.send(InputEvent::Cancel{}).kind, Kind::Repaint);
    EXPECT_FALSE(r.state.model().any_gesture_open());
    EXPECT_FALSE(r.table.dragging());
    EXPECT_NEAR(r.state.model().value(CUT), 0.8f, 1e-6f);
    EXPECT_EQ(r.release(r.at(1, 2)).kind, Kind::None);
}

TEST(TableWheel, StepsASliderElsewhereScrollsTheRows) {
    struct Case {
        const char* what;
        size_t row, column;
        float dy;
        Modifiers mods;
        Kind reply;
        float pan;     // normalised, from 0.5
        float scroll;  // from 0
    };
    const Case cases[] = {
        {"up a notch", 0, 2, 1, {}, Kind::Repaint, 0.51f, 0},
        {"down a notch", 0, 2, -3, {}, Kind::Repaint, 0.49f, 0},
        {"fine", 0, 2, 1, {.shift = true}, Kind::Repaint, 0.501f, 0},
        {"no vertical turn", 0, 2, 0, {}, Kind::None, 0.5f, 0},
        {"not a number", 0, 2, NAN, {}, Kind::None, 0.5f, 0},
        {"over a menu: the rows scroll", 0, 1, -0.5f, {}, Kind::Repaint, 0.5f, 10},
        {"scrolled at most to the last row", 0, 0, -4, {}, Kind::Repaint, 0.5f, 20},
        {"already at the top", 0, 0, 1, {}, Kind::None, 0.5f, 0},
    };
    for (const Case& c : cases) {
        TableRig r;
        EXPECT_EQ(r.wheel(r.at(c.row, c.column), c.dy, c.mods).kind, c.reply) << c.what;
        EXPECT_NEAR(r.state.model().normalized(PAN), c.pan, 1e-6f) << c.what;
        EXPECT_EQ(r.table.scroll(), c.scroll) << c.what;
    }
}

TEST(TablePress, EachCellKindAnswersAsItShould) {
    TableRig r;
    r.table.set_close_box(true);
    // Toggles flip from what they show: off to on, on to off, each one undo step.
    EXPECT_EQ(r.press(r.at(0, 0)).kind, Kind::Repaint);
    EXPECT_EQ(r.state.model().value(ON), 1.0f);
    (void)r.damage();
    EXPECT_EQ(r.press(r.at(0, 0)).kind, Kind::Repaint);
    EXPECT_EQ(r.state.model().value(ON), 0.0f);
    EXPECT_EQ(r.state.model().history().group_count(), 2u);
    // A button calls its action; texts, messages and places beside the cells do nothing.
    EXPECT_EQ(r.press(r.at(0, 3)).kind, Kind::Repaint);
    EXPECT_EQ(r.pressed, 1);
    EXPECT_EQ(r.press(r.at(2, 0)).kind, Kind::None);
    EXPECT_EQ(r.press(r.at(2, 1)).kind, Kind::None);
    EXPECT_EQ(r.press({15, 20}).kind, Kind::None);  // the header band
    EXPECT_EQ(r.press({289.5f, 50}).kind, Kind::None);
    EXPECT_EQ(r.press({150, 91}).kind, Kind::None);  // below the body
    // A menu cell pushes its menu; the close box closes.
    const OverlayReply menu = r.press(r.at(0, 1));
    EXPECT_EQ(menu.kind, Kind::Push);
    ASSERT_TRUE(menu.overlay);
    EXPECT_EQ(r.press({288, 12}).kind, Kind::Close);
    r.table.set_close_box(false);
    EXPECT_EQ(r.press({288, 12}).kind, Kind::None);
}

TEST(TableMenu, LabelsWithTheCurrentOneSelectedAndTheRowsRulesMarked) {
    TableRig r;
    r.state.set_param(DIVISION, 2);
    (void)r.damage();
    std::unique_ptr<List> menu = r.table.open_value_menu(1, 1, r.state);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->items(), (std::vector<std::string>{"1/4", "1/8", "1/2", "1/16"}));
    EXPECT_EQ(menu->selected(), 2u);
    EXPECT_EQ(menu->row_flag(3), List::ROW_DIM);
    EXPECT_EQ(menu->row_flag(0), List::ROW_NORMAL);
    // Below the cell, as wide as the menu minimum; Wave's menu has no rules.
    EXPECT_EQ(menu->rect(), (core::Rect{41, 72, 100, 78}));
    EXPECT_EQ(r.table.open_value_menu(0, 1, r.state)->row_flag(0), List::ROW_NORMAL);
    EXPECT_EQ(r.table.open_value_menu(0, 2, r.state), nullptr);  // a slider has no menu

    // A dim label stays choosable; the setter's edits are one undo step.
    const auto history = r.state.model().history().group_count();
    menu->set_selected(3);
    const OverlayReply chosen = menu->handle_event(
        {0, InputEvent::KeyInput{core::Key::named(core::NamedKey::Enter), {}, true}}, r.state);
    EXPECT_EQ(chosen.kind, Kind::Close);
    EXPECT_EQ(r.set_through_setter, std::vector<float>{3.0f});
    EXPECT_EQ(r.state.model().value(DIVISION), 3.0f);
    EXPECT_EQ(r.state.model().value(SYNC), 1.0f);
    EXPECT_EQ(r.state.model().history().group_count(), history + 1);
    EXPECT_TRUE(r.undo());
    EXPECT_EQ(r.state.model().value(DIVISION), 2.0f);
    EXPECT_EQ(r.state.model().value(SYNC), 0.0f);

    // A plain menu sets its parameter as one gesture.
    std::unique_ptr<List> wave = r.table.open_value_menu(0, 1, r.state);
    wave->set_selected(1);
    (void)r.rig.sent();
    wave->handle_event({0, InputEvent::KeyInput{core::Key::named(core::NamedKey::Enter), {}, true}},
                       r.state);
    EXPECT_EQ(r.rig.sent(), (std::vector<bridge::BridgeEvent>{
                                begin_event(WAVE), value_event(WAVE, 1), end_event(WAVE)}));
}

TEST(TableMenu, OpensBelowUnlessTooFewRowsFitThenAbove) {
    struct Case {
        const char* what;
        core::Rect cell;
        uint64_t labels;
        bool icons;
        core::Rect menu;
    };
    // In an area of 842 x 448 points.
    const Case cases[] = {
        {"below, at least 100 wide", {100, 50, 60, 20}, 3, false, {100, 71, 100, 60}},
        {"as wide as a wider cell", {100, 50, 120, 20}, 3, false, {100, 71, 120, 60}},
        {"130 wide with icons", {100, 50, 60, 20}, 3, true, {100, 71, 130, 60}},
        {"17 labels show 10 rows", {100, 50, 60, 20}, 17, false, {100, 71, 100, 186}},
        {"near the bottom with more room above: above",
         {241, 240, 100, 20},
         17,
         false,
         {241, 53, 100, 186}},
        {"all rows fit below: below", {100, 380, 60, 20}, 2, false, {100, 401, 100, 42}},
        {"as much room below as above: below, cut",
         {100, 150, 60, 145},
         17,
         false,
         {100, 296, 100, 150}},
        {"above is cut to the room there", {100, 100, 60, 320}, 17, false, {100, 3, 100, 96}},
        {"kept 2 points from the right edge", {800, 50, 40, 20}, 3, false, {740, 71, 100, 60}},
        {"an empty menu keeps one row", {100, 50, 60, 20}, 0, false, {100, 71, 100, 24}},
        {"one row and no room below: above", {100, 430, 60, 16}, 1, false, {100, 405, 100, 24}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table_menu_rect(c.cell, c.labels, c.icons, 842, 448), c.menu) << c.what;
}

TEST(TableHover, MovesDamageOnlyTheCellsAndTheCloseBoxTheyLeaveAndEnter) {
    TableRig r;
    r.table.set_close_box(true);
    const core::Rect wave{41, 31, 100, 20}, level{141, 31, 100, 20};
    EXPECT_EQ(r.move(r.at(0, 1)).damage, std::vector<core::Rect>{wave});
    EXPECT_EQ(r.move({r.at(0, 1).x + 5, r.at(0, 1).y}).kind, Kind::None);
    EXPECT_EQ(r.move(r.at(0, 2)).damage, (std::vector<core::Rect>{wave, level}));
    EXPECT_EQ(r.move({285, 12}).damage, (std::vector<core::Rect>{level, r.table.close_area()}));
    EXPECT_TRUE(r.table.close_hovered());
    EXPECT_EQ(r.move({100, 200}).damage, std::vector<core::Rect>{r.table.close_area()});
    EXPECT_EQ(r.move({NAN, 50}).kind, Kind::None);

    struct Cursor {
        core::Point at;
        CursorKind kind;
    };
    const Cursor cursors[] = {
        {r.at(0, 0), 1}, {r.at(0, 1), 1}, {r.at(0, 2), 4}, {r.at(0, 3), 1},
        {r.at(2, 0), 0}, {r.at(2, 1), 0}, {{285, 12}, 1},  {{100, 20}, 0},
    };
    for (const Cursor& c : cursors)
        EXPECT_EQ(r.table.cursor_at(c.at.x, c.at.y), c.kind) << c.at.x << ", " << c.at.y;
}

// What a painted table shows at a device pixel, at scale 2 over a black canvas.
TEST(TablePainting, RowsStayInTheBodyAndTheSliderFillsFromItsOrigin) {
    const core::Theme theme = core::Theme::defaults();
    const core::ThemeScope scope(theme);
    const float s = 2.0f;
    const auto paint = [&](const Table& table) {
        text::Pixmap target(600, 220);
        target.fill({0, 0, 0, 255});
        cairo_t* cr = cairo_create(target.surface());
        table.paint(cr, {s, 0, 0});
        cairo_destroy(cr);
        return target;
    };
    const auto at = [&](const text::Pixmap& p, float x, float y) {
        return p.pixel(static_cast<int32_t>(x * s), static_cast<int32_t>(y * s));
    };
    TableRig r;
    r.state.set_param(PAN, 0.5f);  // three quarters: lit from the middle to 3/4 of the bar
    (void)r.damage();
    const text::Pixmap still = paint(r.table);
    // Pan's bar spans 147..235 (y 35..47) with its text at the left: unlit up to the middle
    // (191), lit to three quarters (213), unlit after.
    EXPECT_EQ(at(still, 186, 36), at(still, 230, 36));
    EXPECT_NE(at(still, 195, 36), at(still, 186, 36));
    EXPECT_EQ(at(still, 195, 36), at(still, 210, 36));

    // Scrolled by half a row, the header band is painted as before: no row reaches into it.
    r.wheel(r.at(0, 0), -0.5f);
    const text::Pixmap scrolled = paint(r.table);
    for (float y = 11; y < 31; y += 0.5f)
        for (float x = 11; x < 289; x += 0.5f)
            ASSERT_EQ(at(still, x, y), at(scrolled, x, y)) << x << ", " << y;
    // Outside the panel nothing is drawn.
    EXPECT_EQ(at(scrolled, 5, 5), (text::Rgba8{0, 0, 0, 255}));
}

TEST(TableDescribe, SaysWhatItShows) {
    TableRig r;
    EXPECT_EQ(r.table.describe(), "table 4 rows [10 10 280 82] dim 1");
    r.move(r.at(1, 2));
    r.press(r.at(1, 2));
    r.wheel(r.at(0, 0), -0.5f);
    r.state.set_param(ON, 1.0f);
    (void)r.damage();
    EXPECT_EQ(r.table.describe(), "table 4 rows [10 10 280 82] hover 1 2 drag 0 scroll 10");
}

}  // namespace
}  // namespace tessiline
