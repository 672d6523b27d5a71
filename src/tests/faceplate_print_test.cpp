// What the faceplate prints around its controls: every legend and step label, as the art
// generator draws it at each of the skin's scales, lies inside its panel and beside its own
// control, clear of the other controls and legends; the badge covers no screw.
#include "src/src/faceplate_print.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "src/src/faceplate_layout.hpp"
#include "src/src/offscreen_editor.hpp"
#include "src/src/skin_art.hpp"
#include "tessiline-text/src/lib.hpp"

namespace polymobbet {
namespace {

using tessiline::core::Rect;
using tessiline::text::Pixmap;
using tessiline::text::TextRenderer;

// The box of the legend's ink in points, drawn as the art generator draws it at a scale.
std::optional<Rect> ink_box(const Legend& legend, float scale) {
    const float left = legend_left(legend, scale);
    const float width = TextRenderer::thread_init().text_width(legend.text, legend.size, scale);
    const float x0 = left - 4, y0 = legend.baseline - 2 * legend.size;
    const float w = width + 8, h = 3 * legend.size;
    Pixmap pixmap(static_cast<int32_t>(std::ceil(w * scale)),
                  static_cast<int32_t>(std::ceil(h * scale)));
    TextRenderer::thread_init().draw_text_plain(pixmap, legend.text, left, legend.baseline,
                                                {1, 1, 1, 1, legend.size},
                                                {scale, -x0 * scale, -y0 * scale});
    pixmap.flush();
    int32_t px0 = pixmap.width(), py0 = pixmap.height(), px1 = -1, py1 = -1;
    for (int32_t y = 0; y < pixmap.height(); ++y)
        for (int32_t x = 0; x < pixmap.width(); ++x)
            if (pixmap.pixel(x, y).a != 0) {
                px0 = std::min(px0, x), px1 = std::max(px1, x);
                py0 = std::min(py0, y), py1 = std::max(py1, y);
            }
    if (px1 < 0) return std::nullopt;
    return Rect{x0 + static_cast<float>(px0) / scale, y0 + static_cast<float>(py0) / scale,
                static_cast<float>(px1 + 1 - px0) / scale,
                static_cast<float>(py1 + 1 - py0) / scale};
}

bool inside(const Rect& inner, const Rect& outer, float margin) {
    return inner.x >= outer.x + margin && inner.y >= outer.y + margin &&
           inner.x + inner.w <= outer.x + outer.w - margin &&
           inner.y + inner.h <= outer.y + outer.h - margin;
}

bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Points between two boxes (0 when they touch or overlap).
float gap(const Rect& a, const Rect& b) {
    const float dx = std::max({0.0f, b.x - (a.x + a.w), a.x - (b.x + b.w)});
    const float dy = std::max({0.0f, b.y - (a.y + a.h), a.y - (b.y + b.h)});
    return std::hypot(dx, dy);
}

// Shown together: on the same image, or one of them on the faceplate under every page.
bool seen_together(int8_t page_a, int8_t page_b) {
    return page_a == page_b || page_a < 0 || page_b < 0;
}

std::string describe(const Legend& legend, float scale) {
    return "\"" + legend.text + "\" of " + std::string(FACEPLATE_CONTROLS[legend.control].name) +
           " at x" + std::to_string(scale);
}

TEST(FaceplatePrint, EveryLegendLiesInItsPanelBesideItsControl) {
    const std::vector<Legend> legends = faceplate_legends();
    ASSERT_GT(legends.size(), 73u);
    for (const float scale : SKIN_SCALES) {
        std::vector<Rect> boxes;
        for (const Legend& legend : legends) {
            SCOPED_TRACE(describe(legend, scale));
            const FaceplateControl& own = FACEPLATE_CONTROLS[legend.control];
            const std::optional<Rect> box = ink_box(legend, scale);
            ASSERT_TRUE(box);
            boxes.push_back(*box);
            const Rect* panel = panel_of(own);
            ASSERT_NE(panel, nullptr);
            // Clear of the panel's bevelled edge.
            EXPECT_TRUE(inside(*box, *panel, 1.0f))
                << box->x << "," << box->y << " " << box->w << "x" << box->h;
            // Beside its control, and nearer to it than to any other.
            const float own_gap = gap(*box, own.rect);
            EXPECT_LE(own_gap, 8.0f);
            // A toggle's step labels flank its nut (drawn round the image's centre), not the
            // ends of a lever that may be thrown the other way.
            if (own.kind == tessiline::core::ControlKind::Toggle &&
                legend.align == LegendAlign::Left) {
                EXPECT_LE(std::fabs(box->y + box->h / 2 - (own.rect.y + own.rect.h / 2)), 10.5f);
            }
            for (const FaceplateControl& other : FACEPLATE_CONTROLS) {
                if (&other == &own || !seen_together(other.page, legend.page)) continue;
                EXPECT_FALSE(overlap(*box, other.rect)) << other.name;
                EXPECT_LT(own_gap, gap(*box, other.rect)) << other.name;
            }
        }
        for (size_t a = 0; a < legends.size(); ++a)
            for (size_t b = a + 1; b < legends.size(); ++b) {
                if (!seen_together(legends[a].page, legends[b].page)) continue;
                EXPECT_FALSE(overlap(boxes[a], boxes[b]))
                    << describe(legends[a], scale) << " and " << describe(legends[b], scale);
            }
    }
}

TEST(FaceplatePrint, ScrewsSitOutsideThePanelsAndTheBadge) {
    for (const Screw& screw : SCREWS) {
        const Rect disc{screw.x - SCREW_RADIUS, screw.y - SCREW_RADIUS, 2 * SCREW_RADIUS,
                        2 * SCREW_RADIUS};
        for (const FaceplatePanel& panel : FACEPLATE_PANELS)
            EXPECT_FALSE(overlap(disc, panel.rect)) << screw.x << "," << screw.y;
    }
    // As a user sees them: the badge's frame shows every screw as the frame without it does.
    for (const float zoom : {1.0f, 2.0f}) {
        OffscreenEditor badged, plain;
        badged.set_scale(zoom);
        plain.set_scale(zoom);
        plain.view().set_badge(std::nullopt);
        badged.render();
        plain.render();
        for (const Screw& screw : SCREWS)
            for (float dy = -SCREW_RADIUS; dy <= SCREW_RADIUS; dy += 0.5f)
                for (float dx = -SCREW_RADIUS; dx <= SCREW_RADIUS; dx += 0.5f) {
                    const auto x = static_cast<int32_t>((screw.x + dx) * zoom);
                    const auto y = static_cast<int32_t>((screw.y + dy) * zoom);
                    EXPECT_EQ(badged.frame().pixel(x, y), plain.frame().pixel(x, y))
                        << "screw at " << screw.x << "," << screw.y << " zoom " << zoom;
                }
    }
}

}  // namespace
}  // namespace polymobbet
