#pragma once
// Control visuals: the Widget interface the compositor calls for every visible control, the
// built-in vector widgets, the paint helpers the overlays use, and the Theme palette. Drawing
// goes through a cairo canvas whose pixels are device pixels; a Transform maps logical points
// onto it. GUI thread.
#include <array>
#include <cstdint>
#include <memory>

#include "tessiline-core/src/layout.hpp"
#include "tessiline-text/src/pixmap.hpp"

typedef struct _cairo cairo_t;

namespace tessiline::core {

using text::Pixmap;
using text::Rgba8;
using text::Transform;

// What the editor knows of a control before each render.
struct ControlState {
    float value = 0.0f;   // normalised 0..1
    float origin = 0.0f;  // normalised start of a knob's value arc
    uint16_t steps = 0;   // positions of a stepped control
    bool hover = false;
    bool pressed = false;
    bool focused = false;
    bool selected = false;  // a tab whose page is shown
    bool disabled = false;
};

class Widget {
public:
    virtual ~Widget() = default;
    // Paints the control. The canvas is left as it was found.
    virtual void draw(cairo_t* canvas, const Rect& rect, const Transform& transform,
                      const ControlState& state) = 0;
    // Whether the widget paints its own disabled look (otherwise the compositor fades it).
    virtual bool draws_disabled() const { return false; }
};

// Draws nothing: the stand-in for controls whose visuals the editor makes itself (dropdown,
// preset, scope, meter, canvas).
class BlankWidget final : public Widget {
public:
    void draw(cairo_t*, const Rect&, const Transform&, const ControlState&) override {}
};

// Colours are straight (not premultiplied) RGBA; cairo premultiplies when it draws.
struct Theme {
    std::array<Rgba8, 10> colours;

    // Inline: the editor state reads it in code that draws nothing.
    static Theme defaults() {
        return {{{{24, 24, 27, 255},
                  {220, 220, 220, 90},
                  {237, 237, 237, 255},
                  {237, 237, 237, 96},
                  {180, 180, 186, 255},
                  {255, 255, 255, 18},
                  {226, 38, 46, 150},
                  {255, 107, 96, 255},
                  {255, 255, 255, 14},
                  {255, 255, 255, 70}}}};
    }
    // The thread's current palette: made on first use from the one offered, else the defaults.
    static const Theme& thread_default(const Theme* offered = nullptr);
};

// Makes a palette the thread's current one until the scope ends.
class ThemeScope {
public:
    explicit ThemeScope(const Theme& theme);
    ~ThemeScope();
    ThemeScope(const ThemeScope&) = delete;
    ThemeScope& operator=(const ThemeScope&) = delete;

private:
    Theme previous_;
};

// Sets the canvas's matrix to the transform (logical points to canvas pixels).
void apply_transform(cairo_t* canvas, const Transform& transform);
void set_colour(cairo_t* canvas, Rgba8 colour);

// Appends a rounded rectangle to the canvas's path: radius clamped to 0..min(w, h) / 2, from
// (x + r, y) clockwise, each corner a quadratic curve about the corner point, closed.
void rounded_rect_path(cairo_t* canvas, const Rect& rect, float radius);
// Fills a rounded rectangle of radius min(0.3 min(w, h), 4).
void fill_rounded_rect(cairo_t* canvas, Rgba8 colour, const Rect& rect, const Transform& transform);
void paint_theme_rect(cairo_t* canvas, const Rect& rect, Rgba8 colour, const Transform& transform);
void paint_close_box(cairo_t* canvas, const Rect& rect, bool hovered, const Transform& transform);

// Straight segments of an arc: ceil(|end - start| pi/180 r d / 3), limited to 2..512.
int arc_segments(float radius, float start_deg, float end_deg, float device_scale);
// Appends an arc, angles clockwise from straight up, as arc_segments straight segments.
void arc_path(cairo_t* canvas, Point centre, float radius, float start_deg, float end_deg,
              float device_scale);

// The fader track (width max(0.18 w, 1)) and its lit part below the value; and the selector
// track with its tick marks.
void draw_fader_track(cairo_t* canvas, const Rect& rect, float value, const Transform& transform);
void draw_selector_track(cairo_t* canvas, const Rect& rect, uint16_t steps,
                         const Transform& transform);

// The built-in widget of a control kind; kinds the editor draws itself get a BlankWidget.
std::unique_ptr<Widget> make_vector_widget(ControlKind kind);

// The dropdown box of the dropdown widget and the value menu, in the caller's colours: fill,
// fill when hovered or pressed, outline, chevron.
class VectorDropdown final : public Widget {
public:
    explicit VectorDropdown(std::array<Rgba8, 4> colours) : colours_(colours) {}
    void draw(cairo_t* canvas, const Rect& rect, const Transform& transform,
              const ControlState& state) override;

private:
    std::array<Rgba8, 4> colours_;
};

}  // namespace tessiline::core
