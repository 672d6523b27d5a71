#pragma once
// The editor library's side: the editor window over NativeWindow, and the table the editor
// library exports. The module itself never links this; a program that links the editor in
// (tests) hands the table to use_linked_editor_library.
#include <memory>
#include <string>

#include "tessiline-clap/src/editor_library.hpp"

namespace tessiline::clap {

// Main thread. Opens the child window and builds the editor view over the instance's state; null
// with the reason on failure. Never throws.
std::unique_ptr<EditorWindow> open_editor_window(const EditorOpenRequest& request,
                                                 std::string& error);

}  // namespace tessiline::clap
