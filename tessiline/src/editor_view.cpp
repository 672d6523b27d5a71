/*
 * Runs the open editor window over an EditorState that outlives it. Pointer and key input goes
 * either to the top modal overlay or through the tracker, which turns it into widget events; these
 * are queued, handed to the control bindings and flushed to the link one at a time, and the editor
 * actions they leave behind run afterwards. Each tick polls the preset I/O service, the top
 * overlay, the status toast, the host's changes and the telemetry. update() turns what changed
 * into compositor damage, and render() paints only the damaged controls. The press owner
 * (capture_), the event queue and the modal stack are shared by all these paths.
 */
#include "tessiline/src/editor_view.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <variant>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline/src/dialog.hpp"
#include "tessiline/src/dropdown.hpp"
#include "tessiline/src/list.hpp"
#include "tessiline/src/preset_io.hpp"
#include "tessiline/src/text_lines.hpp"
#include "tessiline/src/tooltip.hpp"

namespace tessiline {

using base::RuleError;
using core::ControlKind;
using core::InputEvent;
using core::WidgetEvent;

namespace {

// Only presses, releases and moves carry a position; for anything else handle_input keeps the last
// pointer, except Leave, which clears it.
std::optional<core::Point> pointer_of(const InputEvent& event) {
    if (const auto* e = std::get_if<InputEvent::Press>(&event.data)) return e->pos;
    if (const auto* e = std::get_if<InputEvent::Release>(&event.data)) return e->pos;
    if (const auto* e = std::get_if<InputEvent::Move>(&event.data)) return e->pos;
    return std::nullopt;
}

// Used by cursor_at only when a binding reports CURSOR_KIND_DEFAULT. Knob, fader and selector
// share one kind; scope, meter and canvas share the kind that is also returned when nothing is
// under the pointer.
CursorKind default_cursor(ControlKind kind) {
    switch (kind) {
        case ControlKind::Knob:
        case ControlKind::Fader:
        case ControlKind::Selector:
            return 3;
        case ControlKind::Scope:
        case ControlKind::Meter:
        case ControlKind::Canvas:
            return 0;
        default:
            return 1;
    }
}

// Only the colours come from the palette; every other theme field keeps its default.
core::Theme theme_of(const Palette& palette) {
    core::Theme theme;
    theme.colours = palette;
    return theme;
}

}  // namespace

// ---- ModalLayer ----

core::Rect ModalLayer::bounds() const {
    // try_read fails while the overlay's cell is held for writing, that is while it handles an
    // event, so a compositor read at that moment becomes a RuleError instead of a read of a
    // half-changed overlay.
    auto overlay = cell_->try_read();
    if (!overlay) throw RuleError("an overlay is read while it handles an event");
    return (*overlay)->bounds();
}

void ModalLayer::paint(cairo_t* canvas, const text::Transform& transform) {
    auto overlay = cell_->try_read();
    if (!overlay) throw RuleError("an overlay is painted while it handles an event");
    (*overlay)->paint(canvas, transform);
}

std::optional<core::Rect> ModalLayer::opaque_rect() const {
    // The opacity is fixed when the layer is made; refresh_layers makes new layers when the
    // palette changes.
    if (!opaque_) return std::nullopt;
    auto overlay = cell_->try_read();
    if (!overlay) throw RuleError("an overlay is read while it handles an event");
    return (*overlay)->opaque_rect();
}

// A centred box of at most 520 by 320 points with an 8-point margin. An 800 by 600 faceplate gives
// (140, 140, 520, 320); a 400 by 300 one gives (8, 8, 384, 284).
core::Rect modal_rect(const core::Layout& layout) {
    float w = std::min(520.0f, layout.width - 16.0f);
    float h = std::min(320.0f, layout.height - 16.0f);
    if (std::isnan(w)) w = 520.0f;
    if (std::isnan(h)) h = 320.0f;
    return {std::round((layout.width - w) / 2.0f), std::round((layout.height - h) / 2.0f), w, h};
}

// ---- construction ----

EditorView::EditorView(EditorState& state, std::unique_ptr<core::FaceplateSource> faceplate)
    : layout_(state.layout()),
      log_reader_(state.attach_view()),
      faceplate_(std::move(faceplate)),
      tracker_(DOUBLE_CLICK_MS, HOVER_HOLD_MS, DRAG_THRESHOLD),
      compositor_(layout_, build_widgets(state, live_)),
      control_states_(layout_.controls.size()),
      palette_(state.palette()) {
    // Checked after the members are built, so the compositor and the view's log token already
    // exist when this throws.
    if (!faceplate_) throw RuleError("the editor view needs a faceplate source");
    // Brings the compositor and the tracker to the pages the state shows before the first frame.
    sync_pages(state);
}

EditorView::~EditorView() = default;

// ---- input ----

void EditorView::handle_input(EditorState& state, const InputEvent& event) {
    // The event's time becomes the view clock that the toast, wheel and end_capture timings use.
    now_ = event.time;
    state.set_last_event_time(now_);
    if (auto p = pointer_of(event))
        state.set_pointer(*p);
    else if (std::holds_alternative<InputEvent::Leave>(event.data))
        state.set_pointer(std::nullopt);

    // A drop the state handles (a preset file, or an item the preset I/O service takes) never
    // reaches the tracker or an overlay; an unhandled drop falls through to the routing below.
    const bool is_drop = std::holds_alternative<InputEvent::DropFiles>(event.data) ||
                         std::holds_alternative<InputEvent::DropData>(event.data);
    if (is_drop && state.handle_drop(event)) {
        update(state);
        return;
    }

    if (std::holds_alternative<InputEvent::Cancel>(event.data)) {
        // The window lost the pointer: the press ends with nothing dropped or chosen, and no
        // control keeps the keys.
        end_capture(state);
        // An open overlay already got its Cancel through end_capture, so only the refresh is left
        // to do.
        if (modals_.empty())
            route(state, event);
        else
            update(state);
        return;
    }
    // Stacking an overlay over the press's owner or popping it ends the capture, so the owner
    // is always what the input reaches: the top overlay, or the faceplate under none.
    if (capture_ && capture_->overlay &&
        (modals_.empty() || modals_.back().cell != capture_->overlay))
        throw RuleError("a press is held by an overlay that is not on top");

    const auto* press = std::get_if<InputEvent::Press>(&event.data);
    // Only the left button counts as primary; other buttons never start or end a capture.
    const bool primary_press = press && press->button.kind == core::PointerButton::Left;
    if (capture_) {
        // A primary press whose release went elsewhere (the window hidden or left under a grab
        // meanwhile) ends as soon as the input shows it: a move with the button up, or a second
        // press of it.
        const auto* move = std::get_if<InputEvent::Move>(&event.data);
        // Ending the stale capture first lets a second primary press start a fresh capture just
        // below.
        if (primary_press || (move && move->primary_up)) {
            end_capture(state);
        } else if (press) {
            // No other button acts under a primary press: a menu it opened would cover the
            // press.
            return;
        }
    }
    // A press outside the top overlay leaves capture_ empty, so its release is dropped further
    // down.
    if (primary_press) {
        // Whatever the press reaches takes it: the faceplate, or the top overlay it lands in (a
        // press beside the top overlay closes it and reaches nothing).
        if (modals_.empty())
            capture_ = Capture{};
        else if (contains_point(top_bounds(), press->pos))
            capture_ = Capture{modals_.back().cell};
    } else if (const auto* release = std::get_if<InputEvent::Release>(&event.data);
               release && release->button.kind == core::PointerButton::Left) {
        // A primary release goes to its press's owner alone; one whose press nothing took goes
        // nowhere.
        if (!std::exchange(capture_, std::nullopt)) return;
    }
    // Reached by every non-drop, non-cancel event that was not swallowed above, including keys,
    // wheels and moves.
    route(state, event);
}

// For the faceplate, the tracker cancels its drag into the queue and the resulting events are
// processed at once. For an overlay, it receives a synthetic Cancel stamped with now_.
void EditorView::end_capture(EditorState& state) {
    const std::optional<Capture> owner = std::exchange(capture_, std::nullopt);
    if (!owner) return;
    if (!owner->overlay) {
        tracker_.cancel_drag(queue_);
        process_events(state);
        return;
    }
    OverlayReply reply;
    core::Rect bounds;
    {
        // The write hold is confined to this block so the damage below is added after the overlay
        // is free again. Only Repaint and damage are honoured; a Close, Push or Replace in this
        // reply is ignored.
        auto overlay = owner->overlay->try_write();
        if (!overlay) throw RuleError("an overlay loses its press while it is in use");
        reply = (*overlay)->handle_event(InputEvent{now_, InputEvent::Cancel{}}, state);
        bounds = (*overlay)->bounds();
    }
    // A press that ends so asks for paint, nothing more.
    if (reply.kind == OverlayReply::Kind::Repaint) damage_logical(bounds);
    for (const core::Rect& r : reply.damage) damage_logical(r);
}

// The bounds are read before the event so that a reply that moves or shrinks the overlay still
// damages the area it covered.
void EditorView::deliver_to_top(EditorState& state, const InputEvent& event) {
    const core::Rect bounds = top_bounds();
    auto overlay = modals_.back().cell->try_write();
    if (!overlay) throw RuleError("an overlay gets an event while it is in use");
    OverlayReply reply = (*overlay)->handle_event(event, state);
    // The write hold must end before apply_reply, which may pop or push modals and reads the top
    // overlay through try_read, which would fail under it.
    overlay.reset();
    apply_reply(state, bounds, std::move(reply));
}

void EditorView::route(EditorState& state, const InputEvent& event) {
    // While any overlay is open the faceplate gets no input at all.
    if (!modals_.empty()) {
        const core::Rect bounds = top_bounds();
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, InputEvent::Press>) {
                    // A press beside the top overlay closes it and is not passed to the overlay
                    // below or to the faceplate.
                    if (contains_point(bounds, e.pos))
                        deliver_to_top(state, event);
                    else
                        apply_reply(state, bounds, OverlayReply::close());
                } else if constexpr (std::is_same_v<E, InputEvent::Release> ||
                                     std::is_same_v<E, InputEvent::Move>) {
                    // Releases and moves reach the top overlay wherever the pointer is, so a drag
                    // begun inside it goes on past its edge.
                    deliver_to_top(state, event);
                } else if constexpr (std::is_same_v<E, InputEvent::Wheel>) {
                    // A wheel outside the top overlay is dropped; so are Leave, drops and Cancel,
                    // which have no branch here.
                    if (contains_point(bounds, e.pos)) deliver_to_top(state, event);
                } else if constexpr (std::is_same_v<E, InputEvent::KeyInput>) {
                    // Only the Escape press closes; its release and every other key go to the
                    // overlay.
                    if (e.pressed && e.key == core::Key::named(core::NamedKey::Escape))
                        apply_reply(state, bounds, OverlayReply::close());
                    else
                        deliver_to_top(state, event);
                }
            },
            event.data);
        // Runs after every event an overlay sees, whatever it replied.
        update(state);
        return;
    }

    // Releases and keys keep a held-hover tooltip; any other faceplate event (move, press, wheel,
    // leave) drops it and marks the view dirty.
    const bool straight = std::holds_alternative<InputEvent::Release>(event.data) ||
                          std::holds_alternative<InputEvent::KeyInput>(event.data);
    if (!straight && hover_hold_) {
        hover_hold_.reset();
        dirty_ = true;
    }
    // The tracker appends the widget events this input produces to queue_.
    tracker_.handle_event(layout_, event, queue_);
    process_events(state);
}

