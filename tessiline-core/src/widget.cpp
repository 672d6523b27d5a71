/*
 * Paints the built-in vector controls and the paint helpers the overlays share, all on a cairo
 * canvas, and keeps a per-thread Theme palette. Each draw entry point first builds a Paint, which
 * saves the canvas and applies the Transform, and the Paint's destructor restores the canvas when
 * the call returns. The fader and selector widgets build their tracks from track_in, ticks_in and
 * thumb_in, and draw_fader_track and draw_selector_track reuse the same pieces. Arcs are built as
 * straight-segment polylines whose count grows with radius and device scale. The palette lives in
 * a thread_local optional: thread_default fills it on first use, and ThemeScope swaps it for the
 * length of a scope.
 */
#include "tessiline-core/src/widget.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace tessiline::core {

namespace {

constexpr Rgba8 ACCENT{255, 154, 46, 255};

// std::clamp lets NaN through, because both of its comparisons are false, so NaN is mapped to 0
// before clamping.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Saves the canvas, applies the transform and the stroke settings the vector widgets share.
class Paint {
public:
    // Every save made here is matched by the restore in the destructor, which is how draw leaves
    // the canvas as it found it. Copying is deleted so that one Paint cannot restore twice.
    Paint(cairo_t* cr, const Transform& t) : cr_(cr) {
        cairo_save(cr_);
        apply_transform(cr_, t);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr_, 4.0);
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    }
    ~Paint() { cairo_restore(cr_); }
    Paint(const Paint&) = delete;
    Paint& operator=(const Paint&) = delete;

private:
    cairo_t* cr_;
};

void fill_circle(cairo_t* cr, Point c, float r, Rgba8 colour) {
    cairo_new_path(cr);
    // A negative radius is drawn as a zero-radius circle rather than handed to cairo.
    cairo_arc(cr, c.x, c.y, std::max(r, 0.0f), 0, 2 * std::numbers::pi);
    set_colour(cr, colour);
    cairo_fill(cr);
}

void stroke_line(cairo_t* cr, Point a, Point b, float width, Rgba8 colour) {
    cairo_new_path(cr);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_set_line_width(cr, width);
    // Round caps reach half the width past each end point.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    set_colour(cr, colour);
    cairo_stroke(cr);
}

void fill_rect(cairo_t* cr, const Rect& r, Rgba8 colour) {
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    set_colour(cr, colour);
    cairo_fill(cr);
}

void fill_rounded(cairo_t* cr, const Rect& r, float radius, Rgba8 colour) {
    cairo_new_path(cr);
    rounded_rect_path(cr, r, radius);
    set_colour(cr, colour);
    cairo_fill(cr);
}

// A fill of fill_rounded_rect's radius, inside an already transformed canvas.
void fill_rounded_default(cairo_t* cr, const Rect& r, Rgba8 colour) {
    // The radius is 30% of the shorter side, capped at 4. A 16 x 84.81 track gives 0.3 * 16 = 4.8,
    // which is capped to 4.
    fill_rounded(cr, r, std::min(0.3f * std::min(r.w, r.h), 4.0f), colour);
}

// Angles run clockwise from straight up, because canvas y grows downward. 0 degrees gives (c.x,
// c.y - r) and 90 degrees gives (c.x + r, c.y).
Point on_circle(Point c, float r, float deg) {
    const double a = deg * std::numbers::pi / 180.0;
    return {static_cast<float>(c.x + r * std::sin(a)), static_cast<float>(c.y - r * std::cos(a))};
}

// d is the device scale. arc_path uses it only to choose how many segments to draw, not to size
// the stroke.
void stroke_arc(cairo_t* cr, Point c, float r, float a0, float a1, float d, float width,
                Rgba8 colour) {
    cairo_new_path(cr);
    arc_path(cr, c, r, a0, a1, d);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    set_colour(cr, colour);
    cairo_stroke(cr);
}

// Track, lit track and thumb colours of the fader (and the selector, plus its tick colour).
struct SliderColours {
    // lit starts as ACCENT so the fader's lit track and a pressed thumb line match the knob's
    // value arc.
    Rgba8 track{70, 70, 74, 255}, lit = ACCENT, thumb{58, 58, 64, 255}, thumb_hot{74, 74, 82, 255},
                                  line{236, 236, 236, 255}, tick{150, 150, 158, 255};
};
constexpr SliderColours SLIDER;

