#pragma once
// The editor's half that exists while its window is open. It routes input to the top modal
// overlay or through the input tracker to the control's binding (a primary press to whoever took
// it, until it ends), runs the queued editor actions, keeps the stack of modal overlays, shows
// hover-hold tooltips and status toasts, gives the cursor, and turns state changes into
// compositor damage before each frame.
//
// The window owns one EditorView and calls it on the main thread, always with the instance's
// EditorState borrowed for writing (a busy state means the call is skipped or deferred, never
// waited for). The entry points it uses:
//
//   EditorView(state, faceplate)   when the window opens (after services are attached).
//   set_scale(device_scale)        on open and on every size or scale change; then make a
//                                  target pixmap of frame_size().
//   render(state, target)          from the frame timer: repaints the damage into the target
//                                  (frame-sized) and returns the device rectangles written,
//                                  for the presenter.
//   handle_input(state, event)     every converted input event (logical points, time in ms).
//   cursor_at(state)               after each input event: the cursor kind to show.
//   top_takes_keys()               for key pass-through: whether a key is the editor's.
//   tick(state, now_ms)            from the window's idle timer and the host timer (the
//                                  caller throttles to 8 ms and runs queued undo/redo first).
//   step_history(state, step)      from the window's timer, for each queued undo or redo
//                                  request (Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y; history_keys.hpp).
//   has_damage()                   whether a frame should be requested after a call.
//   set_badge(text)                the version badge.
//   close(state)                   before the view is dropped: ends the press in progress (a
//                                  drag and its gesture) and drops the overlays.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessiline-core/src/compositor.hpp"
#include "tessiline-core/src/layout.hpp"
#include "tessiline-core/src/raster.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/history_keys.hpp"
#include "tessiline/src/overlay.hpp"
#include "tessiline/src/shared_cell.hpp"
#include "tessiline/src/widget.hpp"

namespace tessiline {

struct EditorViewAccess;

inline constexpr double TOAST_MS = 1500.0;
// A failure stays long enough to be read.
inline constexpr double FAILURE_TOAST_MS = 4000.0;
inline constexpr double DOUBLE_CLICK_MS = 400.0;
inline constexpr double HOVER_HOLD_MS = 500.0;
inline constexpr float DRAG_THRESHOLD = 3.0f;

using OverlayCell = SharedCell<Overlay>;

// The compositor's layer over a modal overlay; opaque only when the panel colour is.
class ModalLayer final : public core::OverlayLayer {
public:
    ModalLayer(std::shared_ptr<OverlayCell> cell, bool opaque)
        : cell_(std::move(cell)), opaque_(opaque) {}
    core::Rect bounds() const override;
    void paint(cairo_t* canvas, const text::Transform& transform) override;
    std::optional<core::Rect> opaque_rect() const override;

private:
    std::shared_ptr<OverlayCell> cell_;
    bool opaque_;
};

// The centred rectangle of the faceplate that dialogs and the browser open over:
// min(520, w - 16) x min(320, h - 16) points, its origin rounded.
core::Rect modal_rect(const core::Layout& layout);

class EditorView {
public:
    // Main thread. Builds one widget per control and the compositor, starts reading the change
    // log for damage, and shows the state's pages.
    EditorView(EditorState& state, std::unique_ptr<core::FaceplateSource> faceplate);
    ~EditorView();
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    // ---- the window's entry points (main thread, state borrowed for writing) ----
    void handle_input(EditorState& state, const core::InputEvent& event);
    CursorKind cursor_at(const EditorState& state) const;
    bool top_takes_keys() const;
    bool has_modal() const { return !modals_.empty(); }
    // Overlay::describe of every modal, bottom first.
    std::vector<std::string> describe_modals() const;
    // The tooltip's text while one is shown.
    std::optional<std::string> shown_tooltip() const {
        return tooltip_layer_ ? tooltip_text_ : std::nullopt;
    }
    void tick(EditorState& state, double now_ms);
    std::vector<core::DeviceRect> render(EditorState& state, const text::Pixmap& target);
    core::FrameSize frame_size() const { return compositor_.frame_size(); }
    bool has_damage() const { return compositor_.has_damage(); }
    // The whole frame is drawn again by the next render (a target that lost its contents).
    void damage_all() { compositor_.damage_all(); }
    // RuleError for a scale that is not finite and positive. Drops the tooltip.
    void set_scale(float device_scale);
    void set_badge(std::optional<std::string> text);
    // Ends the press in progress, so a drag's gesture closes, then drops the modals.
    void close(EditorState& state);
    // One undo or redo step (refused while a gesture is open), its controls damaged at once;
    // whether a step was made. The window's timer runs the queued requests through it.
    bool step_history(EditorState& state, HistoryStep step);

