// pm_artgen <out-dir>: draws the product's skin (every art image, the faceplate and the three
// effect pages) at each skin scale into PNGs, and lists them in <out-dir>/files.txt.
//
// One light for everything: from the upper left. Knob bodies are drawn per frame (the ridges
// turn, the light stays), so the runtime only rotates the flat pointer.
#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "src/src/faceplate_layout.hpp"
#include "src/src/faceplate_print.hpp"
#include "src/src/param_table.hpp"
#include "src/src/skin_art.hpp"
#include "tessiline-text/src/lib.hpp"
#include "tessiline-text/src/pixmap.hpp"

namespace {

using polymobbet::FACEPLATE_CONTROLS;
using polymobbet::FaceplateControl;
using polymobbet::SkinArt;
using tessiline::core::ControlKind;
using tessiline::core::Rect;
using tessiline::text::Pixmap;
using tessiline::text::TextRenderer;

constexpr double PI = std::numbers::pi;

// Components run from 0 to 1, as cairo takes them; alpha defaults to opaque.
struct Colour {
    double r, g, b, a = 1.0;
};
// Maps 0-255 channels to cairo's 0-1 range, so 255 gives 1.0 and 51 gives 0.2.
Colour rgb(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

// The palette of the whole skin.
const Colour PANEL_TOP = rgb(40, 40, 45);
const Colour PANEL_BOTTOM = rgb(27, 27, 31);
const Colour SECTION = rgb(47, 47, 53);
const Colour SECTION_EDGE_LIGHT = rgb(255, 255, 255, 0.07);
const Colour SECTION_EDGE_DARK = rgb(0, 0, 0, 0.45);
const Colour LEGEND = rgb(206, 206, 212);
const Colour LEGEND_DIM = rgb(150, 150, 158);
const Colour TITLE = rgb(232, 72, 64);
const Colour PRINT_LINE = rgb(150, 150, 158, 0.8);
const Colour SCREEN = rgb(11, 12, 14);
const Colour LED_OFF = rgb(72, 22, 24);
const Colour LED_ON = rgb(255, 64, 52);

void set(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Paints the current path with a gradient (which it takes over).
struct Stop {
    double at;
    Colour colour;
};
// FillPreserve keeps the path after filling, so that a caller can stroke an outline over the same
// shape next.
enum class Op { Fill, FillPreserve, Stroke };
// Stops are added in the order given. The pattern is destroyed after one use, so each call needs a
// freshly created pattern. Stroke uses whatever line width is already set on cr.
void paint_gradient(cairo_t* cr, cairo_pattern_t* gradient, std::initializer_list<Stop> stops,
                    Op op) {
    for (const Stop& s : stops)
        cairo_pattern_add_color_stop_rgba(gradient, s.at, s.colour.r, s.colour.g, s.colour.b,
                                          s.colour.a);
    cairo_set_source(cr, gradient);
    if (op == Op::Fill) cairo_fill(cr);
    if (op == Op::FillPreserve) cairo_fill_preserve(cr);
    if (op == Op::Stroke) cairo_stroke(cr);
    cairo_pattern_destroy(gradient);
}

// The radius is clamped to half the width and half the height, so corners never overlap: w 4, h
// 10, r 3 gives r 2 and round ends. The arcs run clockwise from the top right. The new sub-path
// keeps the shape from joining a point left on the path earlier.
void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 3 * PI / 2);
    cairo_close_path(cr);
}

// Starts a sub-path, so several circles can share one path and be filled or stroked together
// without joining lines.
void circle(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * PI);
}

// A soft round shadow: stacked discs of falling alpha.
void soft_shadow(cairo_t* cr, double x, double y, double r, double spread, double alpha) {
    // Discs are drawn largest first, each at alpha / steps, and they overlap more towards the
    // centre. With alpha 0.6 each disc adds 0.1, and the centre under all six ends near 1 - 0.9^6,
    // about 0.47.
    const int steps = 6;
    for (int i = steps; i >= 1; --i) {
        circle(cr, x, y, r + spread * i / steps);
        set(cr, {0, 0, 0, alpha / steps});
        cairo_fill(cr);
    }
}

// The same stacking with five rounded rectangles. Each grows by g on every side, and its radius
// grows with it so the corners stay concentric.
void soft_rect_shadow(cairo_t* cr, double x, double y, double w, double h, double r, double spread,
                      double alpha) {
    const int steps = 5;
    for (int i = steps; i >= 1; --i) {
        const double g = spread * i / steps;
        rounded(cr, x - g, y - g, w + 2 * g, h + 2 * g, r + g);
        set(cr, {0, 0, 0, alpha / steps});
        cairo_fill(cr);
    }
}

// ---- text, through the product's own renderer ----

enum class Align { Left, Centre, Right };

// The pixmap holds the pixels, and cr draws into them; cr is created by Writer::image and
// destroyed after the draw callback returns.
struct Canvas {
    Pixmap pixmap;
    cairo_t* cr;
    float scale;  // text scale (images with text are drawn at the same scale on both axes)
};

// Measured at scale 1, so the width is in logical points, the units cr draws in.
float text_width(std::string_view s, float size) {
    return TextRenderer::thread_init().text_width(s, size, 1.0f);
}