// processing_depth_ counts nested calls; only the outermost one empties the queue, so a nested
// call keeps draining the same queue from queue_next_ and the indices stay valid.
void EditorView::process_events(EditorState& state) {
    ++processing_depth_;
    // Starts from dirty_, so a tooltip dropped by route() still leads to an update.
    bool happened = dirty_;
    // Nested calls (an action that pushes a modal ends a drag) go on from where this one is.
    while (queue_next_ < queue_.size()) {
        const core::ControlId control = queue_[queue_next_].target;
        // The event is moved out; its slot stays in the queue until the outermost call clears it.
        const WidgetEvent event = std::move(queue_[queue_next_]);
        ++queue_next_;
        // Hover moves alone do not force an update; the tracker's hover look is compared in update
        // anyway.
        if (!std::holds_alternative<WidgetEvent::HoverMove>(event.data)) happened = true;
        // Pressing or leaving a control ends both the held-hover and the wheel tooltip.
        if (std::holds_alternative<WidgetEvent::Press>(event.data) ||
            std::holds_alternative<WidgetEvent::HoverLeave>(event.data)) {
            hover_hold_.reset();
            wheel_.reset();
        }
        // The wheel shows the value as a drag does, until it rests for the hover delay.
        if (std::holds_alternative<WidgetEvent::Wheel>(event.data)) {
            wheel_ = control;
            // Each wheel event pushes the deadline further; tick drops wheel_ once now_ reaches
            // it.
            wheel_until_ = now_ + HOVER_HOLD_MS;
        }
        if (std::holds_alternative<WidgetEvent::DragStart>(event.data)) drag_ = control;
        if (std::holds_alternative<WidgetEvent::DragEnd>(event.data)) drag_.reset();
        if (std::holds_alternative<WidgetEvent::HoverHold>(event.data)) hover_hold_ = control;
        dispatch_control_event(state, control, event);
        // Flushing after each event sends the edits to the link in event order, before the next
        // event is handed on.
        state.flush_edits();
    }
    // The outermost call resets the queue even when nested calls did the work.
    if (--processing_depth_ == 0) {
        queue_.clear();
        queue_next_ = 0;
    }

    bool ran = false;
    auto& actions = state.model().actions();
    if (!actions.empty()) {
        // Actions queued while these run wait for the next call.
        std::deque<model::EditorAction> taken;
        // The model's queue is emptied before any action runs, so actions queued by these go to
        // the next call.
        taken.swap(actions);
        for (const model::EditorAction& action : taken) run_action(state, action);
        ran = true;
    }
    // Also updates when the model has changes the view has not read yet.
    if (happened || ran || state.view_behind()) update(state);
}