// The track is centred horizontally and runs from half a thumb below the top to half a thumb above
// the bottom, which is the path the thumb's centre can travel. When lit_value is given, the lit
// part is filled from the thumb's centre at that value down to the track bottom.
void track_in(cairo_t* cr, const Rect& r, float thumb, std::optional<float> lit_value) {
    const float tw = std::max(0.18f * r.w, 1.0f);
    const float top = r.y + thumb / 2, bottom = r.y + r.h - thumb / 2;
    fill_rounded_default(cr, {r.x + r.w / 2 - tw / 2, top, tw, bottom - top}, SLIDER.track);
    if (lit_value) {
        const float ty = fader_thumb_rect(r, thumb, *lit_value).y + thumb / 2;
        // Skips the lit fill when its height would be zero or negative.
        if (bottom > ty)
            fill_rounded_default(cr, {r.x + r.w / 2 - tw / 2, ty, tw, bottom - ty}, SLIDER.lit);
    }
}

void ticks_in(cairo_t* cr, const Rect& r, float thumb, uint16_t steps) {
    const float tw = std::max(0.18f * r.w, 1.0f);
    // With fewer than 3 steps, two marks are drawn, one at each end. Otherwise there is one mark
    // per step: with 5 steps, i = 0 sits at the bottom of the travel and i = 4 at the top.
    const int k = steps < 3 ? 2 : steps;
    // Each mark runs from the rect edge to tw from the centre, leaving a gap of tw / 2 between the
    // mark and the track's edge on each side.
    const float mark_h = std::max(0.012f * r.h, 1.0f), mark_w = r.w / 2 - tw;
    for (int i = 0; i < k; ++i) {
        const float py = r.y + thumb / 2 +
                         (1.0f - static_cast<float>(i) / static_cast<float>(k - 1)) *
                             std::max(r.h - thumb, 1.0f);
        fill_rect(cr, {r.x, py - mark_h / 2, mark_w, mark_h}, SLIDER.tick);
        fill_rect(cr, {r.x + r.w / 2 + tw, py - mark_h / 2, mark_w, mark_h}, SLIDER.tick);
    }
}

// The thumb is highlighted while hovered or pressed. A centre line of height max(0.12 t, 1) spans
// the middle 70% of the width and takes the lit colour while pressed.
void thumb_in(cairo_t* cr, const Rect& r, float value, const ControlState& s) {
    const float t = fader_thumb_height(r);
    const Rect thumb = fader_thumb_rect(r, t, value);
    fill_rounded_default(cr, thumb, s.hover || s.pressed ? SLIDER.thumb_hot : SLIDER.thumb);
    const float lh = std::max(0.12f * t, 1.0f);
    fill_rect(cr, {r.x + 0.15f * r.w, thumb.y + t / 2 - lh / 2, 0.7f * r.w, lh},
              s.pressed ? SLIDER.lit : SLIDER.line);
}

class VectorKnob final : public Widget {
public:
    void draw(cairo_t* cr, const Rect& r, const Transform& t, const ControlState& s) override {
        Paint p(cr, t);
        // g is half the shorter side. The ring's radius of 0.88 g plus half of its 0.12 g width
        // reaches 0.94 g, which stays inside the rect.
        const float g = std::min(r.w, r.h) / 2;
        const Point c{r.x + r.w / 2, r.y + r.h / 2};
        const float d = t.scale;
        // The background ring sweeps 270 degrees, from -135 to 135, leaving the gap at the bottom.
        stroke_arc(cr, c, 0.88f * g, -135, 135, d, 0.12f * g, {70, 70, 74, 255});
        // Maps 0..1 onto -135..135: value 0.5 gives 0 (straight up), and value 0.8 gives 0.8 * 270
        // - 135 = 81.
        const float from = clamp01(s.origin) * 270 - 135, to = clamp01(s.value) * 270 - 135;
        // Skips an arc of almost zero length. arc_segments never goes below 2 segments, so with
        // round caps such an arc would still show as a dot.
        if (std::abs(to - from) > 0.01f)
            stroke_arc(cr, c, 0.88f * g, from, to, d, 0.12f * g, ACCENT);
        fill_circle(cr, c, 0.66f * g,
                    s.hover || s.pressed ? Rgba8{52, 52, 58, 255} : Rgba8{38, 38, 42, 255});
        // The pointer runs from 0.18 g to 0.56 g along the value angle, so it stays inside the
        // 0.66 g cap.
        stroke_line(cr, on_circle(c, 0.18f * g, to), on_circle(c, 0.56f * g, to), 0.09f * g,
                    s.pressed ? ACCENT : Rgba8{236, 236, 236, 255});
    }
};