// Letter-spaced text: each character drawn apart by tracking points.
void text(Canvas& c, std::string_view s, double x, double y, float size, Colour colour,
          Align align = Align::Centre, float tracking = 0.0f) {
    TextRenderer& tr = TextRenderer::thread_init();
    std::vector<std::string> chars;
    // Splits s into whole characters. A byte whose top two bits are 10 continues the previous one,
    // so a 2-byte letter stays one entry.
    for (size_t i = 0; i < s.size();) {
        size_t j = i + 1;
        while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
        chars.emplace_back(s.substr(i, j - i));
        i = j;
    }
    // The whole string's width plus one tracking gap between each pair of characters: six
    // characters at tracking 0.5 add 2.5 points.
    float width = tr.text_width(s, size, c.scale) +
                  tracking * static_cast<float>(chars.size() > 0 ? chars.size() - 1 : 0);
    double pen = align == Align::Left ? x : align == Align::Centre ? x - width / 2 : x - width;
    // The renderer writes into the pixmap itself rather than through cr, so cairo's pending
    // drawing must reach the pixels first, or it could land over the text.
    cairo_surface_flush(c.pixmap.surface());
    const tessiline::text::TextStyle style{
        static_cast<float>(colour.r), static_cast<float>(colour.g), static_cast<float>(colour.b),
        static_cast<float>(colour.a), size};
    if (tracking == 0.0f) {
        tr.draw_text_plain(c.pixmap, s, static_cast<float>(pen), static_cast<float>(y), style,
                           {c.scale, 0, 0});
        return;
    }
    // Each character starts where the previous one ended, as returned by the draw call, plus the
    // tracking.
    for (const std::string& ch : chars) {
        const float end = tr.draw_text_plain(c.pixmap, ch, static_cast<float>(pen),
                                             static_cast<float>(y), style, {c.scale, 0, 0});
        pen = end + tracking;
    }
}

// ---- knob ----

constexpr double KNOB_R = 14.5;  // the 29-point box
constexpr double SKIRT_R = 13.0;
constexpr double CAP_R = 9.6;
constexpr int RIDGES = 21;  // 21-fold: the pattern repeats every 360/7 degrees as well

// Layers are painted in order, each over the last: shadow, skirt, ridges, rim, cap shadow, cap,
// rings, edge. turn_deg moves only the ridges, and every shading term is fixed to the upper-left
// light, so frames differ only in ridge placement and brightness.
void knob_body(cairo_t* cr, double turn_deg) {
    const double c = KNOB_R;
    soft_shadow(cr, c + 0.7, c + 1.2, SKIRT_R - 0.5, 1.6, 0.55);
    // Skirt: dark, with ridges whose brightness follows their facing to the light.
    circle(cr, c, c, SKIRT_R);
    paint_gradient(cr, cairo_pattern_create_linear(0, 0, 0, 2 * c),
                   {{0, {0.20, 0.20, 0.22}}, {1, {0.07, 0.07, 0.08}}}, Op::Fill);
    for (int i = 0; i < RIDGES; ++i) {
        // An angle of 0 points up, and angles grow clockwise, because y grows downward: sx = sin
        // a, sy = -cos a.
        const double a = (turn_deg + i * 360.0 / RIDGES) * PI / 180.0;
        // Facing to the light at the upper left (-135 degrees from "up" clockwise).
        const double facing = std::cos(a - (-45.0 * PI / 180.0));
        const double light = 0.5 + 0.5 * facing;
        const double sx = std::sin(a), sy = -std::cos(a);
        cairo_move_to(cr, c + sx * (CAP_R + 0.6), c + sy * (CAP_R + 0.6));
        cairo_line_to(cr, c + sx * (SKIRT_R - 0.5), c + sy * (SKIRT_R - 0.5));
        cairo_set_line_width(cr, 0.9);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        set(cr, {0.36 * light + 0.05, 0.36 * light + 0.05, 0.38 * light + 0.05, 0.9});
        cairo_stroke(cr);
    }
    // Rim of the skirt.
    circle(cr, c, c, SKIRT_R - 0.3);
    cairo_set_line_width(cr, 0.6);
    set(cr, {1, 1, 1, 0.06});
    cairo_stroke(cr);
    // Cap: brushed metal lit from the upper left.
    soft_shadow(cr, c + 0.4, c + 0.7, CAP_R - 0.2, 0.9, 0.6);
    circle(cr, c, c, CAP_R);
    paint_gradient(cr, cairo_pattern_create_radial(c - 3.2, c - 4.2, 0.5, c, c, CAP_R + 1.5),
                   {{0, {0.58, 0.58, 0.61}}, {0.45, {0.33, 0.33, 0.36}}, {1, {0.16, 0.16, 0.18}}},
                   Op::Fill);
    // Rings start at radius 2 and step by 1.3 while below 9.0: 2, 3.3, 4.6, 5.9, 7.2 and 8.5, six
    // rings.
    for (double r = 2.0; r < CAP_R - 0.6; r += 1.3) {
        circle(cr, c, c, r);
        cairo_set_line_width(cr, 0.25);
        set(cr, {1, 1, 1, 0.035});
        cairo_stroke(cr);
    }
    circle(cr, c, c, CAP_R - 0.25);
    cairo_set_line_width(cr, 0.5);
    paint_gradient(cr, cairo_pattern_create_linear(0, c - CAP_R, 0, c + CAP_R),
                   {{0, {1, 1, 1, 0.35}}, {1, {0, 0, 0, 0.5}}}, Op::Stroke);
}

