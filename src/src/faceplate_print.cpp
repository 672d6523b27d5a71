#include "src/src/faceplate_print.hpp"

#include <algorithm>

#include "src/src/param_table.hpp"
#include "tessiline-text/src/lib.hpp"

namespace polymobbet {
namespace {

using tessiline::core::ControlKind;
using tessiline::core::Rect;

// The legend printed for each control, by control name.
struct LegendText {
    std::string_view control, text;
};
constexpr LegendText LEGEND_TEXTS[] = {
    {"scale", "SCALE"},
    {"wave", "WAVE"},
    {"select", "SELECT"},
    {"balance", "BALANCE"},
    {"vco2", "VCO 2"},
    {"high_pass", "HIGH"},
    {"low_pass", "LOW"},
    {"attack", "ATTACK"},
    {"decay", "DECAY"},
    {"vibrato_speed", "SPEED"},
    {"vibrato_depth", "DEPTH"},
    {"repeat_speed", "RATE"},
    {"glide_time", "TIME"},
    {"effect", "EFFECT"},
    {"stop", "STOP"},
    {"sustain", "SUSTAIN"},
    {"long", "LONG"},
    {"vibrato", "ON"},
    {"delay", "DELAY"},
    {"cutoff", "CUTOFF"},
    {"repeat", "ON"},
    {"portamento", "PORTA"},
    {"bender", "BEND"},
    {"fine", "FINE"},
    {"reso", "RESO"},
    {"env", "ENV"},
    {"sync", "SYNC"},
    {"width", "WIDTH"},
    {"dist", "DIST"},
    {"mode", "MODE"},
    {"legato", "LEGATO"},
    {"detune", "DETUNE"},
    {"spread", "SPREAD"},
    {"phase", "PHASE"},
    {"gain", "GAIN"},
    {"limit", "LIMIT"},
    {"level", "LEVEL"},
    {"tuning", "TUNING"},
    {"fix", "FIX"},
    {"trim", "TRIM"},
    {"fx_in", "IN"},
    {"headroom", "HEADROOM"},
    {"chorus_on", "ON"},
    {"chorus_mode", "MODE"},
    {"chorus_rate", "RATE"},
    {"chorus_depth", "DEPTH"},
    {"chorus_drift", "DRIFT"},
    {"chorus_hiss", "HISS"},
    {"chorus_ripple", "RIPPLE"},
    {"chorus_mix", "MIX"},
    {"delay_on", "ON"},
    {"delay_sync", "SYNC"},
    {"delay_time", "TIME"},
    {"delay_ping_pong", "PING-PONG"},
    {"delay_feedback", "FEEDBACK"},
    {"delay_colour", "COLOUR"},
    {"delay_mix", "MIX"},
    {"reverb_on", "ON"},
    {"reverb_size", "SIZE"},
    {"reverb_decay", "DECAY"},
    {"reverb_damp", "DAMP"},
    {"reverb_low_cut", "LOW CUT"},
    {"reverb_mix", "MIX"},
};

std::string_view legend_text(std::string_view control) {
    for (const LegendText& l : LEGEND_TEXTS)
        if (l.control == control) return l.text;
    return {};
}

// Step labels too long for the space beside their control.
std::string step_label(std::string_view label) {
    if (label == "Pitched Noise") return "P.Noise";
    if (label == "White Noise") return "W.Noise";
    if (label == "Sawtooth") return "Saw";
    if (label == "Triangle") return "Tri";
    if (label == "Square") return "Sqr";
    return std::string(label);
}

bool contains(const Rect& r, float x, float y) {
    return r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h;
}

// A toggle's art: the bushing's nut reaches 13.4 points right of the image's left edge; its
// step labels sit just beyond it, beside the nut rather than at the lever's far ends (where
// they float clear of a lever thrown the other way).
constexpr float TOGGLE_LABEL_X = 15.5f;
constexpr float TOGGLE_LABEL_TOP = 11.5f;     // baseline of the upper label
constexpr float TOGGLE_LABEL_MIDDLE = 20.0f;  // of the middle one of three
constexpr float TOGGLE_LABEL_BOTTOM = 28.5f;  // of the lower label

// Points a legend keeps from its panel's edge, which is bevelled.
constexpr float PANEL_INSET = 2.0f;

// The step positions of a selector, as its ticks are drawn.
float selector_step_y(const Rect& r, uint32_t i, uint32_t steps) {
    const float t = std::min(0.6f * r.w, 0.25f * r.h);
    return r.y + t / 2 + (1.0f - static_cast<float>(i) / static_cast<float>(steps - 1)) * (r.h - t);
}

}  // namespace

const std::array<FaceplatePanel, 10> FACEPLATE_PANELS = {{
    {"OSCILLATORS", {10, 64, 282, 190}},
    {"FILTER", {298, 64, 132, 190}},
    {"ENVELOPE", {436, 64, 106, 190}},
    {"VIBRATO", {548, 64, 114, 190}},
    {"REPEAT", {668, 64, 80, 190}},
    {"GLIDE", {754, 64, 78, 190}},
    {"VOICES", {10, 258, 330, 172}},
    {"INPUT", {344, 258, 46, 172}},
    {"", {396, 258, 266, 172}},
    {"OUTPUT", {668, 258, 164, 172}},
}};

// Beside the panels' outer corners, below the top strip's and above the badge's corner.
const std::array<Screw, 4> SCREWS = {{{6, 6}, {836, 6}, {5, 424}, {837, 424}}};

const Rect* panel_of(const FaceplateControl& control) {
    if (control.page >= 0) return &FX_GROUP_RECT;
    const Rect& r = control.rect;
    for (const FaceplatePanel& panel : FACEPLATE_PANELS)
        if (contains(panel.rect, r.x + r.w / 2, r.y + r.h / 2)) return &panel.rect;
    return nullptr;
}

std::vector<Legend> faceplate_legends() {
    std::vector<Legend> legends;
    for (size_t id = 0; id < FACEPLATE_CONTROLS.size(); ++id) {
        const FaceplateControl& fc = FACEPLATE_CONTROLS[id];
        const Rect& r = fc.rect;
        const float cx = r.x + r.w / 2;
        const Rect* panel = panel_of(fc);
        const auto add = [&](std::string text, float x, float baseline, float size,
                             LegendAlign align, LegendInk ink) {
            if (text.empty()) return;
            // A centred legend wider than the room beside a panel's edge moves in from it (its
            // width differs by a fraction of a point between the art's scales).
            if (panel && align == LegendAlign::Centre) {
                const float half =
                    tessiline::text::TextRenderer::thread_init().text_width(text, size, 1.0f) / 2 +
                    0.5f;
                x = std::clamp(x, panel->x + PANEL_INSET + half,
                               std::max(panel->x + PANEL_INSET + half,
                                        panel->x + panel->w - PANEL_INSET - half));
            }
            legends.push_back({std::move(text), x, baseline, size, align, ink,
                               static_cast<uint16_t>(id), fc.page});
        };
        const auto legend = [&](float baseline) {
            add(std::string(legend_text(fc.name)), cx, baseline, LEGEND_SIZE, LegendAlign::Centre,
                LegendInk::Bright);
        };
        const tessiline::model::ParamSpec* param =
            fc.param >= 0 ? &PARAM_TABLE[static_cast<size_t>(fc.param)] : nullptr;
        switch (fc.kind) {
            case ControlKind::Knob:
                legend(r.y + r.h + 9.6f);
                break;
            case ControlKind::Fader:
                legend(r.y + r.h + 9.2f);
                break;
            case ControlKind::Selector: {
                const bool labels_left = fc.name == "scale" || fc.name == "select";
                const uint32_t every = fc.name == "width" ? 5 : 1;
                const uint32_t k = std::max<uint32_t>(param->label_count(), 2);
                for (uint32_t i = 0; i < k; ++i) {
                    if (i % every != 0 && i + 1 != k) continue;
                    const float y = selector_step_y(r, i, k) + 2.1f;
                    if (labels_left)
                        add(step_label(param->label(i)), r.x - 6.0f, y, STEP_LABEL_SIZE,
                            LegendAlign::Right, LegendInk::Bright);
                    else
                        add(step_label(param->label(i)), r.x + r.w + 6.0f, y, STEP_LABEL_SIZE,
                            LegendAlign::Left, LegendInk::Bright);
                }
                // The lower row's selectors have the matrix buttons under them: legends go
                // above.
                legend(r.y > 260 ? r.y - 4.0f : r.y + r.h + 9.2f);
                break;
            }
            case ControlKind::Toggle: {
                // Top-row toggles carry their legend above, the rest below.
                legend(r.y < 100 ? r.y - 3.2f : r.y + r.h + 8.6f);
                if (param->labels.empty()) break;
                const uint32_t n = param->label_count();
                const float lx = r.x + TOGGLE_LABEL_X;
                add(step_label(param->label(n - 1)), lx, r.y + TOGGLE_LABEL_TOP, STEP_LABEL_SIZE,
                    LegendAlign::Left, LegendInk::Dim);
                if (n == 3)
                    add(step_label(param->label(1)), lx, r.y + TOGGLE_LABEL_MIDDLE, STEP_LABEL_SIZE,
                        LegendAlign::Left, LegendInk::Dim);
                add(step_label(param->label(0)), lx, r.y + TOGGLE_LABEL_BOTTOM, STEP_LABEL_SIZE,
                    LegendAlign::Left, LegendInk::Dim);
                break;
            }
            case ControlKind::Button:
                if (fc.name == "sync") legend(r.y + r.h + 9.0f);
                break;
            case ControlKind::Meter:
                legend(r.y + r.h + 9.0f);
                break;
            case ControlKind::Action:
                if (fc.name == "headroom")
                    add("HEADROOM", cx, r.y + r.h + 8.6f, STEP_LABEL_SIZE, LegendAlign::Centre,
                        LegendInk::Dim);
                break;
            default:
                break;
        }
    }
    return legends;
}

float legend_left(const Legend& legend, float scale) {
    if (legend.align == LegendAlign::Left) return legend.x;
    const float width =
        tessiline::text::TextRenderer::thread_init().text_width(legend.text, legend.size, scale);
    return legend.align == LegendAlign::Centre ? legend.x - width / 2 : legend.x - width;
}

}  // namespace polymobbet