class VectorFader final : public Widget {
public:
    void draw(cairo_t* cr, const Rect& r, const Transform& t, const ControlState& s) override {
        Paint p(cr, t);
        track_in(cr, r, fader_thumb_height(r), clamp01(s.value));
        thumb_in(cr, r, s.value, s);
    }
};

class VectorSelector final : public Widget {
public:
    void draw(cairo_t* cr, const Rect& r, const Transform& t, const ControlState& s) override {
        Paint p(cr, t);
        const float thumb = fader_thumb_height(r);
        track_in(cr, r, thumb, std::nullopt);
        ticks_in(cr, r, thumb, s.steps);
        thumb_in(cr, r, s.value, s);
    }
};

class VectorToggle final : public Widget {
public:
    void draw(cairo_t* cr, const Rect& r, const Transform& t, const ControlState& s) override {
        Paint p(cr, t);
        const float g = std::min(r.w, r.h) / 2;
        const Point c{r.x + r.w / 2, r.y + r.h / 2};
        fill_circle(cr, c, 0.45f * g, {70, 70, 74, 255});
        const Rgba8 lever = s.pressed ? ACCENT : Rgba8{236, 236, 236, 255};
        // A three-step toggle whose value lies strictly between 0.25 and 0.75 is in its middle
        // position and draws a dot of radius 0.176 g in place of a lever.
        if (s.steps == 3 && std::abs(s.value - 0.5f) < 0.25f) {
            fill_circle(cr, c, 0.22f * 0.8f * g, lever);
        } else {
            // The lever points up, toward smaller y, when the value is at least 0.5, and down
            // otherwise.
            const float end = s.value >= 0.5f ? c.y - 0.85f * g : c.y + 0.85f * g;
            stroke_line(cr, c, {c.x, end}, 0.22f * g, lever);
        }
    }
};

class VectorButton final : public Widget {
public:
    void draw(cairo_t* cr, const Rect& r, const Transform& t, const ControlState& s) override {
        Paint p(cr, t);
        // The button is inset by 12% of the shorter side. For a 20 x 20 button, e = 2.4, the inner
        // square is 15.2 and the corner radius is 3.04.
        const float e = 0.12f * std::min(r.w, r.h);
        const Rect in{r.x + e, r.y + e, r.w - 2 * e, r.h - 2 * e};
        // The on state (value at least 0.5) takes priority over hover and press.
        const Rgba8 colour = s.value >= 0.5f        ? ACCENT
                             : s.hover || s.pressed ? Rgba8{88, 88, 96, 255}
                                                    : Rgba8{70, 70, 76, 255};
        fill_rounded(cr, in, 0.2f * std::min(in.w, in.h), colour);
    }
};

class VectorTab final : public Widget {
public:
    void draw(cairo_t* cr, const Rect& r, const Transform& t, const ControlState& s) override {
        Paint p(cr, t);
        cairo_new_path(cr);
        rounded_rect_path(cr, r, 0.2f * r.h);
        set_colour(cr, s.selected ? Rgba8{58, 58, 64, 255} : Rgba8{24, 24, 27, 255});
        // fill_preserve keeps the path so the outline can be stroked along the same rounded rect.
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 1.0);
        set_colour(cr, {220, 220, 220, 90});
        cairo_stroke(cr);
        // The indicator dot has diameter b = 0.3 h. Its centre sits 1.3 b in from the tab's right
        // edge, which leaves 0.8 b between the dot and that edge.
        const float b = 0.3f * r.h;
        fill_circle(cr, {r.x + r.w - 1.8f * b + b / 2, r.y + r.h / 2}, b / 2,
                    s.value >= 0.5f ? ACCENT : Rgba8{70, 70, 76, 255});
    }
};