// Points straight up: the runtime turns it by the value.
void knob_pointer(cairo_t* cr) {
    // The same line is stroked twice, first 2.4 wide and dark, then 1.4 wide and light, leaving a
    // half-point dark edge on each side of the pointer.
    const double c = KNOB_R;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, c, c - 2.6);
    cairo_line_to(cr, c, c - CAP_R + 1.3);
    cairo_set_line_width(cr, 2.4);
    set(cr, {0, 0, 0, 0.45});
    cairo_stroke(cr);
    cairo_move_to(cr, c, c - 2.6);
    cairo_line_to(cr, c, c - CAP_R + 1.3);
    cairo_set_line_width(cr, 1.4);
    set(cr, rgb(246, 242, 232));
    cairo_stroke(cr);
    // The mark on the skirt.
    circle(cr, c, c - SKIRT_R + 1.4, 0.75);
    set(cr, rgb(255, 96, 72));
    cairo_fill(cr);
}

// ---- faders and selectors ----

void slider_slot(cairo_t* cr, double w, double h, double thumb, bool lit) {
    // The slot ends are set half a thumb in from the box ends, plus 1.2, to follow the thumb
    // centre's travel. A 16 x 100 slot with a 9.6 thumb runs from 3.6 to 96.4. Two offset
    // underlays, a light one and a dark one, form the cut edge before the slot itself is filled.
    const double sw = 3.6, x = w / 2 - sw / 2, top = thumb / 2 - 1.2, bottom = h - thumb / 2 + 1.2;
    rounded(cr, x - 0.6, top - 0.6, sw + 1.2, bottom - top + 1.2, 2.4);
    set(cr, {1, 1, 1, 0.07});  // lower-right highlight of the cut
    cairo_fill(cr);
    rounded(cr, x - 0.6, top - 0.9, sw + 0.9, bottom - top + 1.0, 2.2);
    set(cr, {0, 0, 0, 0.6});
    cairo_fill(cr);
    rounded(cr, x, top, sw, bottom - top, 1.8);
    if (lit) {
        paint_gradient(cr, cairo_pattern_create_linear(x, 0, x + sw, 0),
                       {{0, {0.75, 0.12, 0.08}}, {0.5, {1.0, 0.36, 0.22}}, {1, {0.75, 0.12, 0.08}}},
                       Op::Fill);
    } else {
        paint_gradient(cr, cairo_pattern_create_linear(x, 0, x + sw, 0),
                       {{0, {0.02, 0.02, 0.025}}, {1, {0.07, 0.07, 0.08}}}, Op::Fill);
    }
}

void slider_cap(cairo_t* cr, double w, double h, bool selector) {
    const double x = 0.8, y = 0.7, cw = w - 1.6, ch = h - 1.6;
    soft_rect_shadow(cr, x + 0.5, y + 0.8, cw, ch, 1.4, 0.9, 0.55);
    rounded(cr, x, y, cw, ch, 1.4);
    // The selector's cap is light, the fader's dark.
    const double k = selector ? 2.4 : 1.0;
    paint_gradient(cr, cairo_pattern_create_linear(0, y, 0, y + ch),
                   {{0, {0.30 * k, 0.30 * k, 0.31 * k}},
                    {0.5, {0.19 * k * 1.2, 0.19 * k * 1.2, 0.20 * k * 1.2}},
                    {1, {0.10 * k * 1.5, 0.10 * k * 1.5, 0.11 * k * 1.5}}},
                   Op::FillPreserve);
    cairo_set_line_width(cr, 0.4);
    set(cr, {0, 0, 0, 0.6});
    cairo_stroke(cr);
    // Top bevel.
    cairo_move_to(cr, x + 1.2, y + 0.5);
    cairo_line_to(cr, x + cw - 1.2, y + 0.5);
    cairo_set_line_width(cr, 0.45);
    set(cr, {1, 1, 1, selector ? 0.55 : 0.22});
    cairo_stroke(cr);
    // Centre line.
    cairo_rectangle(cr, x + 1.2, y + ch / 2 - 0.55, cw - 2.4, 1.1);
    set(cr, selector ? rgb(200, 40, 34) : rgb(240, 240, 236));
    cairo_fill(cr);
}

// ---- toggles ----

