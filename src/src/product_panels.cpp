/*
 * Registers the matrix button's modulation page on the editor state, then opens the editor window.
 */
#include "src/src/product_panels.hpp"

#include "src/src/mod_page.hpp"
#include "src/src/product_editor.hpp"

namespace polymobbet {

void install_product_panels(tessiline::EditorState& state) {
    state.set_panel(MATRIX_BUTTON, open_mod_matrix);
}

std::unique_ptr<tessiline::host_native::NativeWindow> open_product_editor_window(
    const tessiline::clap::EditorOpenRequest& request, std::string& error) {
    {
        auto state = request.state->try_write();
        if (!state) {
            error = "editor state is busy";
            return nullptr;
        }
        install_product_panels(**state);
    }
    return tessiline::clap::open_editor_window(request, error);
}

}  // namespace polymobbet
