/*
 * Tests how art-backed widgets choose and place their images, how vector widgets colour each
 * state, the fader and arc geometry helpers, and the per-thread theme. Each test art is built from
 * solid PNGs whose red channel is four times the image's index. That lets drawn_image read back
 * which image covered a pixel, or -1 where nothing was drawn. Art-backed widgets come from
 * make_widget with an ArtSheetRegistry. Each case draws into its own fresh transparent Canvas, so
 * no case sees another case's pixels.
 */
#include "tessiline-core/src/widget.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-core/src/raster.hpp"
#include "tessiline-core/tests/test_images.hpp"

namespace tessiline::core {
namespace {

using testing::Canvas;
using testing::solid_png;

// A canvas over a fresh transparent pixmap, at a scale.

// An art whose images are solid colours, image i with red = 4 i (so the drawn one shows).
struct SolidArt {
    std::vector<std::vector<unsigned char>> pngs;
    Art art;
    SolidArt(std::string name, const std::vector<std::pair<float, float>>& sizes, float sweep,
             float period) {
        pngs.reserve(sizes.size());
        // Image i is red 4 i, green 100 and opaque. 4 i fits in a byte for up to 64 images, enough
        // for the 52 the knob test builds (the last has red 204).
        for (size_t i = 0; i < sizes.size(); ++i)
            pngs.push_back(solid_png(static_cast<int>(std::round(sizes[i].first)),
                                     static_cast<int>(std::round(sizes[i].second)),
                                     {static_cast<uint8_t>(4 * i), 100, 0, 255}));
        art.name = std::move(name);
        art.sweep = sweep;
        art.period = period;
        // Each image gets one embedded variant at scale 1, sized as given, so the widget draws it
        // at its natural size.
        for (size_t i = 0; i < sizes.size(); ++i)
            art.images.push_back(ImageSpec{
                ImageSpec::Kind::Embedded, {{1.0f, pngs[i], {}}}, sizes[i].first, sizes[i].second});
    }
};

// Integer division undoes the times four: red 40 reads as image 10. A fully transparent pixel
// means no image covered it.
int drawn_image(const Canvas& c, int x, int y) {
    const Rgba8 p = c.at(x, y);
    return p.a == 0 ? -1 : p.r / 4;
}

// Only kind, art and rect are set; every other field keeps its default.
ControlSpec control(ControlKind kind, const Art* art, Rect r) {
    ControlSpec c;
    c.kind = kind;
    c.art = art;
    c.rect = r;
    return c;
}

TEST(Widgets, KnobBodyFrameFollowsTheAngleWithinOnePeriod) {
    std::vector<std::pair<float, float>> sizes(52, {29, 29});
    SolidArt knob("knob", sizes, 290, 360.0f / 7);
    // A transparent pointer, so only the body frame shows.
    knob.pngs[0] = solid_png(29, 29, {0, 0, 0, 0});
    knob.art.images[0].variants[0].bytes = knob.pngs[0];
    ArtSheetRegistry registry;
    const auto widget =
        make_widget(control(ControlKind::Knob, &knob.art, {0, 0, 29, 29}), registry);
    struct Case {
        float value;
        int frame;
    };
    // 0.5: angle 0; 1: 145 mod 51.43 = 42.14 -> 1 + round(41.79); 0: -145 -> 9.29 -> 1 + 9.
    const Case cases[] = {{0.5f, 1}, {1.0f, 43}, {0.0f, 10}, {NAN, 10}, {7.0f, 43}};
    for (const Case& c : cases) {
        Canvas canvas(29, 29);
        widget->draw(canvas.cr, {0, 0, 29, 29}, {}, ControlState{.value = c.value});
        EXPECT_EQ(drawn_image(canvas, 14, 14), c.frame) << c.value;
    }
    // An art with a single image has no body frames, so building or drawing its knob has to throw
    // RuleError.
    Art one{"broken", {knob.art.images[1]}, 290, 360.0f / 7};
    Canvas canvas(29, 29);
    EXPECT_THROW(make_widget(control(ControlKind::Knob, &one, {0, 0, 29, 29}), registry)
                     ->draw(canvas.cr, {0, 0, 29, 29}, {}, {}),
                 base::RuleError);
}

TEST(Widgets, KnobPointerTurnsByTheValueAboutTheCentre) {
    std::vector<std::pair<float, float>> sizes(2, {29, 29});
    SolidArt knob("knob", sizes, 290, 360.0f / 7);
    // The pointer: a white bar from the centre straight up.
    Canvas bar(29, 29);
    // The rectangle covers columns 13 to 15 and rows 2 to 12, ending just above the centre at
    // 14.5.
    cairo_rectangle(bar.cr, 13, 2, 3, 11);
    cairo_set_source_rgb(bar.cr, 1, 1, 1);
    cairo_fill(bar.cr);
    std::vector<unsigned char> png;
    // Encodes the bar canvas into PNG bytes the same way solid_png does.
    cairo_surface_write_to_png_stream(
        bar.pixmap.surface(),
        [](void* out, const unsigned char* d, unsigned int n) {
            static_cast<std::vector<unsigned char>*>(out)->insert(
                static_cast<std::vector<unsigned char>*>(out)->end(), d, d + n);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    // Only the pointer image is replaced; body frame 1 stays solid, with green 100.
    knob.art.images[0].variants[0].bytes = png;
    ArtSheetRegistry registry;
    const auto widget =
        make_widget(control(ControlKind::Knob, &knob.art, {0, 0, 29, 29}), registry);
    Canvas up(29, 29), turned(29, 29);
    widget->draw(up.cr, {0, 0, 29, 29}, {}, {.value = 0.5f});
    // Value 1 is the top of the 290 degree sweep: the pointer turns 145 degrees from upright.
    widget->draw(turned.cr, {0, 0, 29, 29}, {}, {.value = 1.0f});
    // (14, 6) lies on the upright bar, so it is white only while the pointer is not turned.
    EXPECT_EQ(up.at(14, 6), (Rgba8{255, 255, 255, 255}));
    EXPECT_NE(turned.at(14, 6), (Rgba8{255, 255, 255, 255}));
    // 145 degrees clockwise from up, 7 points out.
    const double a = 145 * 3.14159265 / 180;
    // sin 145° ≈ 0.574 and cos 145° ≈ -0.819 give x = 14.5 + 4.0 → 18 and y = 14.5 + 5.7 → 20.
    // Green above 200 there can only come from the white bar, because the body's green is 100.
    EXPECT_GT(
        turned
            .at(static_cast<int>(14.5 + 7 * std::sin(a)), static_cast<int>(14.5 - 7 * std::cos(a)))
            .g,
        200);
}

TEST(Widgets, FramesAndTabsPickTheirImageByValue) {
    SolidArt two("toggle", {{17, 35}, {17, 35}}, 270, 0);
    SolidArt three("toggle_3way", {{17, 35}, {17, 35}, {17, 35}}, 270, 0);
    SolidArt tab4("tab", {{82, 14}, {82, 14}, {82, 14}, {82, 14}}, 270, 0);
    SolidArt tab2("tab2", {{82, 14}, {82, 14}}, 270, 0);
    struct Case {
        const Art* art;
        ControlKind kind;
        ControlState state;
        int image;
    };
    // With two or three images the value picks one across 0..1, clamped and with NaN as 0. Tabs
    // with four images add 2 when selected. A two-image tab shows image 1 only when selected,
    // whatever its value.
    const Case cases[] = {
        {&two.art, ControlKind::Toggle, {.value = 0.49f}, 0},
        {&two.art, ControlKind::Toggle, {.value = 0.5f}, 1},
        {&two.art, ControlKind::Button, {.value = NAN}, 0},
        {&three.art, ControlKind::Toggle, {.value = 0.5f}, 1},
        {&three.art, ControlKind::Toggle, {.value = 0.76f}, 2},
        {&three.art, ControlKind::Toggle, {.value = -3.0f}, 0},
        {&tab4.art, ControlKind::Tab, {.value = 0.0f}, 0},
        {&tab4.art, ControlKind::Tab, {.value = 1.0f}, 1},
        {&tab4.art, ControlKind::Tab, {.value = 0.0f, .selected = true}, 2},
        {&tab4.art, ControlKind::Tab, {.value = 1.0f, .selected = true}, 3},
        {&tab2.art, ControlKind::Tab, {.value = 1.0f, .selected = true}, 1},
        {&tab2.art, ControlKind::Tab, {.value = 1.0f}, 0},
    };
    ArtSheetRegistry registry;
    for (const Case& c : cases) {
        // The rect matches the art's first image. The 82 by 35 canvas holds both the largest
        // toggle and the largest tab.
        const Rect r{0, 0, c.art->images[0].width, c.art->images[0].height};
        Canvas canvas(82, 35);
        make_widget(control(c.kind, c.art, r), registry)->draw(canvas.cr, r, {}, c.state);
        // (5, 5) lies inside every image here, so it shows whichever image was drawn.
        EXPECT_EQ(drawn_image(canvas, 5, 5), c.image) << c.art->name << " " << c.state.value;
    }
}

TEST(Widgets, FaderArtWithAFourthImageDrawsItsOwnDisabledLook) {
    SolidArt fader("fader4", {{16, 84}, {16, 84}, {16, 10}, {16, 10}}, 270, 0);
    SolidArt selector("selector", {{16, 84}, {16, 10}}, 270, 0);
    ArtSheetRegistry registry;
    const Rect r{0, 0, 16, 84};
    const auto f = make_widget(control(ControlKind::Fader, &fader.art, r), registry);
    const auto s = make_widget(control(ControlKind::Selector, &selector.art, r), registry);
    // Only the fader art with a fourth image draws its own disabled look; the two-image selector
    // art does not.
    EXPECT_TRUE(f->draws_disabled());
    EXPECT_FALSE(s->draws_disabled());
    // Thumb height min(9.6, 21) = 9.6; at 0.5 its top is at 37.2 and the lit part starts at 42.
    Canvas enabled(16, 84), disabled(16, 84);
    f->draw(enabled.cr, r, {}, {.value = 0.5f});
    f->draw(disabled.cr, r, {}, {.value = 0.5f, .disabled = true});
    // Probes above the thumb (10), below it (60) and inside it: the thumb spans 37.2 to 46.8, so
    // 42 falls on the cap.
    EXPECT_EQ(drawn_image(enabled, 8, 10), 0);   // track above the thumb
    EXPECT_EQ(drawn_image(enabled, 8, 60), 1);   // lit track below it
    EXPECT_EQ(drawn_image(enabled, 8, 42), 2);   // cap
    EXPECT_EQ(drawn_image(disabled, 8, 60), 0);  // no lit part
    EXPECT_EQ(drawn_image(disabled, 8, 42), 3);  // the disabled cap
}

TEST(Widgets, VectorColoursFollowTheState) {
    struct Case {
        ControlKind kind;
        ControlState state;
        Rgba8 centre;
    };
    const Rgba8 accent{255, 154, 46, 255};
    // Each colour is read at the centre of a 40 by 40 vector widget. An action at rest leaves the
    // centre fully transparent.
    const Case cases[] = {
        {ControlKind::Button, {}, {70, 70, 76, 255}},
        {ControlKind::Button, {.hover = true}, {88, 88, 96, 255}},
        {ControlKind::Radio, {.value = 1.0f, .hover = true}, accent},
        {ControlKind::Action, {}, {0, 0, 0, 0}},
        {ControlKind::Action, {.hover = true}, {22, 22, 22, 22}},
        {ControlKind::Action, {.hover = true, .pressed = true}, {48, 48, 48, 48}},
        {ControlKind::Toggle, {.value = 0.5f, .steps = 3}, {236, 236, 236, 255}},  // the centre dot
        {ControlKind::Toggle, {.value = 0.5f, .steps = 3, .pressed = true}, accent},
        {ControlKind::Knob, {}, {38, 38, 42, 255}},  // the body, off the pointer
        {ControlKind::Knob, {.hover = true}, {52, 52, 58, 255}},
    };
    for (const Case& c : cases) {
        Canvas canvas(40, 40);
        const Rect r{0, 0, 40, 40};
        // Vector widgets take no art, only the control kind.
        make_vector_widget(c.kind)->draw(canvas.cr, r, {}, c.state);
        // The knob's pointer runs from the centre towards its value: look beside it.
        const int y = c.kind == ControlKind::Knob ? 26 : 20;
        EXPECT_EQ(canvas.at(20, y), c.centre) << static_cast<int>(c.kind);
    }
    // An action (with or without art) is drawn by its vector widget.
    SolidArt art("a", {{10, 10}}, 270, 0);
    ArtSheetRegistry registry;
    Canvas canvas(10, 10);
    make_widget(control(ControlKind::Action, &art.art, {0, 0, 10, 10}), registry)
        ->draw(canvas.cr, {0, 0, 10, 10}, {}, {});
    EXPECT_EQ(canvas.at(5, 5), (Rgba8{0, 0, 0, 0}));
}

TEST(Widgets, GeometryHelpers) {
    // Counts stay between 2 and 512 in these cases: a tiny radius or NaN gives 2, and a huge full
    // circle gives 512.
    EXPECT_EQ(arc_segments(10, -135, 135, 1), 16);
    EXPECT_EQ(arc_segments(0.1f, -135, 135, 1), 2);
    EXPECT_EQ(arc_segments(1e6f, 0, 360, 2), 512);
    EXPECT_EQ(arc_segments(NAN, 0, 90, 1), 2);
    const Rect r{10, 20, 16, 84};
    const float t = fader_thumb_height(r);
    EXPECT_FLOAT_EQ(t, 9.6f);
    struct Case {
        float value, top;
    };
    // Travel is 84 - 9.6 = 74.4. Value 0 puts the thumb's top at 20 + 74.4 and 1 puts it at 20.
    // Value 2 clamps to 1, and NaN lands where 0 does.
    for (const Case& c :
         {Case{0, 20 + 74.4f}, {1, 20}, {0.5f, 20 + 37.2f}, {2, 20}, {NAN, 20 + 74.4f}}) {
        const Rect thumb = fader_thumb_rect(r, t, c.value);
        EXPECT_FLOAT_EQ(thumb.y, c.top) << c.value;
        // Reading the value back at the thumb's centre returns the clamped value, with NaN read
        // back as 0.
        EXPECT_FLOAT_EQ(fader_value_at(r, t, thumb.y + t / 2),
                        std::isnan(c.value) ? 0 : std::clamp(c.value, 0.0f, 1.0f));
    }
    // A point far above the track clamps to 1.
    EXPECT_EQ(fader_value_at(r, t, -1000), 1.0f);
    EXPECT_EQ(fader_value_at({0, 0, 16, 4}, 9.6f, 1e9f), 0.0f);  // travel below 1 counts as 1
}

TEST(Widgets, ThemeScopeRestoresThePalette) {
    // Each check runs on a new thread, so the test thread's own default is never touched. A new
    // thread starts with no theme of its own.
    std::thread([] {
        Theme mine = Theme::defaults();
        mine.colours[6] = {1, 2, 3, 4};
        EXPECT_EQ(Theme::thread_default(&mine).colours[6],
                  (Rgba8{1, 2, 3, 4}));  // first offer wins
        Theme other = mine;
        other.colours[6] = {9, 9, 9, 9};
        {
            // The scope's theme is the thread default only while the scope lives; leaving it
            // restores the theme offered first.
            ThemeScope scope(other);
            EXPECT_EQ(Theme::thread_default().colours[6], (Rgba8{9, 9, 9, 9}));
        }
        EXPECT_EQ(Theme::thread_default().colours[6], (Rgba8{1, 2, 3, 4}));
    }).join();
    // A different thread does not see `mine`, so the default is kept per thread.
    std::thread([] {
        EXPECT_EQ(Theme::thread_default().colours[0], (Rgba8{24, 24, 27, 255}));
    }).join();
}

}  // namespace
}  // namespace tessiline::core
