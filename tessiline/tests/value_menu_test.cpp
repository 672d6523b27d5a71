/*
 * Checks the editor's value menu, dropdown drawing and tooltip against fixed numbers. Placement is
 * tested as a pure function of the control rectangle, row count, widest label and area size.
 * MenuRig then opens real menus over the small faceplate, and a choice made with Enter is checked
 * for its bridge events and undo steps. The dropdown is drawn with and without labels, and the
 * pixels that differ locate the label.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tessiline-core/src/widget.hpp"
#include "tessiline-text/src/lib.hpp"
#include "tessiline/src/dropdown.hpp"
#include "tessiline/src/list.hpp"
#include "tessiline/src/tooltip.hpp"
#include "tessiline/tests/view_fixture.hpp"

namespace tessiline {
namespace {

using namespace testing;
using Kind = OverlayReply::Kind;

// The last check uses a 100 x 100 area. Below starts at 52 and leaves 46 points, which is two rows
// (42); above leaves 36, which is one row. x is held 2 from the left edge, and the width is 0 +
// 26.
TEST(ValueMenuPlacement, BelowUnlessTooFewRowsFitThenAbove) {
    struct Case {
        const char* what;
        core::Rect control;
        uint64_t rows;
        float widest;
        core::Rect menu;
    };
    // In an area of 842 x 448 points.
    const Case cases[] = {
        {"below, as wide as the control", {100, 50, 60, 20}, 3, 20, {100, 72, 60, 60}},
        {"below, as wide as the labels", {100, 50, 60, 20}, 3, 40, {100, 72, 66, 60}},
        {"at most 12 rows", {100, 50, 60, 20}, 17, 40, {100, 72, 66, 222}},
        {"near the bottom: above", {100, 400, 60, 20}, 3, 40, {100, 338, 66, 60}},
        {"four rows fit below: below", {100, 300, 60, 20}, 17, 40, {100, 322, 66, 114}},
        {"all rows fit below: below", {100, 380, 60, 20}, 2, 40, {100, 402, 66, 42}},
        {"above is cut to the space there", {100, 120, 60, 300}, 17, 40, {100, 4, 66, 114}},
        {"kept 2 points from the right edge", {820, 50, 20, 20}, 3, 40, {774, 72, 66, 60}},
        {"never wider than the area", {100, 50, 60, 20}, 3, 900, {2, 72, 838, 60}},
        {"an empty menu keeps one row", {100, 50, 10, 20}, 0, 0, {100, 72, 26, 24}},
        {"one row with no room below opens above", {100, 430, 60, 16}, 1, 40, {100, 404, 66, 24}},
    };
    // Every expectation follows one pattern: the menu sits 2 points below the control, is 18
    // points per row plus 6, and is as wide as the control or the widest label plus 26. In the
    // first case, 50 + 20 + 2 gives y 72 and 3 x 18 + 6 gives 60. Opening above gives 400 - 2 - 60
    // = 338.
    for (const Case& c : cases)
        EXPECT_EQ(value_menu_rect(c.control, c.rows, c.widest, 842, 448), c.menu) << c.what;
    // Space below as large as above: below, with what fits.
    EXPECT_EQ(value_menu_rect({0, 40, 20, 10}, 17, 0, 100, 100), (core::Rect{2, 52, 26, 42}));
}

// Appends one stepped row to the table, so that a menu long enough to scroll can be opened.
// Members are initialised in declaration order, so table and layout exist before rig reads them,
// and state is taken from rig only after rig is built.
struct MenuRig {
    // The small table, then a 17-label stepped parameter.
    static constexpr uint32_t STEPS = PARAM_COUNT;
    static inline const std::array<std::string_view, 17> SEVENTEEN = {
        "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q"};
    std::vector<ParamSpec> table = [] {
        std::vector<ParamSpec> t(std::begin(TABLE), std::end(TABLE));
        t.push_back(
            param_row(ParamKind::Stepped, "Steps", 0, 16, 8, 100, ParamScale::Linear, SEVENTEEN));
        return t;
    }();
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings(), table};
    EditorState& state = *rig.state;

    // Opens at scale 1.0 from the given control, C_CUT unless another is named; an out-of-range
    // parameter or control gives null.
    std::unique_ptr<List> open(uint32_t param, ControlId control = C_CUT) {
        return open_value_menu(state, control, param, 1.0f);
    }
    // Selects the row, then presses Enter, the gesture that commits it; the reply tells whether
    // the menu closes.
    OverlayReply choose(List& menu, uint64_t row) {
        menu.set_selected(row);
        return menu.handle_event(
            {0.0, core::InputEvent::KeyInput{core::Key::named(core::NamedKey::Enter), {}, true}},
            state);
    }
};

TEST(ValueMenu, RowsAreTheLabelsAndTheCurrentValueStartsCentred) {
    MenuRig m;
    m.state.set_param(WAVE, 2);
    const auto wave = m.open(WAVE);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->items(), (std::vector<std::string>{"Saw", "Square", "Tri"}));
    EXPECT_EQ(wave->selected(), 2u);
    EXPECT_FLOAT_EQ(wave->scroll(), 0);
    // Under the 30-point knob at (10, 10).
    EXPECT_EQ(wave->rect().y, 42);
    // Three rows give 3 x 18 + 6 = 60; y 42 is the knob's bottom, 10 + 30, plus 2.
    EXPECT_EQ(wave->rect().h, 60);

    const auto toggle = m.open(ON);
    EXPECT_EQ(toggle->items(), (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(toggle->selected(), 0u);

    // Seventeen labels in the 200-point area: the 8 rows that fit, the value (8) centred.
    const auto steps = m.open(MenuRig::STEPS);
    // Below the knob, 200 - 2 - 42 leaves 156 points, room for 8 rows: 8 x 18 + 6 = 150.
    EXPECT_EQ(steps->rect().h, 150);
    EXPECT_EQ(steps->selected(), 8u);
    // Row 8's centre is 8 x 18 + 9 = 153. Subtracting half of the 144 points of rows shown, 72,
    // gives a scroll of 81.
    EXPECT_FLOAT_EQ(steps->scroll(), 81);

    // A continuous parameter has no rows; nothing outside the table or layout opens.
    const auto cut = m.open(CUT);
    EXPECT_TRUE(cut->items().empty());
    EXPECT_EQ(cut->selected(), std::nullopt);
    EXPECT_EQ(cut->rect().h, 24);
    // table.size() is one past the last parameter and CONTROL_COUNT one past the last control;
    // both give no menu.
    EXPECT_EQ(m.open(static_cast<uint32_t>(m.table.size())), nullptr);
    EXPECT_EQ(m.open(WAVE, CONTROL_COUNT), nullptr);
}

TEST(ValueMenu, ChoosingIsOneGestureAndOneUndoStep) {
    MenuRig m;
    // Drains what was sent while building, so the next call returns only the choice's events.
    m.rig.sent();
    auto menu = m.open(ON);
    EXPECT_EQ(m.choose(*menu, 1).kind, Kind::Close);
    EXPECT_EQ(m.state.model().value(ON), 1.0f);
    EXPECT_EQ(m.rig.sent(), (std::vector<bridge::BridgeEvent>{begin_event(ON), value_event(ON, 1),
                                                              end_event(ON)}));
    EXPECT_TRUE(m.state.presets().modified());
    ASSERT_TRUE(m.state.undo());
    EXPECT_EQ(m.state.model().value(ON), 0.0f);
    EXPECT_FALSE(m.state.undo());
    // Choosing the value it has already records nothing to undo.
    auto again = m.open(WAVE);
    m.choose(*again, 0);
    EXPECT_FALSE(m.state.undo());
}

// A dropdown drawn over a dark canvas at scale 1, at a normalised value with a step count.
text::Pixmap draw_dropdown(std::vector<std::string> labels, core::Rect rect, float value,
                           uint16_t steps) {
    // Draws under the default theme. The context is destroyed before the pixmap is returned, so
    // all drawing has landed in it.
    const core::ThemeScope scope(core::Theme::defaults());
    const text::Pixmap target(200, 40);
    target.fill({0, 0, 0, 255});
    cairo_t* cr = cairo_create(target.surface());
    Dropdown dropdown(std::move(labels));
    core::ControlState state;
    state.value = value;
    state.steps = steps;
    dropdown.draw(cr, rect, {}, state);
    cairo_destroy(cr);
    return target;
}

// Whether two drawings differ somewhere in columns x0..x1 of rows y0..y1.
bool differ(const text::Pixmap& a, const text::Pixmap& b, int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return true;
    return false;
}

TEST(Dropdown, TheLabelIsClippedShortOfTheChevronAndMissingBeyondTheLabels) {
    const std::string wide(40, 'W');
    struct Case {
        const char* what;
        core::Rect rect;
        float value;
        uint16_t steps;
        bool label;
        int clip_right;  // the label ends here
    };
    // clip_right is the box's right edge, 160, less the box height capped at 16: 144, or 150 for a
    // 10-point box. With three steps the top value points past the two labels, so nothing is
    // printed.
    const Case cases[] = {
        {"a 20-point box leaves 16 points", {10, 5, 150, 20}, 1, 2, true, 144},
        {"a 10-point box leaves 10 points", {10, 5, 150, 10}, 1, 2, true, 150},
        {"no steps count as one", {10, 5, 150, 20}, 1, 0, true, 144},
        {"a value beyond the labels shows none", {10, 5, 150, 20}, 1, 3, false, 144},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> labels{"A", wide};
        const text::Pixmap with = draw_dropdown(labels, c.rect, c.value, c.steps);
        // The drawing without labels is the baseline, so any pixel that differs from it belongs to
        // the label.
        const text::Pixmap none = draw_dropdown({}, c.rect, c.value, c.steps);
        const int top = static_cast<int>(c.rect.y), bottom = static_cast<int>(c.rect.y + c.rect.h);
        EXPECT_EQ(differ(with, none, 16, c.clip_right, top, bottom), c.label) << c.what;
        // Right of the clip line, across the whole canvas, the two drawings match: the label never
        // reaches the chevron.
        EXPECT_FALSE(differ(with, none, c.clip_right, 200, 0, 40)) << c.what;
    }
}

TEST(Tooltip, CentredBelowTheControlAndKeptInsideTheArea) {
    text::TextRenderer& renderer = text::TextRenderer::thread_init();
    const std::string text = "Cut  0.50";
    const float w = renderer.text_width(text, 11, 1) + 12;
    const auto [ascent, descent] = renderer.line_metrics(11);
    const float h = ascent - descent + 6;
    struct Case {
        const char* what;
        core::Rect control;
        float left, top;
    };
    // A control centred at x 415 puts the box at 415 - w / 2 and at 100 + 30 + 4 = 134. A control
    // ending at 440 leaves no room below, so the box goes 4 points above, at 416 - h. One spanning
    // 2 to 442 would push it above the top, so it is held at 2.
    const Case cases[] = {
        {"centred 4 points below", {400, 100, 30, 30}, 415 - w / 2, 134},
        {"2 points from the right edge", {830, 100, 10, 30}, 840 - w, 134},
        {"2 points from the left edge", {0, 100, 10, 30}, 2, 134},
        {"above a control at the bottom", {400, 420, 30, 20}, 415 - w / 2, 416 - h},
        {"never above the top", {400, 2, 30, 440}, 415 - w / 2, 2},
    };
    for (const Case& c : cases) {
        const Tooltip tip(text, c.control, 842, 448, 1);
        EXPECT_FLOAT_EQ(tip.bounds().x, c.left) << c.what;
        EXPECT_FLOAT_EQ(tip.bounds().y, c.top) << c.what;
        EXPECT_FLOAT_EQ(tip.bounds().w, w) << c.what;
        EXPECT_FLOAT_EQ(tip.bounds().h, h) << c.what;
        EXPECT_EQ(tip.opaque_rect(), std::nullopt);
        EXPECT_EQ(tip.text(), text);
    }
    // A text wider than the area is cut with an ellipsis, and its box stays inside.
    std::string comment;
    // 40 copies of 22 characters, 880 in all, which is wider than the 842-point area and forces
    // the ellipsis.
    for (int i = 0; i < 40; ++i) comment += "a long preset comment ";
    const Tooltip wide(comment, {400, 100, 30, 30}, 842, 448, 1);
    EXPECT_TRUE(wide.text().ends_with(text::ELLIPSIS));
    EXPECT_FLOAT_EQ(wide.bounds().x, 2);
    // The 0.01 absorbs float rounding at the 2-point right margin.
    EXPECT_LE(wide.bounds().x + wide.bounds().w, 840.01f);
    EXPECT_GT(wide.bounds().w, 800);
}

}  // namespace
}  // namespace tessiline
