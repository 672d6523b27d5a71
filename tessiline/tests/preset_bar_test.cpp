// The preset bar drawn off-screen at zoom 1 and 2: its outline, its text clip and "*" column,
// and when it asks to be redrawn.
#include "tessiline/src/preset_bar.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tessiline-core/src/widget.hpp"
#include "tessiline/tests/view_fixture.hpp"

namespace tessiline {
namespace {

using namespace testing;

// x, y, w, h in points: arrow zones of 16, the "*" column at 126..134.
constexpr core::Rect BAR{10, 10, 140, 18};
const std::string LONG_NAME(40, 'W');

struct Shown {
    std::optional<std::string> name;
    bool modified = false;
    std::optional<std::string> status = {};
};

struct BarRig {
    core::Layout layout = small_layout();
    StateRig rig{layout, small_bindings()};

    // The bar as it shows `what`, drawn at a zoom onto a transparent pixmap.
    text::Pixmap draw(const Shown& what, float zoom) {
        EditorState& state = *rig.state;
        state.presets().set_name(what.name);
        state.presets().set_modified(what.modified);
        if (what.status)
            state.set_status(*what.status);
        else
            state.clear_status();
        PresetBar bar;
        bar.sync(state);
        text::Pixmap pixmap(static_cast<int32_t>(170 * zoom), static_cast<int32_t>(40 * zoom));
        cairo_t* canvas = cairo_create(pixmap.surface());
        bar.draw(canvas, BAR, text::Transform{zoom, 0, 0}, core::ControlState{});
        cairo_destroy(canvas);
        return pixmap;
    }
};

// Whether any pixel of the bar's inside, in the point columns [x0, x1), is not the box fill.
bool ink_in(const text::Pixmap& p, float zoom, float x0, float x1) {
    const text::Rgba8 fill = core::Theme::defaults().colours[0];
    const int top = static_cast<int>((BAR.y + 1) * zoom),
              bottom = static_cast<int>((BAR.y + BAR.h - 1) * zoom);
    for (int x = static_cast<int>(x0 * zoom); x < static_cast<int>(x1 * zoom); ++x)
        for (int y = top; y < bottom; ++y)
            if (!(p.pixel(x, y) == fill)) return true;
    return false;
}

bool same_columns(const text::Pixmap& a, const text::Pixmap& b, float zoom, float x0, float x1) {
    for (int x = static_cast<int>(x0 * zoom); x < static_cast<int>(x1 * zoom); ++x)
        for (int y = 0; y < a.height(); ++y)
            if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
    return true;
}

class PresetBarZoom : public ::testing::TestWithParam<float> {};

TEST_P(PresetBarZoom, TheOutlineIsOneDevicePixelWide) {
    const float zoom = GetParam();
    BarRig r;
    const text::Pixmap p = r.draw({}, zoom);
    const int x = static_cast<int>(70 * zoom);
    const int edge = static_cast<int>(BAR.y * zoom);
    // The stroke straddles the edge: half of the outline colour's alpha on each side.
    const int half = core::Theme::defaults().colours[1].a / 2;
    EXPECT_NEAR(p.pixel(x, edge - 1).a, half, 12);
    EXPECT_EQ(p.pixel(x, edge - 2).a, 0);
    EXPECT_EQ(p.pixel(x, edge + 1), core::Theme::defaults().colours[0]);
    const int left = static_cast<int>(BAR.x * zoom);
    EXPECT_NEAR(p.pixel(left - 1, static_cast<int>(19 * zoom)).a, half, 12);
    EXPECT_EQ(p.pixel(left - 2, static_cast<int>(19 * zoom)).a, 0);
}

TEST_P(PresetBarZoom, TheNameIsClippedBeforeTheArrowsAndTheStarColumn) {
    const float zoom = GetParam();
    BarRig r;
    const text::Pixmap long_name = r.draw({LONG_NAME}, zoom);
    EXPECT_TRUE(ink_in(long_name, zoom, 126, 134));   // the name runs to its clip edge
    EXPECT_FALSE(ink_in(long_name, zoom, 134, 139));  // and no further, before the arrow
    EXPECT_FALSE(ink_in(long_name, zoom, 21, 26));    // nor left of its clip edge

    // With "*", the name stops 8 points earlier: the star's column is the same as beside a
    // short name.
    const text::Pixmap starred = r.draw({LONG_NAME, true}, zoom);
    const text::Pixmap short_starred = r.draw({"A", true}, zoom);
    EXPECT_TRUE(ink_in(starred, zoom, 126, 134));
    EXPECT_TRUE(same_columns(starred, short_starred, zoom, 126, 134));
    EXPECT_FALSE(ink_in(starred, zoom, 134, 139));
    EXPECT_FALSE(ink_in(r.draw({"A"}, zoom), zoom, 126, 134));
}

TEST_P(PresetBarZoom, AStatusHidesTheNameAndTheStar) {
    const float zoom = GetParam();
    BarRig r;
    const text::Pixmap status = r.draw({"Deep", true, "No presets yet"}, zoom);
    const text::Pixmap plain = r.draw({std::nullopt, false, "No presets yet"}, zoom);
    EXPECT_TRUE(same_columns(status, plain, zoom, 0, 170));
    EXPECT_FALSE(ink_in(status, zoom, 126, 134));
    // Without a name the bar reads "Init", which differs from a named bar.
    EXPECT_FALSE(same_columns(r.draw({}, zoom), r.draw({"Deep"}, zoom), zoom, 26, 126));
    EXPECT_TRUE(same_columns(r.draw({}, zoom), r.draw({"Init"}, zoom), zoom, 0, 170));
}

// The device columns of the bar's inside, from x0 to x1 points, that hold ink.
std::vector<int> ink_columns(const text::Pixmap& p, float zoom, float x0, float x1) {
    std::vector<int> columns;
    for (int x = static_cast<int>(x0 * zoom); x < static_cast<int>(x1 * zoom); ++x)
        if (ink_in(p, zoom, static_cast<float>(x) / zoom, static_cast<float>(x + 1) / zoom))
            columns.push_back(x);
    return columns;
}

TEST_P(PresetBarZoom, ALongTextIsCutBetweenGlyphsAndEndsWithAnEllipsis) {
    const float zoom = GetParam();
    BarRig r;
    const std::string texts[] = {
        LONG_NAME, "The preset browser isn't available yet",
        "Couldn't import: line 1: expected `key = value`, found \u201cx\u201d",
        "Imported 1 preset (1 renamed, 1 skipped: \u201cA\u201d already exists)",
        "\u00c9t\u00e9 \u00e0 la plage, le soleil br\u00fblant sur le sable"};
    for (const std::string& text : texts)
        for (const bool as_status : {false, true})
            for (const bool modified : {false, true}) {
                SCOPED_TRACE(text + (as_status ? " as the status" : " as the name") +
                             (modified ? ", modified" : ""));
                const Shown shown =
                    as_status ? Shown{"Deep", modified, text} : Shown{text, modified};
                const text::Pixmap bar = r.draw(shown, zoom);
                // Text ends before the arrow, or before the star; the star keeps its column.
                const bool star = modified && !as_status;
                const float edge = star ? 126 : 134;
                const std::vector<int> ink = ink_columns(bar, zoom, 26, edge);
                ASSERT_FALSE(ink.empty());
                // Nothing was cut at the clip edge: its last device column stays clear.
                EXPECT_LT(ink.back(), static_cast<int>(edge * zoom) - 1);
                if (star) {
                    const std::vector<int> star_ink = ink_columns(bar, zoom, 126, 134);
                    ASSERT_FALSE(star_ink.empty());
                    EXPECT_LT(ink.back() + 1, star_ink.front());  // a clear column between
                }
                // What shows is the fitted text whole: the same bar with that text as its
                // name (or status) draws the same pixels, and that text ends with "…".
                const std::string fitted = text::TextRenderer::thread_init().fit_text(
                    text, 11, zoom, edge - (star ? 1.5f : 0.0f) - 28);
                ASSERT_TRUE(fitted.ends_with(text::ELLIPSIS));
                Shown whole = shown;
                (as_status ? whole.status : whole.name) = fitted;
                EXPECT_TRUE(same_columns(bar, r.draw(whole, zoom), zoom, 0, 170));
            }
}

INSTANTIATE_TEST_SUITE_P(Zooms, PresetBarZoom, ::testing::Values(1.0f, 2.0f));

TEST(PresetBarSync, AsksForARedrawOnlyWhenWhatItShowsChanged) {
    BarRig r;
    EditorState& state = *r.rig.state;
    PresetBar bar;
    EXPECT_FALSE(bar.sync(state));  // a new bar shows Init, as the state does
    struct Step {
        const char* what;
        void (*change)(EditorState&);
        bool redraw;
    };
    const Step steps[] = {
        {"a name", [](EditorState& s) { s.presets().set_name("Deep"); }, true},
        {"the same name again", [](EditorState& s) { s.presets().set_name("Deep"); }, false},
        {"a comment, which the bar does not show",
         [](EditorState& s) { s.presets().set_comment("x"); }, false},
        {"modified", [](EditorState& s) { s.presets().set_modified(true); }, true},
        {"a status", [](EditorState& s) { s.set_status("Saved"); }, true},
        {"the status cleared", [](EditorState& s) { s.clear_status(); }, true},
        {"an empty name is not no name", [](EditorState& s) { s.presets().set_name(""); }, true},
        {"nothing", [](EditorState&) {}, false},
    };
    for (const Step& step : steps) {
        step.change(state);
        EXPECT_EQ(bar.sync(state), step.redraw) << step.what;
    }
}

}  // namespace
}  // namespace tessiline