// position: -1 down, 0 centre (towards the viewer), 1 up.
void toggle(cairo_t* cr, int position) {
    // Draws in a fixed 17 x 35 box, whatever the art size.
    const double w = 17, h = 35, cx = w / 2, cy = h / 2;
    // Bushing: a hex nut with a round collar.
    soft_shadow(cr, cx + 0.5, cy + 0.8, 5.4, 1.2, 0.5);
    // Clears the current path, so the first line_to has no current point and acts as a move_to.
    cairo_new_path(cr);
    for (int i = 0; i < 6; ++i) {
        // Vertices start at 30 degrees and step by 60, so two vertices sit straight above and
        // below the centre and the left and right edges are flat.
        const double a = PI / 6 + i * PI / 3;
        cairo_line_to(cr, cx + 5.6 * std::cos(a), cy + 5.6 * std::sin(a));
    }
    cairo_close_path(cr);
    paint_gradient(cr, cairo_pattern_create_linear(cx - 5, cy - 5, cx + 5, cy + 5),
                   {{0, {0.62, 0.62, 0.65}}, {1, {0.20, 0.20, 0.22}}}, Op::Fill);
    circle(cr, cx, cy, 3.4);
    paint_gradient(cr, cairo_pattern_create_radial(cx - 1.2, cy - 1.4, 0.3, cx, cy, 3.6),
                   {{0, {0.85, 0.85, 0.88}}, {1, {0.28, 0.28, 0.30}}}, Op::Fill);
    if (position == 0) {
        // Lever end-on: only its ball tip shows, right over the collar.
        soft_shadow(cr, cx + 0.6, cy + 1.0, 2.6, 0.8, 0.6);
    } else {
        // The tip sits 3.6 from the top when the lever is up, and 3.6 from the bottom when it is
        // down.
        const double tip = position > 0 ? 3.6 : h - 3.6;
        // Shadow of the lever on the panel, falling to the lower right.
        cairo_move_to(cr, cx + 1.0, cy + 1.2);
        cairo_line_to(cr, cx + 1.6, tip + 1.6);
        cairo_set_line_width(cr, 3.4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        set(cr, {0, 0, 0, 0.35});
        cairo_stroke(cr);
        // Tapered shaft.
        const double dir = position > 0 ? -1 : 1;
        cairo_move_to(cr, cx - 1.7, cy);
        // The shaft stops half a point short of the tip, and the ball drawn after it covers the
        // end.
        cairo_line_to(cr, cx - 1.05, tip - dir * 0.5);
        cairo_line_to(cr, cx + 1.05, tip - dir * 0.5);
        cairo_line_to(cr, cx + 1.7, cy);
        cairo_close_path(cr);
        paint_gradient(
            cr, cairo_pattern_create_linear(cx - 1.7, 0, cx + 1.7, 0),
            {{0, {0.55, 0.55, 0.58}}, {0.35, {0.97, 0.97, 0.99}}, {1, {0.30, 0.30, 0.33}}},
            Op::Fill);
    }
    // The ball is drawn last, over the shaft. It is slightly larger at the centre position, where
    // it stands alone over the collar.
    const double ty = position > 0 ? 3.6 : position < 0 ? h - 3.6 : cy;
    const double tr = position == 0 ? 2.7 : 2.4;
    circle(cr, cx, ty, tr);
    paint_gradient(cr, cairo_pattern_create_radial(cx - 0.8, ty - 0.9, 0.2, cx, ty, tr + 0.3),
                   {{0, {1.0, 1.0, 1.0}}, {0.5, {0.72, 0.72, 0.75}}, {1, {0.28, 0.28, 0.30}}},
                   Op::Fill);
}

// ---- buttons and lamps ----

void led(cairo_t* cr, double x, double y, double r, bool on) {
    if (on) {
        // When on, four halo discs up to 1.6 points beyond the lens add 0.1 alpha each, so the
        // glow deepens towards the lens.
        for (int i = 4; i >= 1; --i) {
            circle(cr, x, y, r + 1.6 * i / 4.0);
            set(cr, {1.0, 0.25, 0.18, 0.10});
            cairo_fill(cr);
        }
    }
    circle(cr, x, y, r);
    // The lens pattern is handed to paint_gradient in both branches, and paint_gradient destroys
    // it.
    cairo_pattern_t* lens =
        cairo_pattern_create_radial(x - r * 0.35, y - r * 0.4, r * 0.1, x, y, r);
    if (on)
        paint_gradient(cr, lens, {{0, {1.0, 0.85, 0.75}}, {0.4, LED_ON}, {1, {0.62, 0.10, 0.08}}},
                       Op::Fill);
    else
        paint_gradient(cr, lens,
                       {{0, {0.50, 0.30, 0.30}}, {0.45, LED_OFF}, {1, {0.12, 0.04, 0.04}}},
                       Op::Fill);
    circle(cr, x, y, r);
    cairo_set_line_width(cr, 0.4);
    set(cr, {0, 0, 0, 0.7});
    cairo_stroke(cr);
}

void button_body(cairo_t* cr, double x, double y, double w, double h, double r) {
    // The body is filled and then outlined in dark from the same path. The inner highlight is
    // inset by about half a point, with its radius kept at 0.5 or more so a small r still gives a
    // valid curve.
    soft_rect_shadow(cr, x + 0.5, y + 0.8, w, h, r, 1.0, 0.55);
    rounded(cr, x, y, w, h, r);
    paint_gradient(cr, cairo_pattern_create_linear(0, y, 0, y + h),
                   {{0, {0.31, 0.31, 0.34}}, {1, {0.15, 0.15, 0.17}}}, Op::FillPreserve);
    cairo_set_line_width(cr, 0.5);
    set(cr, {0, 0, 0, 0.7});
    cairo_stroke(cr);
    rounded(cr, x + 0.6, y + 0.5, w - 1.2, h - 1.2, std::max(r - 0.5, 0.5));
    cairo_set_line_width(cr, 0.4);
    set(cr, {1, 1, 1, 0.12});
    cairo_stroke(cr);
}

void small_button(cairo_t* cr, bool on) {
    button_body(cr, 0.8, 0.6, 11.4, 11.4, 2.2);
    led(cr, 6.5, 6.3, 3.0, on);
}

void matrix_button(Canvas& c, bool on) {
    button_body(c.cr, 0.8, 0.7, 58.4, 20.2, 2.6);
    led(c.cr, 9.5, 10.8, 2.7, on);
    text(c, "MATRIX", 35.5, 13.6, 7.5f, on ? rgb(246, 240, 236) : LEGEND, Align::Centre, 0.5f);
}

// Selection doubles the body's brightness, lightens the outline and adds the red underline. The
// lamp is set apart from selection, so the four combinations are separate images.
void tab(Canvas& c, std::string_view label, bool selected, bool lit) {
    cairo_t* cr = c.cr;
    rounded(cr, 0.5, 0.5, 81, 13, 2.6);
    const double k = selected ? 2.0 : 1.0;
    paint_gradient(cr, cairo_pattern_create_linear(0, 0, 0, 14),
                   {{0, {0.17 * k, 0.17 * k, 0.19 * k}}, {1, {0.11 * k, 0.11 * k, 0.12 * k}}},
                   Op::FillPreserve);
    cairo_set_line_width(cr, 0.6);
    set(cr, selected ? Colour{1, 1, 1, 0.22} : Colour{0, 0, 0, 0.8});
    cairo_stroke(cr);
    if (selected) {
        cairo_rectangle(cr, 6, 12.0, 70, 1.0);
        set(cr, TITLE);
        cairo_fill(cr);
    }
    text(c, label, 37, 10.0, 7.2f, selected ? rgb(245, 245, 248) : LEGEND_DIM, Align::Centre, 0.6f);
    led(cr, 72.5, 7, 2.2, lit);
}

// ---- the faceplate ----

using polymobbet::FACEPLATE_PANELS;
using polymobbet::FaceplatePanel;

// Always covers 842 x 448 points; fx_page clips this to the well around the effects group.
void panel_background(cairo_t* cr) {
    cairo_rectangle(cr, 0, 0, 842, 448);
    paint_gradient(cr, cairo_pattern_create_linear(0, 0, 0, 448),
                   {{0, {PANEL_TOP.r, PANEL_TOP.g, PANEL_TOP.b}},
                    {1, {PANEL_BOTTOM.r, PANEL_BOTTOM.g, PANEL_BOTTOM.b}}},
                   Op::Fill);
    // Fine horizontal brushing.
    for (double y = 0.5; y < 448; y += 1.5) {
        // Line alpha varies from 0.012 to 0.022 with the fractional part of y x 7.31, the same on
        // every run: y 0.5 gives 3.655, and so 0.01855.
        const double a = 0.012 + 0.01 * std::fmod(y * 7.31, 1.0);
        cairo_rectangle(cr, 0, y, 842, 0.5);
        set(cr, {1, 1, 1, a});
        cairo_fill(cr);
    }
    // The top strip, a shade darker, and its edge.
    cairo_rectangle(cr, 0, 0, 842, 61);
    set(cr, {0, 0, 0, 0.22});
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 61, 842, 0.6);
    set(cr, {1, 1, 1, 0.06});
    cairo_fill(cr);
    // A dark line drawn just above the light one at 61 makes the strip's edge read as a step.
    cairo_rectangle(cr, 0, 60.4, 842, 0.6);
    set(cr, {0, 0, 0, 0.5});
    cairo_fill(cr);
    // Screws in the corners.
    for (const polymobbet::Screw& screw : polymobbet::SCREWS) {
        const double x = screw.x, y = screw.y;
        circle(cr, x, y, polymobbet::SCREW_RADIUS);
        paint_gradient(cr, cairo_pattern_create_radial(x - 0.7, y - 0.8, 0.2, x, y, 2.4),
                       {{0, {0.7, 0.7, 0.72}}, {1, {0.18, 0.18, 0.2}}}, Op::Fill);
        // The screw slot is a short diagonal line, 3 points wide and 2 points tall.
        cairo_move_to(cr, x - 1.5, y + 1.0);
        cairo_line_to(cr, x + 1.5, y - 1.0);
        cairo_set_line_width(cr, 0.5);
        set(cr, {0, 0, 0, 0.7});
        cairo_stroke(cr);
    }
}

