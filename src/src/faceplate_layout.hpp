#pragma once
// The product's faceplate: 73 controls on 842 x 448 points and the effects page group, as plain
// rows. The art generator prints its legends from them; the editor builds its Layout from them.
#include <array>
#include <cstdint>
#include <string_view>

#include "tessiline-core/src/layout.hpp"

namespace polymobbet {

inline constexpr float FACEPLATE_WIDTH = 842.0f;
inline constexpr float FACEPLATE_HEIGHT = 448.0f;

// The one page group, "fx", with its three pages: chorus, delay, reverb.
inline constexpr std::string_view FX_GROUP_NAME = "fx";
inline constexpr tessiline::core::Rect FX_GROUP_RECT = {398, 289, 262, 131};

struct FaceplateControl {
    std::string_view name;
    tessiline::core::ControlKind kind;
    std::string_view art;  // empty: a built-in vector widget (or one the editor makes)
    tessiline::core::Rect rect;
    int8_t page;    // the page of "fx" it exists on; -1 always
    int8_t tab;     // its tab index in "fx"; -1 when not a tab
    int16_t param;  // the parameter index it shows (a tab: its lamp); -1 none
};

// In layout order; the position is the ControlId.
extern const std::array<FaceplateControl, 73> FACEPLATE_CONTROLS;

}  // namespace polymobbet