class VectorAction final : public Widget {
public:
    void draw(cairo_t* cr, const Rect& r, const Transform& t, const ControlState& s) override {
        // Returns before any Paint is made, so an idle action touches neither the canvas state nor
        // its pixels.
        if (!s.hover && !s.pressed) return;
        Paint p(cr, t);
        fill_rounded(cr, r, 0.2f * std::min(r.w, r.h),
                     s.pressed ? Rgba8{255, 255, 255, 48} : Rgba8{255, 255, 255, 22});
    }
};

// Each thread has its own palette, which stays empty until thread_default or a ThemeScope first
// sets it.
thread_local std::optional<Theme> current_theme;

}  // namespace

const Theme& Theme::thread_default(const Theme* offered) {
    // The offered palette is used only when the thread has none yet. Later offers are ignored, and
    // a null offer falls back to defaults().
    if (!current_theme) current_theme = offered ? *offered : defaults();
    return *current_theme;
}

// previous_ comes from thread_default(&theme). On a thread with no palette yet, that makes
// previous_ equal to theme itself, so the theme stays in place after the scope ends. Destructors
// run in reverse order, so nested scopes unwind one at a time.
ThemeScope::ThemeScope(const Theme& theme) : previous_(Theme::thread_default(&theme)) {
    current_theme = theme;
}

ThemeScope::~ThemeScope() { current_theme = previous_; }

void apply_transform(cairo_t* cr, const Transform& t) {
    cairo_matrix_t m;
    // Uniform scale plus translation, with no rotation. cairo_set_matrix replaces the canvas
    // matrix rather than multiplying into it.
    cairo_matrix_init(&m, t.scale, 0, 0, t.scale, t.tx, t.ty);
    cairo_set_matrix(cr, &m);
}

