#pragma once
// The panels the faceplate's controls open (the modulation page), and the editor window that
// installs them as it opens.
#include <memory>
#include <string>

#include "tessiline-clap/src/editor_window.hpp"
#include "tessiline/src/editor_state.hpp"

namespace polymobbet {

// Main thread. Registers every panel of the product's editor on the state.
void install_product_panels(tessiline::EditorState& state);

// Main thread. The product's editor window: its panels installed, then the window opened. Null
// with the reason on failure (a busy state included). Never throws.
std::unique_ptr<tessiline::host_native::NativeWindow> open_product_editor_window(
    const tessiline::clap::EditorOpenRequest& request, std::string& error);

}  // namespace polymobbet