void EditorView::run_action(EditorState& state, const model::EditorAction& a) {
    // a.arg below zero means the action names no parameter.
    switch (static_cast<ActionKind>(a.kind)) {
        case ActionKind::ValueMenu:
            // An action naming no control or parameter opens nothing.
            if (a.arg >= 0)
                if (auto menu = open_value_menu(state, a.control, static_cast<uint32_t>(a.arg),
                                                compositor_.scale()))
                    push_modal(state, std::move(menu));
            break;
        case ActionKind::Browser:
            // Without a user store there is nothing to browse.
            if (auto browser = state.open_browser()) push_modal(state, std::move(browser));
            break;
        case ActionKind::Panel:
            if (const PanelFactory* factory = state.panel_factory(a.control))
                if (auto panel = (*factory)(state, a.control)) push_modal(state, std::move(panel));
            break;
        case ActionKind::TabClick: {
            // A TabClick from a control that is not a tab is a RuleError; a tab whose group name
            // the layout lacks selects nothing.
            const core::ControlSpec* tab = layout_.find_control(a.control);
            if (!tab || tab->kind != ControlKind::Tab)
                throw RuleError("control " + std::to_string(a.control) + " is not a tab");
            if (auto group = layout_.find_page_group(tab->group_name))
                state.select_page(*group, tab->group_index);
            break;
        }
        case ActionKind::StepPreset:
            // flag 1 steps to the next entry, any other value to the previous one.
            if (auto message = state.step_preset(a.flag == 1)) state.set_failure(*message);
            break;
        case ActionKind::SavePreset: {
            // Saved reports the current preset's name; Failed shows the message; any other outcome
            // opens the save-as dialog with the outcome's message as its reason.
            const SaveOutcome outcome = state.save_preset();
            if (outcome.kind == SaveOutcome::Kind::Saved)
                state.set_status("Saved " +
                                 typographic_quote(state.presets().origin().name.value_or("")));
            else if (outcome.kind == SaveOutcome::Kind::Failed)
                state.set_failure(outcome.message);
            else
                open_save_dialog(state, outcome.message);
            break;
        }
        case ActionKind::SavePresetAs:
            open_save_dialog(state);
            break;
        case ActionKind::Init:
            state.reset_to_init();
            break;
        case ActionKind::RandomPreset:
            state.random_preset();
            break;
        case ActionKind::LevelMatch:
            // a.data names the meter pair and a.value the target level in dB.
            if (a.arg >= 0) state.match_level(a.data, static_cast<uint32_t>(a.arg), a.value);
            break;
    }
}