void set_colour(cairo_t* cr, Rgba8 c) {
    // Converts each straight 0..255 channel to cairo's 0..1 range.
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

void rounded_rect_path(cairo_t* cr, const Rect& r, float radius) {
    // The std::max keeps the upper bound at 0 or above for a negative width or height, so
    // std::clamp always gets lo <= hi.
    const float rad = std::clamp(radius, 0.0f, std::max(0.0f, std::min(r.w / 2, r.h / 2)));
    const double x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h, k = rad;
    // A quadratic curve from p0 through control c to p1, as cairo's cubic.
    const auto quad = [&](double px, double py, double cx, double cy, double qx, double qy) {
        // Cubic control points placed two thirds of the way from each end toward the quadratic
        // control reproduce the quadratic curve exactly.
        cairo_curve_to(cr, px + 2.0 / 3 * (cx - px), py + 2.0 / 3 * (cy - py),
                       qx + 2.0 / 3 * (cx - qx), qy + 2.0 / 3 * (cy - qy), qx, qy);
    };
    // The path starts just past the top-left corner and goes clockwise, each straight edge
    // followed by its corner.
    cairo_move_to(cr, x0 + k, y0);
    cairo_line_to(cr, x1 - k, y0);
    quad(x1 - k, y0, x1, y0, x1, y0 + k);
    cairo_line_to(cr, x1, y1 - k);
    quad(x1, y1 - k, x1, y1, x1 - k, y1);
    cairo_line_to(cr, x0 + k, y1);
    quad(x0 + k, y1, x0, y1, x0, y1 - k);
    cairo_line_to(cr, x0, y0 + k);
    quad(x0, y0 + k, x0, y0, x0 + k, y0);
    cairo_close_path(cr);
}

void fill_rounded_rect(cairo_t* cr, Rgba8 colour, const Rect& rect, const Transform& t) {
    Paint p(cr, t);
    fill_rounded_default(cr, rect, colour);
}

void paint_theme_rect(cairo_t* cr, const Rect& rect, Rgba8 colour, const Transform& t) {
    Paint p(cr, t);
    fill_rect(cr, rect, colour);
}

// The palette is read before the Paint is made. The hover backdrop has a fixed radius of 3. The
// cross has half-size b = max(0.2 min(w, h), 2.5), so a 16 x 16 box gives 3.2.
void paint_close_box(cairo_t* cr, const Rect& r, bool hovered, const Transform& t) {
    const Theme& theme = Theme::thread_default();
    Paint p(cr, t);
    if (hovered) fill_rounded(cr, r, 3, theme.colours[5]);
    const float b = std::max(0.2f * std::min(r.w, r.h), 2.5f);
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    const Rgba8 colour = hovered ? theme.colours[2] : theme.colours[4];
    stroke_line(cr, {cx - b, cy - b}, {cx + b, cy + b}, 1.4f, colour);
    stroke_line(cr, {cx + b, cy - b}, {cx - b, cy + b}, 1.4f, colour);
}

int arc_segments(float radius, float start_deg, float end_deg, float device_scale) {
    // Aims for about 3 device pixels of arc length per segment. A knob 29 wide at scale 1 has
    // radius 0.88 * 14.5 = 12.76, and 270 degrees gives 4.712 * 12.76 / 3 = 20.04, which rounds up
    // to 21.
    const double n = std::ceil(std::abs(double{end_deg} - start_deg) * std::numbers::pi / 180.0 *
                               radius * device_scale / 3.0);
    if (!(n >= 2.0)) return 2;  // NaN too
    // An infinite count passes the check above and is capped at 512 here.
    return n > 512.0 ? 512 : static_cast<int>(n);
}

void arc_path(cairo_t* cr, Point c, float radius, float start_deg, float end_deg, float d) {
    const int n = arc_segments(radius, start_deg, end_deg, d);
    // Emits n + 1 points, so both end angles are hit exactly. The first point is a move_to, which
    // starts a new subpath.
    for (int i = 0; i <= n; ++i) {
        const Point p = on_circle(
            c, radius,
            start_deg + (end_deg - start_deg) * static_cast<float>(i) / static_cast<float>(n));
        if (i == 0)
            cairo_move_to(cr, p.x, p.y);
        else
            cairo_line_to(cr, p.x, p.y);
    }
}

// Same geometry as VectorFader's track, with its own Paint so an overlay can call it directly. The
// value is clamped here.
void draw_fader_track(cairo_t* cr, const Rect& r, float value, const Transform& t) {
    Paint p(cr, t);
    track_in(cr, r, fader_thumb_height(r), clamp01(value));
}

void draw_selector_track(cairo_t* cr, const Rect& r, uint16_t steps, const Transform& t) {
    Paint p(cr, t);
    const float thumb = fader_thumb_height(r);
    track_in(cr, r, thumb, std::nullopt);
    ticks_in(cr, r, thumb, steps);
}

void VectorDropdown::draw(cairo_t* cr, const Rect& r, const Transform& t, const ControlState& s) {
    Paint p(cr, t);
    // px is one device pixel in logical units. Insetting the box by px / 2 keeps the px-wide
    // outline inside r.
    const float px = 1.0f / t.scale;
    cairo_new_path(cr);
    rounded_rect_path(cr, {r.x + px / 2, r.y + px / 2, r.w - px, r.h - px}, 3);
    set_colour(cr, s.hover || s.pressed ? colours_[1] : colours_[0]);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, px);
    set_colour(cr, colours_[2]);
    cairo_stroke(cr);
    // The chevron sits in a square of side f = min(h, 16) at the right edge, with half-width d.
    // For h = 20: f = 16, cx = r.x + r.w - 8 and d = 2.88.
    const float f = std::min(r.h, 16.0f);
    const float cx = r.x + r.w - f / 2, d = std::max(0.18f * f, 2.0f), cy = r.y + r.h / 2;
    cairo_new_path(cr);
    cairo_move_to(cr, cx - d, cy - d / 2);
    cairo_line_to(cr, cx, cy + d / 2);
    cairo_line_to(cr, cx + d, cy - d / 2);
    cairo_set_line_width(cr, 1.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    set_colour(cr, colours_[3]);
    cairo_stroke(cr);
}

std::unique_ptr<Widget> make_vector_widget(ControlKind kind) {
    // Button and Radio share VectorButton. Any kind not listed gets a BlankWidget, which draws
    // nothing.
    switch (kind) {
        case ControlKind::Knob:
            return std::make_unique<VectorKnob>();
        case ControlKind::Fader:
            return std::make_unique<VectorFader>();
        case ControlKind::Selector:
            return std::make_unique<VectorSelector>();
        case ControlKind::Toggle:
            return std::make_unique<VectorToggle>();
        case ControlKind::Button:
        case ControlKind::Radio:
            return std::make_unique<VectorButton>();
        case ControlKind::Tab:
            return std::make_unique<VectorTab>();
        case ControlKind::Action:
            return std::make_unique<VectorAction>();
        default:
            return std::make_unique<BlankWidget>();
    }
}

}  // namespace tessiline::core