    // ---- the editor's own operations ----
    void push_modal(EditorState& state, std::unique_ptr<Overlay> overlay);
    // With the reason SAVE could not write, when it gave one.
    void open_save_dialog(EditorState& state, std::string_view reason = {});
    void process_events(EditorState& state);
    void update(EditorState& state);

private:
    friend struct EditorViewAccess;

    struct Modal {
        std::shared_ptr<OverlayCell> cell;
        std::shared_ptr<ModalLayer> layer;
    };
    // Who took the primary press in progress: the overlay, or the faceplate's controls through
    // the tracker when it is null. Every move, release and cancel of the press goes there alone.
    struct Capture {
        std::shared_ptr<OverlayCell> overlay;
    };

    // Input to the top overlay, else through the tracker to the controls.
    void route(EditorState& state, const core::InputEvent& event);
    void deliver_to_top(EditorState& state, const core::InputEvent& event);
    // The press in progress ends with nothing dropped or chosen, as when the window loses the
    // pointer: the faceplate's through the tracker, an overlay's by a Cancel. Whenever anything
    // is stacked over its owner, the owner is popped, the pointer is lost or the view closes.
    void end_capture(EditorState& state);
    // The overlay on top of the stack; the press's owner under it loses the press.
    void stack_modal(EditorState& state, std::unique_ptr<Overlay> overlay);
    void apply_reply(EditorState& state, const core::Rect& old_bounds, OverlayReply reply);
    void pop_modal(EditorState& state);
    void refresh_layers();
    void update_tooltip();
    void drop_tooltip();
    void sync_pages(const EditorState& state);
    void run_action(EditorState& state, const model::EditorAction& action);
    void damage_logical(const core::Rect& rect);
    void damage_param(const EditorState& state, uint32_t index);
    bool is_shown_tab(const EditorState& state, const core::ControlSpec& control) const;
    core::Rect top_bounds() const;
    bool ui_differs(const EditorState& state) const;

    const core::Layout& layout_;
    std::shared_ptr<const void> log_reader_;
    std::unique_ptr<core::FaceplateSource> faceplate_;
    core::InputTracker tracker_;
    LiveWidgetList live_;
    core::Compositor compositor_;
    core::WidgetEvents queue_;
    size_t queue_next_ = 0;
    int processing_depth_ = 0;
    std::vector<core::ControlState> control_states_;
    std::vector<Modal> modals_;

    std::optional<std::string> tooltip_text_;
    std::optional<core::ControlId> tooltip_control_;
    float tooltip_scale_ = 0.0f;
    bool tooltip_stale_ = false;
    std::shared_ptr<core::OverlayLayer> tooltip_layer_;

    std::optional<std::string> toast_;
    double toast_expiry_ = 0.0;
    Palette palette_;
    double now_ = 0.0;
    std::optional<core::ControlId> hover_seen_, pressed_seen_, focused_seen_;
    std::optional<core::ControlId> hover_hold_;
    std::optional<core::ControlId> drag_;
    // The primary press held (its release or a Cancel has not come yet) and its owner.
    std::optional<Capture> capture_;
    // The control the wheel turned last, whose tooltip shows until wheel_until_.
    std::optional<core::ControlId> wheel_;
    double wheel_until_ = 0.0;
    bool dirty_ = false;
    bool fresh_ = false;
    bool ticked_ = false;
};

}  // namespace tessiline