void section_panel(cairo_t* cr, const Rect& r) {
    rounded(cr, r.x, r.y, r.w, r.h, 3.5);
    // The fill runs from 0.02 above the section grey at the top to 0.03 below it at the bottom.
    // The edge stroke fades from light at the top to dark at the bottom, in keeping with light
    // from above.
    paint_gradient(cr, cairo_pattern_create_linear(0, r.y, 0, r.y + r.h),
                   {{0, {SECTION.r + 0.02, SECTION.g + 0.02, SECTION.b + 0.02}},
                    {1, {SECTION.r - 0.03, SECTION.g - 0.03, SECTION.b - 0.03}}},
                   Op::Fill);
    rounded(cr, r.x + 0.3, r.y + 0.3, r.w - 0.6, r.h - 0.6, 3.3);
    cairo_set_line_width(cr, 0.6);
    paint_gradient(
        cr, cairo_pattern_create_linear(0, r.y, 0, r.y + r.h),
        {{0, {1, 1, 1, SECTION_EDGE_LIGHT.a * 1.6}}, {1, {0, 0, 0, SECTION_EDGE_DARK.a}}},
        Op::Stroke);
}

void section_title(Canvas& c, const FaceplatePanel& s) {
    // The early return also keeps title.size() - 1 from wrapping around for an empty title.
    if (s.title.empty()) return;
    const Rect& r = s.rect;
    const double baseline = r.y + 10.5;
    text(c, s.title, r.x + 8, baseline, 7.4f, TITLE, Align::Left, 1.1f);
    // Matches the text call's width: the measured text plus 1.1 points per gap. The rule then runs
    // from 5 points after the title to 8 points short of the panel's right edge.
    const float w = text_width(s.title, 7.4f) + 1.1f * static_cast<float>(s.title.size() - 1);
    cairo_rectangle(c.cr, r.x + 8 + w + 5, baseline - 2.8, r.x + r.w - 8 - (r.x + 8 + w + 5), 0.6);
    set(c.cr, {TITLE.r, TITLE.g, TITLE.b, 0.35});
    cairo_fill(c.cr);
}

