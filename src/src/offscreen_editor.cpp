#include "src/src/offscreen_editor.hpp"

#include "src/src/skin.hpp"

namespace polymobbet {

using namespace tessiline::core;

OffscreenEditor::OffscreenEditor() {
    const Layout& layout = product_layout();
    std::vector<std::unique_ptr<Widget>> widgets;
    for (const ControlSpec& c : layout.controls) widgets.push_back(make_widget(c, registry_));
    compositor_ = std::make_unique<Compositor>(layout, std::move(widgets));
    faceplate_ = FaceplateSource::create(&faceplate_image());
    states_ = default_control_states();
    compositor_->set_badge(badge_text());
    set_scale(1.0f);
}

void OffscreenEditor::set_scale(float scale) {
    compositor_->set_scale(scale);
    const FrameSize size = compositor_->frame_size();
    frame_ = tessiline::text::Pixmap(static_cast<int32_t>(size.width),
                                     static_cast<int32_t>(size.height));
}

std::vector<DeviceRect> OffscreenEditor::render() {
    return render_frame(theme_, *compositor_, frame_, *faceplate_, states_);
}

}  // namespace polymobbet
