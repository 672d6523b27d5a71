#pragma once
// The product's faceplate composed off-screen: the layout's widgets, the compositor, the
// faceplate source and one state per control, rendering into a frame pixmap at a zoom. The
// host tool's "gui --offscreen", the frame benchmark and the tests use it. GUI thread.
#include <memory>
#include <vector>

#include "tessiline-core/src/compositor.hpp"

namespace polymobbet {

class OffscreenEditor {
public:
    // Every control at its default, page 0 of "fx", the version badge set; scale 1.
    OffscreenEditor();

    // A new device scale: the frame is remade and wholly damaged. RuleError for a scale that is
    // not finite and positive.
    void set_scale(float scale);
    // Renders the damage into the frame; returns the rectangles written.
    std::vector<tessiline::core::DeviceRect> render();

    tessiline::core::Compositor& compositor() { return *compositor_; }
    std::vector<tessiline::core::ControlState>& states() { return states_; }
    const tessiline::text::Pixmap& frame() const { return frame_; }

private:
    tessiline::core::ArtSheetRegistry registry_;
    std::unique_ptr<tessiline::core::Compositor> compositor_;
    std::unique_ptr<tessiline::core::FaceplateSource> faceplate_;
    std::vector<tessiline::core::ControlState> states_;
    tessiline::core::Theme theme_ = tessiline::core::Theme::defaults();
    tessiline::text::Pixmap frame_;
};

}  // namespace polymobbet