void recess(cairo_t* cr, double x, double y, double w, double h, double r, Colour fill) {
    // A ring 0.8 wider than the fill, dark at the top and faintly light at the bottom, makes the
    // fill look sunk below the panel.
    rounded(cr, x - 0.8, y - 0.8, w + 1.6, h + 1.6, r + 0.8);
    paint_gradient(cr, cairo_pattern_create_linear(0, y - 1, 0, y + h + 1),
                   {{0, {0, 0, 0, 0.7}}, {1, {1, 1, 1, 0.10}}}, Op::Fill);
    rounded(cr, x, y, w, h, r);
    set(cr, fill);
    cairo_fill(cr);
}

// Ticks of a knob's sweep (290 degrees), a longer one at the centre.
void knob_scale(cairo_t* cr, const Rect& r) {
    const double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    // Eleven ticks step 29 degrees from -145 to +145. Ticks 0, 5 and 10 (the ends and the centre)
    // reach 18.6; the rest reach 17.6.
    for (int i = 0; i <= 10; ++i) {
        const double a = (-145.0 + i * 29.0) * PI / 180.0;
        const double r0 = 16.2, r1 = i == 5 || i == 0 || i == 10 ? 18.6 : 17.6;
        cairo_move_to(cr, cx + r0 * std::sin(a), cy - r0 * std::cos(a));
        cairo_line_to(cr, cx + r1 * std::sin(a), cy - r1 * std::cos(a));
    }
    cairo_set_line_width(cr, 0.7);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    set(cr, PRINT_LINE);
    cairo_stroke(cr);
    // A dark seat under the knob.
    circle(cr, cx, cy, 15.0);
    set(cr, {0, 0, 0, 0.22});
    cairo_fill(cr);
}

// Ticks beside a fader's travel: 11 on the left, the ends and centre longer.
void fader_scale(cairo_t* cr, const Rect& r) {
    // t matches slider_slot's thumb, so the ticks line up with the thumb centre's travel. A 16 x
    // 100 fader has t 9.6 and ticks 9.04 apart. Each tick is drawn on both sides of the slot.
    const double t = std::min(0.6 * r.w, 0.25 * r.h), top = r.y + t / 2, span = r.h - t;
    for (int i = 0; i <= 10; ++i) {
        const double y = top + span * i / 10.0;
        const bool major = i % 5 == 0;
        cairo_move_to(cr, r.x - (major ? 3.6 : 2.4), y);
        cairo_line_to(cr, r.x + 1.2, y);
        cairo_move_to(cr, r.x + r.w - 1.2, y);
        cairo_line_to(cr, r.x + r.w + (major ? 3.6 : 2.4), y);
    }
    cairo_set_line_width(cr, 0.6);
    set(cr, PRINT_LINE);
    cairo_stroke(cr);
}

// Step ticks of a selector, on the side its labels are printed.
void selector_scale(cairo_t* cr, const Rect& r, const tessiline::model::ParamSpec& p,
                    bool labels_left) {
    // At least two steps, so k - 1 is never zero. Step 0 is at the bottom and the last step at the
    // top.
    const uint32_t k = std::max<uint32_t>(p.label_count(), 2);
    const double t = std::min(0.6 * r.w, 0.25 * r.h);
    for (uint32_t i = 0; i < k; ++i) {
        const double y = r.y + t / 2 + (1.0 - static_cast<double>(i) / (k - 1)) * (r.h - t);
        const double x0 = labels_left ? r.x - 4.5 : r.x + r.w + 0.5;
        cairo_move_to(cr, x0, y);
        cairo_line_to(cr, x0 + 4.0, y);
        cairo_set_line_width(cr, 0.6);
        set(cr, PRINT_LINE);
        cairo_stroke(cr);
    }
}

// A control's printed scale marks and recess.
void control_marks(Canvas& c, const FaceplateControl& fc) {
    const Rect& r = fc.rect;
    switch (fc.kind) {
        case ControlKind::Knob:
            knob_scale(c.cr, r);
            break;
        case ControlKind::Fader:
            fader_scale(c.cr, r);
            break;
        // Only selectors named "scale" or "select" have their ticks on the left; the rest have
        // them on the right.
        case ControlKind::Selector:
            selector_scale(c.cr, r, polymobbet::PARAM_TABLE[static_cast<size_t>(fc.param)],
                           fc.name == "scale" || fc.name == "select");
            break;
        case ControlKind::Meter:
            recess(c.cr, r.x, r.y, r.w, r.h, 1.6, SCREEN);
            break;
        default:
            break;
    }
}

// The legends and step labels printed on one image: the faceplate (page -1) or an effect page.
void print_legends(Canvas& c, int page) {
    // The faceplate passes page -1, and an effect page passes its index, so each legend is printed
    // on exactly one image.
    for (const polymobbet::Legend& l : polymobbet::faceplate_legends()) {
        if (l.page != page) continue;
        text(c, l.text, polymobbet::legend_left(l, c.scale), l.baseline, l.size,
             l.ink == polymobbet::LegendInk::Dim ? LEGEND_DIM : LEGEND, Align::Left);
    }
}

