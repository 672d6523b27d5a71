#pragma once
// The product's faceplate: 73 controls on 842 x 448 points and the effects page group, as plain
// rows with the binding each control gets. The art generator prints its legends from them; the
// editor builds its Layout and its bindings from them.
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

// The binding kind of a row (the editor makes the binding objects from these).
enum class Binding : uint8_t {
    Knob,       // ParamKnob over `param`
    Fader,      // ParamFader over `param`
    Selector,   // ParamSelector over `param` (also a stepped toggle)
    Toggle,     // ParamToggle over `param`
    Linked,     // LinkedFader; arg: 0 the High Pass side, 1 the Low Pass side
    Tab,        // TabButton; `param` is its lamp
    Panel,      // PanelButton over the 56 modulation parameters
    Synced,     // SyncedKnob: `param` the free time, with Delay Division and Delay Sync
    Unbound,    // scope and meters
    PresetBar,  // PresetButton
    Command,    // PresetCommand; arg: its command number
    Level,      // LevelCommand over `param`; arg: its meter pair
};

// The help text a row's binding is wrapped with.
enum class HelpText : uint8_t { None, Vco2, Width, RepeatSpeed, Matrix };

struct FaceplateControl {
    std::string_view name;
    tessiline::core::ControlKind kind;
    std::string_view art;  // empty: a built-in vector widget (or one the editor makes)
    tessiline::core::Rect rect;
    int8_t page;    // the page of "fx" it exists on; -1 always
    int8_t tab;     // its tab index in "fx"; -1 when not a tab
    int16_t param;  // the parameter index it shows (a tab: its lamp); -1 none
    Binding binding;
    HelpText help;
    uint8_t arg;  // see Binding
};

// In layout order; the position is the ControlId.
extern const std::array<FaceplateControl, 73> FACEPLATE_CONTROLS;

}  // namespace polymobbet
