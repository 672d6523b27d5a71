/*
 * Runs the product's editor state and view without a window, rendering into a pixmap. The default
 * constructor creates its own bridge, keeps the audio end and owns the built state. The other
 * constructor only borrows a state. Both end in open_view. set_scale rebuilds frame_ at the view's
 * new frame size, so render writes into a frame of matching size.
 */
#include "src/src/offscreen_editor.hpp"

#include "src/src/param_table.hpp"
#include "src/src/product_editor.hpp"
#include "src/src/skin.hpp"
#include "tessiline-clap/src/instance.hpp"
#include "tessiline-core/src/raster.hpp"

namespace polymobbet {

OffscreenEditor::OffscreenEditor() {
    auto [link, audio] = tessiline::bridge::ParamBridge::create(
        tessiline::model::default_values(param_table()), tessiline::clap::RING_CAPACITY,
        tessiline::clap::TELEMETRY_FRAME_WORDS);
    // In the borrowing constructor audio_ stays empty, and audio() then throws
    // std::bad_optional_access.
    audio_.emplace(std::move(audio));
    own_state_ = build_product_editor(param_table(), std::move(link));
    // state_ must be set before open_view, which dereferences it.
    state_ = own_state_.get();
    open_view();
}

OffscreenEditor::OffscreenEditor(tessiline::EditorState& state) : state_(&state) { open_view(); }

void OffscreenEditor::open_view() {
    view_ = std::make_unique<tessiline::EditorView>(
        *state_, tessiline::core::FaceplateSource::create(&faceplate_image()));
    view_->set_badge(badge_text());
    set_scale(1.0f);
}

OffscreenEditor::~OffscreenEditor() {
    // The view is closed against the state while both live. own_state_ is declared before view_,
    // so it is destroyed after view_.
    if (view_) view_->close(*state_);
}

void OffscreenEditor::set_scale(float scale) {
    view_->set_scale(scale);
    const tessiline::core::FrameSize size = view_->frame_size();
    frame_ = tessiline::text::Pixmap(static_cast<int32_t>(size.width),
                                     static_cast<int32_t>(size.height));
}

std::vector<tessiline::core::DeviceRect> OffscreenEditor::render() {
    return view_->render(*state_, frame_);
}

void OffscreenEditor::tick(double now_ms) { view_->tick(*state_, now_ms); }

}  // namespace polymobbet
