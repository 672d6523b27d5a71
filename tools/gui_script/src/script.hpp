#pragma once
// The line language of the scripted off-screen editor: one user action a line, positions in
// logical points, time in milliseconds of the editor's clock. Blank lines and lines starting
// with "#" are skipped.
//
//   move [MODS] X Y                       the pointer moves
//   press [MODS] [BUTTON] X Y             a button goes down (BUTTON: left, right, middle;
//   release [MODS] [BUTTON] X Y           left when left out); the pointer moves there first
//   click [MODS] [BUTTON] X Y             press and release
//   double-click [MODS] [BUTTON] X Y      two clicks at the same time
//   wheel [MODS] X Y LINES [LINES_X]      the wheel turned LINES (positive: away from the user)
//   leave                                 the pointer leaves the window
//   hide                                  the host hides the window: the editor loses the
//                                         pointer, and buttons held go up outside it
//   key [MODS] KEY                        a key pressed and released: a character, Space, or
//                                         Enter Escape Backspace Delete Tab ArrowUp ArrowDown
//                                         ArrowLeft ArrowRight Home End PageUp PageDown; ctrl z,
//                                         ctrl shift z and ctrl y queue an undo or redo for
//                                         the next timer tick, as the window does
//   type TEXT                             each character typed, or into an open prompt
//   clipboard [TEXT]                      the text the clipboard offers (none without TEXT)
//   wait MS                               the clock moves on; the window's 16 ms timer ticks
//   png FILE                              the current frame written as a PNG
//   print WHAT                            status, preset, pairs, param NAME, overlays, tooltip,
//                                         prompt, cursor, or presets (every user preset with
//                                         its size and a checksum of its text)
//   undo, redo                            the window's undo and redo requests
//   menu CONTROL                          the editor's value-menu action for a control
//   pass-through on|off                   whether keys the top overlay does not take go to the
//                                         host (on, as in a host; the native prompt exists only
//                                         then)
//
// MODS are any of shift, alt and ctrl (ctrl is the Control key, which the window reports as
// Control and Command). TEXT and FILE are the rest of the line, or a double-quoted text with
// the escapes \" \\ \n \t \xHH (a raw byte) and \u{HEX}. Numbers may be "nan" or "inf" to
// test the editor's guards. Main thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tessiline-core/src/layout.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/outcome.hpp"

namespace polymobbet::gui_script {

using tessiline::core::Key;
using tessiline::core::Modifiers;
using tessiline::core::Point;
using tessiline::core::PointerButton;

struct Move {
    Modifiers mods;
    Point pos;
};
struct Press {
    Modifiers mods;
    PointerButton button;
    Point pos;
};
struct Release {
    Modifiers mods;
    PointerButton button;
    Point pos;
};
struct Click {
    Modifiers mods;
    PointerButton button;
    Point pos;
    uint8_t count = 1;  // 2 for double-click
};
struct Wheel {
    Modifiers mods;
    Point pos;
    Point delta;  // lines
};
struct Leave {};
struct Hide {};
struct KeyPress {
    Modifiers mods;
    Key key;
};
struct TypeText {
    std::string text;
};
struct OfferClipboard {
    std::optional<std::string> text;
};
struct Wait {
    double ms = 0.0;
};
struct WritePng {
    std::string path;
};
struct Print {
    enum class What { Status, Preset, Pairs, Param, Overlays, Tooltip, Prompt, Cursor, Presets };
    What what = What::Status;
    uint32_t param = 0;  // Param: the parameter's index
};
struct History {
    bool redo = false;
};
struct OpenValueMenu {
    tessiline::core::ControlId control = 0;
    uint32_t param = 0;
};
struct PassThrough {
    bool on = true;
};

using Action =
    std::variant<Move, Press, Release, Click, Wheel, Leave, Hide, KeyPress, TypeText,
                 OfferClipboard, Wait, WritePng, Print, History, OpenValueMenu, PassThrough>;

struct ScriptLine {
    size_t number = 0;  // 1-based
    Action action;
};

// The longest wait one line may ask for.
inline constexpr double MAX_WAIT_MS = 3600000.0;

// Reads every line, naming controls and parameters against the editor state. The first line it
// cannot read fails the whole script: "line {n}: {reason}".
tessiline::Outcome<std::vector<ScriptLine>> parse_script(std::string_view text,
                                                         const tessiline::EditorState& state);

}  // namespace polymobbet::gui_script