// A null dialog from open_save_as_dialog is reported as the failure "no presets".
void EditorView::open_save_dialog(EditorState& state, std::string_view reason) {
    if (auto dialog = open_save_as_dialog(state, modal_rect(layout_), std::nullopt, reason))
        push_modal(state, std::move(dialog));
    else
        state.set_failure("no presets");
}

// With an overlay open, the overlay decides, and a pointer outside it or unknown gets kind 0. On
// the faceplate the pressed control wins over the hovered one, so the cursor stays during a drag
// off the control.
CursorKind EditorView::cursor_at(const EditorState& state) const {
    if (!modals_.empty()) {
        const auto& pointer = state.pointer();
        if (!pointer || !contains_point(top_bounds(), *pointer)) return 0;
        auto overlay = modals_.back().cell->try_read();
        if (!overlay) throw RuleError("an overlay is asked for a cursor while it is in use");
        return (*overlay)->cursor_at(pointer->x, pointer->y);
    }
    std::optional<core::ControlId> control = tracker_.pressed_control();
    if (!control) control = tracker_.hover();
    if (!control) return 0;
    // The binding's own cursor wins; only its default falls back to the control kind's cursor.
    const CursorKind kind = state.binding(*control).cursor();
    if (kind != CURSOR_KIND_DEFAULT) return kind;
    const core::ControlSpec* spec = layout_.find_control(*control);
    return spec ? default_cursor(spec->kind) : 0;
}

// One line per overlay, bottom of the stack first.
std::vector<std::string> EditorView::describe_modals() const {
    std::vector<std::string> lines;
    for (const Modal& m : modals_) {
        auto overlay = m.cell->try_read();
        if (!overlay) throw RuleError("an overlay is described while it is in use");
        lines.push_back((*overlay)->describe());
    }
    return lines;
}