// A printed push-button outline for the action controls (their widgets only light on hover).
void printed_button(Canvas& c, const Rect& r, std::string_view label, float size = 6.6f) {
    button_body(c.cr, r.x + 0.5, r.y + 0.5, r.w - 1.0, r.h - 1.0, 2.4);
    // Raising the baseline by 0.36 of the size centres the capitals in the box.
    text(c, label, r.x + r.w / 2, r.y + r.h / 2 + size * 0.36, size, LEGEND, Align::Centre, 0.4f);
}

void faceplate(Canvas& c) {
    cairo_t* cr = c.cr;
    // Drawing order matters, since each step paints over the last: panels, titles, brand, screen
    // and button art, then the marks of controls outside the effect pages, then legends, and the
    // well last.
    panel_background(cr);
    for (const FaceplatePanel& s : FACEPLATE_PANELS) section_panel(cr, s.rect);
    for (const FaceplatePanel& s : FACEPLATE_PANELS) section_title(c, s);

    // Brand and maker.
    text(c, "PolyMobbet", 18, 33, 21.0f, rgb(240, 240, 243), Align::Left);
    // The dot sits 4 points after the brand text's measured width.
    circle(cr, 18 + text_width("PolyMobbet", 21.0f) + 4.0, 31.5, 2.0);
    set(cr, TITLE);
    cairo_fill(cr);
    text(c, "POLYPHONIC SYNTHESIZER", 19, 47, 5.6f, LEGEND_DIM, Align::Left, 1.05f);
    text(c, "ORVANE LABS", 830, 47, 5.6f, LEGEND_DIM, Align::Right, 1.05f);

    // The scope's screen, the preset display, and the save buttons.
    for (const FaceplateControl& fc : FACEPLATE_CONTROLS) {
        const Rect& r = fc.rect;
        if (fc.kind == ControlKind::Scope) {
            recess(cr, r.x, r.y, r.w, r.h, 2.5, SCREEN);
            // The seven eighth lines and the centre line accumulate in one path and are filled
            // together, at 0.05 white, by the single fill below.
            for (int i = 1; i < 8; ++i) {
                cairo_rectangle(cr, r.x + r.w * static_cast<float>(i) / 8.0, r.y + 2, 0.4, r.h - 4);
            }
            cairo_rectangle(cr, r.x + 2, r.y + r.h / 2 - 0.2, r.w - 4, 0.4);
            set(cr, {1, 1, 1, 0.05});
            cairo_fill(cr);
        } else if (fc.kind == ControlKind::Preset) {
            recess(cr, r.x, r.y, r.w, r.h, 2.0, SCREEN);
        } else if (fc.name == "save") {
            printed_button(c, r, "SAVE", 6.0f);
        } else if (fc.name == "saveas") {
            printed_button(c, r, "SAVE AS", 6.0f);
        } else if (fc.name == "rand") {
            printed_button(c, r, "RAND");
        } else if (fc.name == "reset") {
            printed_button(c, r, "INIT");
        } else if (fc.name == "headroom") {
            printed_button(c, r, "-3 dB");
        }
    }
    for (const FaceplateControl& fc : FACEPLATE_CONTROLS)
        if (fc.page < 0) control_marks(c, fc);
    print_legends(c, -1);

    // The effect pages' well: the page images paint its inside.
    const Rect g = polymobbet::FX_GROUP_RECT;
    recess(cr, g.x, g.y, g.w, g.h, 2.5, rgb(30, 30, 34));
}

// One page of the effects group: the well and the legends of the page's controls.
void fx_page(Canvas& c, int page) {
    cairo_t* cr = c.cr;
    const Rect g = polymobbet::FX_GROUP_RECT;
    // The clip stays in force until the restore, so only the group's rectangle plus the margin
    // gets painted, and the rest of the image stays transparent.
    cairo_save(cr);
    // Opaque a little beyond the group's rectangle, so that resampled pages keep solid edges.
    constexpr double MARGIN = 6;
    cairo_rectangle(cr, g.x - MARGIN, g.y - MARGIN, g.w + 2 * MARGIN, g.h + 2 * MARGIN);
    cairo_clip(cr);
    // The background and panels are redrawn exactly as on the faceplate, so the page edges match
    // what surrounds them.
    panel_background(cr);
    for (const FaceplatePanel& s : FACEPLATE_PANELS) section_panel(cr, s.rect);
    recess(cr, g.x, g.y, g.w, g.h, 2.5, rgb(30, 30, 34));
    cairo_rectangle(cr, g.x, g.y, g.w, g.h);
    paint_gradient(cr, cairo_pattern_create_linear(0, g.y, 0, g.y + g.h),
                   {{0, {1, 1, 1, 0.035}}, {1, {0, 0, 0, 0.0}}}, Op::Fill);
    for (const FaceplateControl& fc : FACEPLATE_CONTROLS)
        if (fc.page == page) control_marks(c, fc);
    print_legends(c, page);
    cairo_restore(cr);
}

// ---- output ----

