#pragma once
// The Save Preset As dialog. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "tessiline-core/src/layout.hpp"

namespace tessiline {

class EditorState;
class Overlay;

// The dialog over a rectangle of the faceplate, proposing a folder; none when it cannot be made
// (dialogs are not available yet).
std::unique_ptr<Overlay> open_save_as_dialog(EditorState& state, const core::Rect& rect,
                                             std::optional<std::string> folder);

}  // namespace tessiline