bool EditorView::top_takes_keys() const {
    if (modals_.empty()) return false;
    auto overlay = modals_.back().cell->try_read();
    if (!overlay) throw RuleError("an overlay is asked about keys while it is in use");
    return (*overlay)->takes_keys();
}

// The capture ends while its owner is still there to get the Cancel; the flush sends what that
// produced to the link; dropping log_reader_ releases the view token, so the change log is again
// trimmed by the link cursor alone.
void EditorView::close(EditorState& state) {
    end_capture(state);
    modals_.clear();
    state.flush_edits();
    log_reader_.reset();
}

// Processing afterwards runs any queued actions and refreshes the view, so the step is shown at
// once.
bool EditorView::step_history(EditorState& state, HistoryStep step) {
    const bool done = step == HistoryStep::Redo ? state.redo() : state.undo();
    process_events(state);
    return done;
}

// ---- modals ----

void EditorView::push_modal(EditorState& state, std::unique_ptr<Overlay> overlay) {
    // A null overlay pushes nothing and leaves hover and press untouched.
    if (!overlay) return;
    // Only the first overlay clears the faceplate's looks; a later one stacks over a faceplate
    // already cleared.
    if (modals_.empty()) {
        // No control stays hovered or pressed under the overlay.
        tracker_.cancel_drag(queue_);
        // A synthetic Leave at now_ makes the tracker emit hover-leave events for the hovered
        // control.
        tracker_.handle_event(layout_, InputEvent{now_, InputEvent::Leave{}}, queue_);
        // Those events reach the bindings before the overlay goes up; the tooltip sources are
        // reset afterwards because processing may set them again.
        process_events(state);
        hover_hold_.reset();
        drag_.reset();
        wheel_.reset();
    }
    stack_modal(state, std::move(overlay));
    update_tooltip();
}

// Shared by push_modal and overlay replies; unlike push_modal it leaves the faceplate's hover and
// press state alone.
void EditorView::stack_modal(EditorState& state, std::unique_ptr<Overlay> overlay) {
    // Whoever holds the press is covered.
    end_capture(state);
    auto cell = std::make_shared<OverlayCell>(std::move(overlay));
    // A layer is opaque exactly when the first palette colour has full alpha.
    auto layer = std::make_shared<ModalLayer>(cell, palette_[0].a == 255);
    compositor_.push_overlay(layer);
    modals_.push_back({std::move(cell), std::move(layer)});
    // update_tooltip after this removes the tooltip layer, since a modal is now open.
    tooltip_text_.reset();
}

// The tooltip layer goes too; update brings a tooltip back only when the stack is empty again.
void EditorView::pop_modal(EditorState& state) {
    if (modals_.empty()) return;
    // A press the overlay holds ends with it.
    if (capture_ && capture_->overlay == modals_.back().cell) end_capture(state);
    modals_.pop_back();
    tooltip_text_.reset();
    compositor_.pop_overlay();
    compositor_.set_top_overlay(nullptr);
    tooltip_layer_.reset();
}

void EditorView::apply_reply(EditorState& state, const core::Rect& old_bounds, OverlayReply reply) {
    switch (reply.kind) {
        case OverlayReply::Kind::None:
            break;
        case OverlayReply::Kind::Repaint:
            damage_logical(old_bounds);
            // After a repaint the overlay's bounds may have changed, so both the old and the
            // current area are damaged.
            if (!modals_.empty()) damage_logical(top_bounds());
            break;
        case OverlayReply::Kind::Damage:
            for (const core::Rect& r : reply.damage) damage_logical(r);
            break;
        case OverlayReply::Kind::Close:
            pop_modal(state);
            break;
        // The current overlay stays below the new one; its area is damaged because it may now look
        // covered.
        case OverlayReply::Kind::Push:
            damage_logical(old_bounds);
            stack_modal(state, std::move(reply.overlay));
            update_tooltip();
            break;
        // pop_modal ends a capture the old overlay held before the new one is stacked.
        case OverlayReply::Kind::Replace:
            pop_modal(state);
            stack_modal(state, std::move(reply.overlay));
            update_tooltip();
            break;
    }
}

// The cells are kept, so each overlay's own state survives; only the layers are made again with
// the new opacity.
void EditorView::refresh_layers() {
    std::vector<core::OverlayPtr> layers;
    const bool opaque = palette_[0].a == 255;
    for (Modal& m : modals_) {
        m.layer = std::make_shared<ModalLayer>(m.cell, opaque);
        layers.push_back(m.layer);
    }
    compositor_.set_overlays(std::move(layers));
}

