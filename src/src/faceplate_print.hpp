#pragma once
// What the faceplate and the effect pages print around the controls: the panels, each
// control's legend and step labels with where they sit, and the corner screws. The art
// generator draws from these rows; the layout tests check that every legend lies in its
// panel, beside its control, at each scale the art is drawn at.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/src/faceplate_layout.hpp"
#include "tessiline-core/src/layout.hpp"

namespace polymobbet {

// A raised panel of the faceplate, with its printed title (none for the effects' panel).
struct FaceplatePanel {
    std::string_view title;
    tessiline::core::Rect rect;
};
extern const std::array<FaceplatePanel, 10> FACEPLATE_PANELS;

// The panel a control's legends belong in: the effects' well for a control of an effect page,
// else the panel around the control's centre (none outside every panel).
const tessiline::core::Rect* panel_of(const FaceplateControl& control);

enum class LegendAlign : uint8_t { Left, Centre, Right };
enum class LegendInk : uint8_t { Bright, Dim };

inline constexpr float LEGEND_SIZE = 7.0f;
inline constexpr float STEP_LABEL_SIZE = 6.2f;

// One printed text: anchored at x (its left end, centre or right end) on a baseline, in
// points.
struct Legend {
    std::string text;
    float x, baseline;
    float size;
    LegendAlign align;
    LegendInk ink;
    uint16_t control;  // the control it names (its index in FACEPLATE_CONTROLS)
    int8_t page;       // the effect page image it is printed on; -1 the faceplate
};

// Every control's legend and step labels, in control order. Main thread (the texts are
// measured with the thread's text renderer).
std::vector<Legend> faceplate_legends();

// The left end of a legend as it is drawn at a device scale.
float legend_left(const Legend& legend, float scale);

// The corner screws, clear of the panels and of the version badge's box.
struct Screw {
    float x, y;
};
inline constexpr float SCREW_RADIUS = 2.3f;
extern const std::array<Screw, 4> SCREWS;

}  // namespace polymobbet