// 8-bit RGBA, straight alpha, whatever the content (cairo's own writer drops alpha from opaque
// images).
bool write_rgba_png(const Pixmap& p, const std::filesystem::path& path) {
    // Flushes cairo's pending drawing before the pixels are read.
    p.flush();
    std::vector<unsigned char> rgba(static_cast<size_t>(p.width()) * p.height() * 4);
    for (int32_t y = 0; y < p.height(); ++y)
        for (int32_t x = 0; x < p.width(); ++x) {
            const tessiline::text::Rgba8 c = tessiline::text::unpack_argb32(p.row(y)[x]);
            unsigned char* o = &rgba[(static_cast<size_t>(y) * p.width() + x) * 4];
            // Undoes the premultiplied alpha with rounding: premultiplied 64 at alpha 128 gives
            // (16320 + 64) / 128 = 128. Fully transparent pixels become 0, and results are capped
            // at 255.
            const auto straight = [&](uint8_t v) -> unsigned char {
                return c.a == 0
                           ? 0
                           : static_cast<unsigned char>(std::min(255, (v * 255 + c.a / 2) / c.a));
            };
            o[0] = straight(c.r), o[1] = straight(c.g), o[2] = straight(c.b), o[3] = c.a;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.width());
    image.height = static_cast<png_uint_32>(p.height());
    image.format = PNG_FORMAT_RGBA;
    const bool written =
        png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

// Collects every path, including ones that failed to write. A single failure clears ok, and main
// then exits with 1.
struct Writer {
    std::filesystem::path dir;
    std::vector<std::string> files;
    bool ok = true;

    // Draws one image at a scale: the callback draws in logical points.
    void image(const std::string& file, float width, float height, float scale,
               const std::function<void(Canvas&)>& draw) {
        const int32_t pw = polymobbet::skin_pixels(width, scale),
                      ph = polymobbet::skin_pixels(height, scale);
        Canvas c{Pixmap(pw, ph), nullptr, scale};
        c.cr = cairo_create(c.pixmap.surface());
        // Scales each axis separately, from logical points to the rounded pixel size, so the
        // drawing fills the whole pixmap.
        cairo_scale(c.cr, pw / static_cast<double>(width), ph / static_cast<double>(height));
        draw(c);
        cairo_destroy(c.cr);
        const std::filesystem::path path = dir / file;
        if (!write_rgba_png(c.pixmap, path)) {
            std::fprintf(stderr, "pm_artgen: cannot write %s\n", path.c_str());
            ok = false;
        }
        files.push_back(path.string());
    }
};

void draw_art_image(Canvas& c, const SkinArt& art, int i) {
    cairo_t* cr = c.cr;
    const std::string_view name = art.name;
    if (name == "knob") {
        // Frame 0 is the pointer. The others turn the body evenly over one period: with 5 images
        // and period 60, frames 1 to 4 turn by 0, 15, 30 and 45 degrees.
        if (i == 0)
            knob_pointer(cr);
        else
            knob_body(cr, (i - 1) * static_cast<double>(art.period) / (art.image_count - 1));
    } else if (name == "fader_85" || name == "selector_85" || name == "selector_125") {
        const bool selector = name != "fader_85";
        // The last frame is the cap. Frame 1 is the lit slot, and any other frame is unlit.
        if (i + 1 == art.image_count)
            slider_cap(cr, art.cap_width, art.cap_height, selector);
        else
            slider_slot(cr, art.width, art.height, std::min(0.6 * art.width, 0.25 * art.height),
                        i == 1);
    } else if (name == "toggle") {
        toggle(cr, i == 1 ? 1 : -1);
    } else if (name == "toggle_3way") {
        // Frames 0, 1 and 2 give down, centre and up.
        toggle(cr, i - 1);
    } else if (name == "button") {
        small_button(cr, i == 1);
    } else if (name == "mod_matrix") {
        matrix_button(c, i == 1);
    } else if (name.starts_with("tab_")) {
        std::string label(name.substr(4));
        // Shifts each character from the lowercase range to the uppercase range, so "fx" becomes
        // "FX".
        for (char& ch : label) ch = static_cast<char>(ch - 'a' + 'A');
        // Frames 0 to 3 give unselected dark, unselected lit, selected dark and selected lit.
        tab(c, label, i >= 2, i % 2 == 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits with 2, and a failed write exits with 1, so callers can tell
    // the two apart.
    if (argc != 2) {
        std::fprintf(stderr, "usage: pm_artgen <out-dir>\n");
        return 2;
    }
    Writer out;
    out.dir = argv[1];
    // std::filesystem throws if the directory cannot be created, so the tool stops before drawing
    // anything.
    std::filesystem::create_directories(out.dir);
    for (float scale : polymobbet::SKIN_SCALES) {
        for (const SkinArt& art : polymobbet::SKIN_ARTS)
            for (int i = 0; i < art.image_count; ++i) {
                const polymobbet::SkinSize size =
                    polymobbet::skin_image_size(art, static_cast<uint16_t>(i));
                out.image(polymobbet::skin_file_name(art.name, i, scale), size.width, size.height,
                          scale, [&](Canvas& c) { draw_art_image(c, art, i); });
            }
        out.image(polymobbet::skin_file_name(polymobbet::FACEPLATE_IMAGE, scale),
                  polymobbet::FACEPLATE_WIDTH, polymobbet::FACEPLATE_HEIGHT, scale,
                  [](Canvas& c) { faceplate(c); });
        for (int page = 0; page < 3; ++page)
            out.image(polymobbet::skin_file_name(polymobbet::FX_PAGE_IMAGES[page], scale),
                      polymobbet::FACEPLATE_WIDTH, polymobbet::FACEPLATE_HEIGHT, scale,
                      [&](Canvas& c) { fx_page(c, page); });
    }
    std::ofstream list(out.dir / "files.txt");
    for (const std::string& f : out.files) list << f << "\n";
    // The list is written after every image, and a stream failure counts as a write failure.
    if (!list) out.ok = false;
    return out.ok ? 0 : 1;
}