// Precondition: at least one overlay is open; callers check modals_ first.
core::Rect EditorView::top_bounds() const {
    auto overlay = modals_.back().cell->try_read();
    if (!overlay) throw RuleError("an overlay is read while it handles an event");
    return (*overlay)->bounds();
}

// ---- the per-frame sync ----

void EditorView::damage_logical(const core::Rect& rect) {
    // Overlay rectangles are in logical points; the compositor works in device pixels at the
    // current scale.
    compositor_.add_damage(core::to_device_rect(rect, compositor_.scale()));
}

// Every control showing the parameter is damaged, and a tooltip on one of them is marked for
// recomputing.
void EditorView::damage_param(const EditorState& state, uint32_t index) {
    for (core::ControlId c : state.controls_for_param(index)) {
        compositor_.damage_control(c);
        if (tooltip_control_ == c) tooltip_stale_ = true;
    }
}

// Brings the compositor in line with the state, in the order of the numbered steps; tick, route
// and render all end up here.
void EditorView::update(EditorState& state) {
    // 1. The status toast.
    const auto& status = state.status();
    if (!status) {
        toast_.reset();
    } else if (toast_ != status) {
        toast_ = *status;
        toast_expiry_ =
            now_ + (state.status_kind() == StatusKind::Failure ? FAILURE_TOAST_MS : TOAST_MS);
    }
    // Cleared here, so a later process_events only updates when something else happened.
    dirty_ = false;

    // 2. The palette.
    if (state.palette() != palette_) {
        palette_ = state.palette();
        refresh_layers();
        compositor_.damage_all();
    }

    // 3. Parameter damage: only the controls that show a changed value.
    const auto runs = state.read_view_changes();
    // The unread records come as two runs; only Set records damage controls.
    for (const auto run : {runs.first, runs.second})
        for (const model::ModelChange& change : run)
            if (change.kind == model::ChangeKind::Set) damage_param(state, change.index);
    // Trimmed after reading, so records the view has taken no longer hold the log back.
    state.trim_log();

    // 4. Pages.
    if (state.take_pages_changed()) sync_pages(state);

    // 5. Hover, press and focus looks.
    const auto look = [&](std::optional<core::ControlId>& seen,
                          std::optional<core::ControlId> now) {
        // A change of the looked-at control damages both the old and the new one, so the old look
        // is painted away.
        if (seen == now) return;
        if (seen) compositor_.damage_control(*seen);
        if (now) compositor_.damage_control(*now);
        seen = now;
    };
    look(hover_seen_, tracker_.hover());
    look(pressed_seen_, tracker_.pressed_control());
    look(focused_seen_, tracker_.focus());

    // 6. Live widgets.
    for (auto& [control, cell] : live_) {
        // sync reports whether the widget's drawing changed; a failed hold means it is being drawn
        // right now.
        auto widget = cell->try_write();
        if (!widget) throw RuleError("a live widget is synced while it is drawn");
        if ((*widget)->sync(state)) {
            compositor_.damage_control(control);
            if (tooltip_control_ == control) tooltip_stale_ = true;
        }
    }

    // 7. Overlays, bottom first.
    for (Modal& m : modals_) {
        OverlayDamage damage;
        core::Rect bounds;
        {
            auto overlay = m.cell->try_write();
            if (!overlay) throw RuleError("an overlay is refreshed while it is in use");
            damage = (*overlay)->refresh(state);
            bounds = (*overlay)->bounds();
        }
        // Bounds asks for the whole overlay; the listed rectangles are added either way.
        if (damage.kind == OverlayDamage::Kind::Bounds) damage_logical(bounds);
        for (const core::Rect& r : damage.rects) damage_logical(r);
    }

    // 8. The tooltip: the dragged control, else the one the wheel turns (unless the pointer
    // went on to another), else the held hover while it is still hovered.
    std::optional<core::ControlId> control;
    // No tooltip is shown while any overlay is open.
    if (modals_.empty()) {
        if (drag_)
            control = drag_;
        else if (wheel_ && (!tracker_.hover() || tracker_.hover() == wheel_))
            control = wheel_;
        else if (hover_hold_ && tracker_.hover() == hover_hold_)
            control = hover_hold_;
    }
    const float scale = compositor_.scale();
    if (!control) {
        drop_tooltip();
    } else if (control != tooltip_control_ || scale != tooltip_scale_ || tooltip_stale_) {
        // Recomputed only when the control, the scale, a value or its live widget changed.
        std::optional<std::string> text = state.tooltip_text(*control);
        // Only a changed text, control or scale, or a missing layer, makes a new layer; the same
        // text keeps the one shown.
        const bool rebuild = text != tooltip_text_ || control != tooltip_control_ ||
                             scale != tooltip_scale_ || !tooltip_layer_;
        if (!text) {
            drop_tooltip();
        } else if (rebuild) {
            tooltip_text_ = std::move(text);
            tooltip_control_ = control;
            update_tooltip();
        }
        // Stored even without a rebuild, so the next update skips the text lookup until something
        // changes.
        tooltip_control_ = control;
        tooltip_scale_ = scale;
        tooltip_stale_ = false;
    }
    // Read by ui_differs, so render skips its own update once this one ran.
    fresh_ = true;
}

