#include "tessiline/src/dialog.hpp"

#include "tessiline/src/overlay.hpp"

namespace tessiline {

std::unique_ptr<Overlay> open_save_as_dialog(EditorState&, const core::Rect&,
                                             std::optional<std::string>) {
    return nullptr;
}

}  // namespace tessiline
