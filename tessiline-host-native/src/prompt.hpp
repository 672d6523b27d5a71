#pragma once
// The text prompt: our own small top-level X11 window (transient for the host's top-level
// window, kept above it) with a label and a one-line edit box, drawn with cairo and the text
// renderer. Return answers the text, Escape, losing the focus after having had it, closing or
// destroying the window answer none; the first answer wins. GUI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tessiline-host-native/src/services.hpp"

namespace tessiline::host_native {

class XConnection;

// Where the prompt opens: centred on the owner's top-level window (its rectangle in root
// coordinates, right and bottom exclusive), or at (100, 100) without one.
struct PromptGeometry {
    int32_t x = 100, y = 100;
    uint32_t width = 320, height = 84;
};
PromptGeometry prompt_geometry(bool has_root, int32_t left, int32_t top, int32_t right,
                               int32_t bottom, double scale);

class PromptWindow;

class NativePrompt : public TextPrompt {
public:
    // owner: the editor window; scale: the system scale the prompt is drawn at.
    NativePrompt(std::shared_ptr<XConnection> conn, uint32_t owner, double scale);
    // The handle's close callback destroys the window when it still exists.
    PromptHandle open(std::string_view label, std::string_view initial) override;

private:
    friend struct PromptProbe;  // tests
    // The X11 window of the last prompt opened (0 when none or gone).
    uint32_t last_window() const;

    std::shared_ptr<XConnection> conn_;
    uint32_t owner_;
    double scale_;
    std::weak_ptr<PromptWindow> last_;
};

}  // namespace tessiline::host_native