// Leaves the layer alone when none is shown.
void EditorView::drop_tooltip() {
    tooltip_text_.reset();
    tooltip_control_.reset();
    tooltip_stale_ = false;
    if (tooltip_layer_) {
        compositor_.set_top_overlay(nullptr);
        tooltip_layer_.reset();
    }
}

// The tooltip is placed against the control's rect within the faceplate's size, at the current
// scale; without text, a known control or with a modal open, any shown tooltip is removed.
void EditorView::update_tooltip() {
    const core::ControlSpec* spec =
        tooltip_control_ ? layout_.find_control(*tooltip_control_) : nullptr;
    if (!tooltip_text_ || !spec || !modals_.empty()) {
        if (tooltip_layer_) {
            compositor_.set_top_overlay(nullptr);
            tooltip_layer_.reset();
        }
        return;
    }
    tooltip_layer_ = std::make_shared<Tooltip>(*tooltip_text_, spec->rect, layout_.width,
                                               layout_.height, compositor_.scale());
    compositor_.set_top_overlay(tooltip_layer_);
}

// Only groups that both the layout and the state have are synced; an unchanged page is skipped,
// and a changed one damages every control of its group so the tabs' selected look follows. The
// tracker gets the shown pages after every call.
void EditorView::sync_pages(const EditorState& state) {
    const auto& pages = state.pages();
    for (size_t g = 0; g < layout_.page_groups.size() && g < pages.size(); ++g) {
        // Group indices are passed on as uint16_t, so one past that range is a RuleError.
        if (g > UINT16_MAX) throw RuleError("page groups fit u16");
        if (compositor_.shown_pages()[g] == pages[g]) continue;
        compositor_.set_page(static_cast<uint16_t>(g), pages[g]);
        for (const core::ControlSpec* tab : layout_.page_group_controls(g))
            compositor_.damage_control(tab->id);
    }
    tracker_.sync_pages(layout_, compositor_.shown_pages());
}

// True only for a tab whose group exists, is within the state's pages and shows this tab's page.
bool EditorView::is_shown_tab(const EditorState& state, const core::ControlSpec& c) const {
    if (c.kind != ControlKind::Tab) return false;
    const auto group = layout_.find_page_group(c.group_name);
    return group && *group < state.pages().size() && state.pages()[*group] == c.group_index;
}

// Any of these means update has something to bring over before a frame is painted.
bool EditorView::ui_differs(const EditorState& state) const {
    return !fresh_ || state.view_behind() || state.pages_changed() || state.palette() != palette_ ||
           state.status() != toast_;
}

// ---- time and frames ----

