/*
 * Exercises the Compositor with a three-control layout: how damage rectangles are added, clipped,
 * absorbed and merged; how overlays, the badge, page switches and scale changes create damage; the
 * errors it raises for broken rules; and the pixels a render writes. Most tests render once before
 * checking damage, because a new Compositor starts with the whole frame damaged. Widgets come from
 * make_vector_widget and states are all defaults, so the expected pixels come from the vector
 * widgets drawn over the faceplate's placeholder colour.
 */
#include "tessiline-core/src/compositor.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-core/tests/test_images.hpp"

namespace tessiline::core {
namespace {

using base::RuleError;

// A layout of 842 x 448 with a vector knob, a button on page 1 of the one group, and a fader.
struct Fixture {
    Layout layout;
    // Members are initialised in declaration order, so background exists before faceplate is
    // created from its address. The page group stores pointers to page0 and page1, so a Fixture
    // must stay where it is built.
    ImageSpec page0{ImageSpec::Kind::Embedded, {}, 842, 448}, page1 = page0;
    ImageSpec background{ImageSpec::Kind::Embedded, {}, 842, 448};
    std::unique_ptr<FaceplateSource> faceplate = FaceplateSource::create(&background);

    Fixture() {
        layout.width = 842;
        layout.height = 448;
        // Each id is the control's index: the knob is 0, the button 1 and the fader 2.
        const auto add = [&](ControlKind kind, Rect r, std::optional<PageCondition> page = {}) {
            ControlSpec c;
            c.kind = kind;
            c.rect = r;
            c.id = static_cast<ControlId>(layout.controls.size());
            c.page = page;
            layout.controls.push_back(c);
        };
        add(ControlKind::Knob, {100, 100, 29, 29});
        add(ControlKind::Button, {420, 300, 20, 20}, PageCondition{0, 1});
        // The fractional height makes the fader's device damage round out to 85 rows, as the
        // overlay test expects.
        add(ControlKind::Fader, {200, 50, 16, 84.81f});
        layout.page_groups.push_back(PageGroup{"fx", {&page0, &page1}, {398, 289, 262, 131}});
    }
    // Returns one widget per control, in control order, as the Compositor constructor requires.
    std::vector<std::unique_ptr<Widget>> widgets() const {
        std::vector<std::unique_ptr<Widget>> w;
        for (const ControlSpec& c : layout.controls) w.push_back(make_vector_widget(c.kind));
        return w;
    }
    std::vector<ControlState> states() const {
        return std::vector<ControlState>(layout.controls.size());
    }
};

class FixedLayer : public OverlayLayer {
public:
    // Reports opaque separately from bounds, so a test can pass an overlay that covers what lies
    // under it.
    FixedLayer(Rect bounds, std::optional<Rect> opaque) : bounds_(bounds), opaque_(opaque) {}
    Rect bounds() const override { return bounds_; }
    void paint(cairo_t* cr, const Transform& t) override {
        // paints counts how many times the layer has been drawn.
        ++paints;
        cairo_save(cr);
        apply_transform(cr, t);
        cairo_rectangle(cr, bounds_.x, bounds_.y, bounds_.w, bounds_.h);
        cairo_set_source_rgb(cr, 1, 0, 1);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    std::optional<Rect> opaque_rect() const override { return opaque_; }
    int paints = 0;

private:
    Rect bounds_;
    std::optional<Rect> opaque_;
};

TEST(Compositor, DamageAlgebra) {
    struct Case {
        const char* what;
        std::vector<DeviceRect> added;
        std::vector<DeviceRect> damage;
    };
    // The "half outside" case: x -5 + 20 clips to 0..15 and y 440 + 20 clips to 440..448, giving
    // height 8. In the "huge" case, INT32_MIN + INT32_MAX ends at -1, so that rectangle lies
    // wholly outside; the second is clipped to 0..842 across and 0..10 down. A zero-width
    // rectangle is dropped.
    const Case cases[] = {
        {"a larger rectangle replaces the one it contains",
         {{10, 10, 5, 5}, {0, 0, 100, 100}},
         {{0, 0, 100, 100}}},
        {"a contained rectangle is not added",
         {{0, 0, 100, 100}, {10, 10, 5, 5}},
         {{0, 0, 100, 100}}},
        {"the same rectangle twice", {{5, 5, 10, 10}, {5, 5, 10, 10}}, {{5, 5, 10, 10}}},
        {"overlapping rectangles both stay",
         {{0, 0, 10, 10}, {5, 5, 10, 10}},
         {{0, 0, 10, 10}, {5, 5, 10, 10}}},
        {"half outside is clipped", {{-5, 440, 20, 20}}, {{0, 440, 15, 8}}},
        {"wholly outside is dropped", {{842, 0, 10, 10}, {-20, -20, 10, 10}, {5, 5, 0, 10}}, {}},
        {"one rectangle replaces several",
         {{1, 1, 2, 2}, {5, 5, 2, 2}, {0, 0, 10, 10}},
         {{0, 0, 10, 10}}},
        {"huge rectangles saturate and clip",
         {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {-10, -10, INT32_MAX, 20}},
         {{0, 0, 842, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh Fixture and Compositor, so no damage carries over from one case
        // to the next.
        Fixture f;
        Compositor comp(f.layout, f.widgets());
        comp.prepare_damage();
        Pixmap target(842, 448);
        comp.render(target, *f.faceplate, f.states());  // clears the first full damage
        for (const DeviceRect& r : c.added) comp.add_damage(r);
        EXPECT_EQ(comp.damage(), c.damage);
    }
}

TEST(Compositor, DamageUnderOverlaysIsMergedAndOpaqueOverlaysAbsorbControls) {
    Fixture f;
    Compositor comp(f.layout, f.widgets());
    Pixmap target(842, 448);
    comp.render(target, *f.faceplate, f.states());
    // Pushing an overlay damages its bounds.
    comp.push_overlay(std::make_shared<FixedLayer>(Rect{90, 90, 60, 60}, Rect{90, 90, 60, 60}));
    EXPECT_EQ(comp.damage(), (std::vector<DeviceRect>{{90, 90, 60, 60}}));
    comp.render(target, *f.faceplate, f.states());

    comp.damage_control(0);  // the knob (100..129) lies inside the shrunk opaque rect (91..149)
    EXPECT_TRUE(comp.damage().empty());
    // The fader at x 200 lies outside the overlay, so its damage is kept.
    comp.damage_control(2);
    EXPECT_EQ(comp.damage().size(), 1u);

    comp.add_damage({95, 95, 5, 5});
    comp.add_damage({140, 140, 5, 5});
    comp.add_damage({500, 10, 5, 5});  // outside every overlay: never merged
    // The two small rectangles under the overlay are merged into their bounding box, 95..145,
    // which gives 50 x 50. The rectangle outside every overlay stays separate.
    comp.prepare_damage();
    EXPECT_EQ(comp.damage(),
              (std::vector<DeviceRect>{{200, 50, 16, 85}, {500, 10, 5, 5}, {95, 95, 50, 50}}));

    // Removing the opaque overlay damages the controls it was hiding, so the knob needs drawing
    // again.
    comp.pop_overlay();
    EXPECT_TRUE(comp.is_control_damaged(0));
    comp.pop_overlay();  // nothing left: nothing happens
}

TEST(Compositor, BadgeBoxAndPages) {
    Fixture f;
    Compositor comp(f.layout, f.widgets());
    Pixmap target(842, 448);
    comp.render(target, *f.faceplate, f.states());
    EXPECT_FLOAT_EQ(comp.badge_box("v1").w, 16.5f);
    EXPECT_FLOAT_EQ(comp.badge_box("").w, 6.0f);
    comp.set_badge("v1");
    // The device damage widens the 16.5 logical width to 17.
    EXPECT_EQ(comp.damage(), (std::vector<DeviceRect>{{4, 430, 17, 14}}));
    comp.render(target, *f.faceplate, f.states());
    // Setting the same badge again adds no damage. Clearing it adds exactly one rectangle.
    comp.set_badge("v1");
    EXPECT_TRUE(comp.damage().empty());
    comp.set_badge(std::nullopt);
    EXPECT_EQ(comp.damage().size(), 1u);

    comp.render(target, *f.faceplate, f.states());
    comp.set_page(0, 0);  // already shown
    EXPECT_TRUE(comp.damage().empty());
    EXPECT_FALSE(comp.is_control_damaged(1));
    // A page switch damages the group's whole rect and marks the button on that page as damaged.
    comp.set_page(0, 1);
    EXPECT_EQ(comp.damage(), (std::vector<DeviceRect>{{398, 289, 262, 131}}));
    EXPECT_TRUE(comp.is_control_damaged(1));
    try {
        comp.set_page(0, 2);
        ADD_FAILURE();
    } catch (const RuleError& e) {
        EXPECT_STREQ(e.what(), "page group fx has no page 2");
    }
    // Group 1 does not exist.
    EXPECT_THROW(comp.set_page(1, 0), RuleError);
}

TEST(Compositor, ScaleSetsTheFrameAndDamagesAll) {
    Fixture f;
    Compositor comp(f.layout, f.widgets());
    EXPECT_EQ(comp.frame_size(), (FrameSize{842, 448}));
    EXPECT_EQ(comp.damage(), (std::vector<DeviceRect>{{0, 0, 842, 448}}));
    // Each size is the logical size times the scale, rounded up at .5: 842 * 0.75 = 631.5 gives
    // 632, and 842 * 1.25 = 1052.5 gives 1053.
    for (auto [scale, w, h] : {std::tuple{1.5f, 1263u, 672u},
                               {0.75f, 632u, 336u},
                               {1.25f, 1053u, 560u},
                               {2.0f, 1684u, 896u}}) {
        comp.set_scale(scale);
        EXPECT_EQ(comp.frame_size(), (FrameSize{w, h})) << scale;
        EXPECT_EQ(
            comp.damage(),
            (std::vector<DeviceRect>{{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}}));
    }
    // Zero, negative, NaN and infinite scales are all rejected, and the scale stays at the last
    // good value, 2.0.
    for (float bad : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()})
        EXPECT_THROW(comp.set_scale(bad), RuleError) << bad;
    EXPECT_EQ(comp.scale(), 2.0f);
}

TEST(Compositor, RenderRefusesBrokenRules) {
    Fixture f;
    try {
        auto w = f.widgets();
        // One widget fewer than there are controls.
        w.pop_back();
        Compositor comp(f.layout, std::move(w));
        ADD_FAILURE();
    } catch (const RuleError& e) {
        EXPECT_STREQ(e.what(), "one widget per control is required");
    }
    Compositor comp(f.layout, f.widgets());
    Pixmap wrong(841, 448), right(842, 448);
    try {
        comp.render(wrong, *f.faceplate, f.states());
        ADD_FAILURE();
    } catch (const RuleError& e) {
        EXPECT_STREQ(e.what(), "render target must match Compositor::frame_size()");
    }
    try {
        comp.render(right, *f.faceplate, std::vector<ControlState>(2));
        ADD_FAILURE();
    } catch (const RuleError& e) {
        EXPECT_STREQ(e.what(), "one state per control");
    }
    // The palette of a render that stops is restored all the same.
    std::thread([&] {
        Theme mine = Theme::defaults();
        mine.colours[0] = {7, 7, 7, 255};
        (void)Theme::thread_default(&mine);
        Theme other = mine;
        other.colours[0] = {8, 8, 8, 255};
        EXPECT_THROW(render_frame(other, comp, wrong, *f.faceplate, f.states()), RuleError);
        EXPECT_EQ(Theme::thread_default().colours[0], (Rgba8{7, 7, 7, 255}));
    }).join();
}

TEST(Compositor, FirstRenderIsTheWholeFrameAndAnUnchangedFrameRendersNothing) {
    Fixture f;
    Compositor comp(f.layout, f.widgets());
    Pixmap target(842, 448);
    // The first render reports the whole frame as written.
    EXPECT_EQ(comp.render(target, *f.faceplate, f.states()),
              (std::vector<DeviceRect>{{0, 0, 842, 448}}));
    EXPECT_EQ(target.pixel(5, 5), (Rgba8{32, 32, 36, 255}));  // the faceplate's placeholder colour
    // After the target is overwritten, a render with no damage writes nothing, so the overwritten
    // colour survives.
    target.fill({1, 2, 3, 255});
    EXPECT_TRUE(comp.render(target, *f.faceplate, f.states()).empty());
    EXPECT_TRUE(comp.last_damage().empty());
    EXPECT_EQ(target.pixel(5, 5), (Rgba8{1, 2, 3, 255}));
}

TEST(Compositor, OnlyTheDamageRectangleIsWritten) {
    Fixture f;
    Compositor comp(f.layout, f.widgets());
    std::vector<ControlState> states = f.states();
    states[0].value = 0.8f;
    Pixmap full(842, 448);
    comp.render(full, *f.faceplate, states);
    Pixmap target(842, 448);
    const Rgba8 sentinel{1, 2, 3, 4};
    target.fill(sentinel);
    comp.damage_control(0);
    const std::vector<DeviceRect> written = comp.render(target, *f.faceplate, states);
    // Only the knob's rect may change: every pixel inside it matches the full render, and every
    // pixel outside keeps the sentinel.
    ASSERT_EQ(written, (std::vector<DeviceRect>{{100, 100, 29, 29}}));
    for (int32_t y = 0; y < 448; ++y)
        for (int32_t x = 0; x < 842; ++x) {
            const bool inside = x >= 100 && x < 129 && y >= 100 && y < 129;
            ASSERT_EQ(target.pixel(x, y), inside ? full.pixel(x, y) : sentinel) << x << "," << y;
        }
}

TEST(Compositor, DisabledControlsAreFadedOverTheirBackground) {
    Fixture f;
    Compositor comp(f.layout, f.widgets());
    std::vector<ControlState> states = f.states();
    Pixmap lit(842, 448), faded(842, 448);
    comp.render(lit, *f.faceplate, states);
    states[0].disabled = true;
    // Forces the second render to repaint, because a render writes only damaged areas.
    comp.damage_all();
    comp.render(faded, *f.faceplate, states);
    const Rgba8 bg{32, 32, 36, 255};
    int changed = 0;
    for (int32_t y = 100; y < 129; ++y)
        for (int32_t x = 100; x < 129; ++x) {
            const Rgba8 d = lit.pixel(x, y), got = faded.pixel(x, y);
            const auto mix = [](uint8_t drawn, uint8_t before) {
                // Weights are 102/256 for the drawn pixel and 154/256 for the background, and the
                // +128 rounds. A drawn 255 over a background of 32 gives (26010 + 4928 + 128) /
                // 256 = 121.
                return static_cast<uint8_t>((drawn * 102 + before * 154 + 128) / 256);
            };
            ASSERT_EQ(got, (Rgba8{mix(d.r, bg.r), mix(d.g, bg.g), mix(d.b, bg.b), mix(d.a, bg.a)}))
                << x << "," << y;
            changed += !(d == bg);
        }
    // More than 100 pixels differ from the background, which shows the knob really drew something
    // to fade.
    EXPECT_GT(changed, 100);
}

TEST(Compositor, BadgePixelsAtZoom2) {
    Fixture f;
    Compositor comp(f.layout, f.widgets());
    comp.set_scale(2.0f);
    comp.set_badge("v1");
    Pixmap target(1684, 896);
    comp.render(target, *f.faceplate, f.states());
    // Text at logical (7, 448 - 14.5): device (14, 867), cells of 3 pixels.
    const Rgba8 ink{230, 230, 230, 255};
    struct Cell {
        int k, row, col;
        bool set;
    };
    // 'v': #.# #.# #.# #.# .#.   '1': .#. ##. .#. .#. ###
    const Cell cells[] = {{0, 0, 0, true}, {0, 0, 1, false}, {0, 4, 1, true},  {0, 4, 0, false},
                          {1, 0, 1, true}, {1, 1, 0, true},  {1, 1, 2, false}, {1, 4, 2, true}};
    for (const Cell& c : cells)
        for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx) {
                // Each character advances 4 cells of 3 pixels. For k = 1, col = 1 the cell starts
                // at x = 14 + 5 * 3 = 29.
                const Rgba8 p = target.pixel(14 + (4 * c.k + c.col) * 3 + dx, 867 + c.row * 3 + dy);
                if (c.set) {
                    EXPECT_EQ(p, ink);
                } else {
                    // The box: black at 200/255 over the faceplate.
                    EXPECT_NEAR(p.r, 32 * 55 / 255.0, 1);
                    EXPECT_NEAR(p.b, 36 * 55 / 255.0, 1);
                    EXPECT_EQ(p.a, 255);
                }
            }
    // Outside the box the faceplate shows.
    EXPECT_EQ(target.pixel(6, 860), (Rgba8{32, 32, 36, 255}));
    // The box starts at device x 8 (logical 4 at zoom 2) and is 33 pixels wide, so x 42 lies past
    // its right edge and x 6 lies left of its left edge.
    EXPECT_EQ(target.pixel(8 + 33 + 1, 870), (Rgba8{32, 32, 36, 255}));
}

}  // namespace
}  // namespace tessiline::core