void EditorView::tick(EditorState& state, double now) {
    // Only the first tick mixes the bits of the clock into the random state.
    if (!ticked_) {
        // Random presets differ from one opening of the window to the next.
        state.set_random_state(state.random_state() ^ std::bit_cast<uint64_t>(now));
        ticked_ = true;
    }
    now_ = now;
    state.set_last_event_time(now);

    // The wheel tooltip ends when the wheel has rested until the deadline set in process_events.
    if (wheel_ && now >= wheel_until_) {
        wheel_.reset();
        dirty_ = true;
    }
    // The tracker may emit timed events here, such as a hover hold.
    tracker_.tick(now, queue_);
    process_events(state);

    // Every finished I/O job is drained in one tick; imports set their own status.
    if (const std::shared_ptr<PresetIo> io = state.preset_io()) {
        while (std::optional<PresetIoEvent> done = io->poll()) {
            switch (done->kind) {
                case PresetIoEvent::Kind::Imported:
                    state.import_text(done->text);
                    break;
                case PresetIoEvent::Kind::Exported:
                    state.set_status("Exported " + typographic_quote(done->text));
                    break;
                case PresetIoEvent::Kind::Failed:
                    state.set_failure(done->text);
                    break;
            }
        }
    }

    // The top overlay is polled each tick, and its reply is applied against its bounds from before
    // the poll.
    if (!modals_.empty()) {
        const core::Rect bounds = top_bounds();
        OverlayReply reply;
        {
            auto overlay = modals_.back().cell->try_write();
            if (!overlay) throw RuleError("an overlay is polled while it is in use");
            reply = (*overlay)->poll(state);
        }
        apply_reply(state, bounds, std::move(reply));
    }

    // Expiry is checked against the tick time, not the event time.
    if (toast_ && now >= toast_expiry_) {
        // A message that arrived since the toast was made is not wiped with it.
        if (state.status() == toast_) state.clear_status();
        toast_.reset();
    }

    // Host-side value changes reach the model after the view's own events of this tick.
    state.pull_link_changes();

    // Without telemetry the live data keeps its last values.
    if (bridge::Telemetry* telemetry = state.link().telemetry()) {
        LiveState& live = state.live();
        const core::ScopeStyle& scope = live.scope_style;
        // The first read always happens; after that the scope is read at most once per
        // interval_ms.
        if (!live.scope_taken || now - live.scope_time >= scope.interval_ms) {
            const std::span<float, bridge::SCOPE_LEN> ring(live.scope_buffer.data(),
                                                           bridge::SCOPE_LEN);
            if (telemetry->read_scope(ring)) {
                live.scope_time = now;
                live.scope_taken = true;
                // The trigger position is clamped to at most SCOPE_LEN - SCOPE_WINDOW, so the
                // window below stays inside the ring.
                const size_t start = std::min<size_t>(
                    core::scope_trigger(live.scope_buffer, SCOPE_WINDOW, scope.threshold),
                    bridge::SCOPE_LEN - SCOPE_WINDOW);
                const auto window = ring.subspan(start, SCOPE_WINDOW);
                // The generation grows only when the shown window changed, so scope widgets can
                // tell a new picture by it.
                if (!std::equal(window.begin(), window.end(), live.scope_snapshot.begin(),
                                live.scope_snapshot.end())) {
                    live.scope_snapshot.assign(window.begin(), window.end());
                    ++live.scope_generation;
                }
            }
        }
        const auto block = telemetry->read_block();
        // The block data is counted as new only when it differs from the last one.
        if (block != live.block) {
            live.block = block;
            ++live.block_generation;
        }
        if (telemetry->read_frame()) {
            live.frame.assign(telemetry->frame().begin(), telemetry->frame().end());
            ++live.frame_generation;
        }
        // Peaks are taken, not read, on every tick, for the channels and for every meter pair.
        live.channel_peaks = telemetry->take_channel_peaks();
        for (uint32_t k = 0; k < bridge::METER_PAIRS; ++k)
            live.meter_pairs[k] = telemetry->take_meter(k);
        for (MeterSlot& slot : live.meters) {
            uint32_t channels = live.channel_peaks.count;
            std::array<float, 2> peaks = live.channel_peaks.peaks;
            // A meter with a source shows its pair as two channels; a pair number beyond
            // METER_PAIRS shows silence on both.
            if (slot.source) {
                channels = 2;
                peaks = {0.0f, 0.0f};
                if (*slot.source < bridge::METER_PAIRS) {
                    const auto [left, right] = live.meter_pairs[*slot.source];
                    peaks = {left, right};
                }
            }
            // update reports whether the levels changed; only then are they published and the
            // version raised.
            if (slot.state.update(channels, peaks, now, live.meter_style)) {
                slot.published = slot.state.levels();
                ++slot.version;
            }
        }
    }
    // Everything above that changed the state becomes damage in the same tick.
    update(state);
}

std::vector<core::DeviceRect> EditorView::render(EditorState& state, const text::Pixmap& target) {
    // Brings the view up to date first, when anything could have changed since the last update.
    if (ui_differs(state)) update(state);
    compositor_.prepare_damage();
    for (const core::ControlSpec& c : layout_.controls) {
        if (!compositor_.is_control_damaged(c.id)) continue;
        // Only damaged controls get a fresh visual; the others keep their earlier entry in
        // control_states_.
        const ControlVisual v = state.binding(c.id).visual(state.model());
        core::ControlState& s = control_states_.at(c.id);
        s.value = v.value;
        s.origin = v.origin;
        s.steps = v.steps;
        s.hover = hover_seen_ == c.id;
        s.pressed = pressed_seen_ == c.id;
        s.focused = focused_seen_ == c.id;
        s.selected = is_shown_tab(state, c);
    }
    // Paints the damaged areas into the target and returns them in device pixels.
    return core::render_frame(theme_of(palette_), compositor_, target, *faceplate_,
                              control_states_);
}

// A scale change drops the tooltip; the next update makes it again at the new scale.
void EditorView::set_scale(float device_scale) {
    compositor_.set_scale(device_scale);
    drop_tooltip();
}

// The badge text goes to the compositor.
void EditorView::set_badge(std::optional<std::string> text) {
    compositor_.set_badge(std::move(text));
}

}  // namespace tessiline
