/*
 * Binds skin controls to entries of a parameter table and turns pointer events into parameter
 * edits or queued actions. Each controller's bind checks a ControlSpec against the param table and
 * returns an error message, or nullopt after storing what it later needs, such as a step count, a
 * rect or a control id. on_event reads the WidgetEvent variant and either edits through the
 * model's Editor handle, with each change framed as a gesture, or appends an action to
 * model.actions(). visual reports the normalized value, the centre to draw from and the step count
 * for rendering. Shared pieces tie the controllers together: VerticalDrag frames relative drags,
 * SliderInput adds press-to-jump for faders and selectors, and wheel_value holds the common wheel
 * rule. Most controllers ignore events until a successful bind has stored their rect or id.
 */
#include "tessiline/src/binding.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numeric>
#include <variant>

#include "tessiline-base/src/number_text.hpp"
#include "tessiline-core/src/raster.hpp"
#include "tessiline-core/src/widget.hpp"

namespace tessiline {

using core::ControlKind;
using core::WidgetEvent;
using model::EditSource;
using model::ParamKind;
using model::ParamModel;
using model::ParamSpec;

namespace {

// Pointer input from outside may carry coordinates that are not numbers: they count as no
// movement (huge and infinite ones just run into the clamp).
float number_or_zero(float v) { return std::isnan(v) ? 0.0f : v; }

// Normalized values live in 0..1, so every drag position and wheel target is clamped here.
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The wheel's vertical notches; 0 when there are none or they are not a number.
float wheel_notches(const WidgetEvent::Wheel& w) { return number_or_zero(w.delta.y); }

// Zero counts as negative. Every caller returns on zero notches first, so only nonzero values
// arrive here.
float sign_of(float v) { return v > 0.0f ? 1.0f : -1.0f; }

// A stepped param's step count is its label count, e.g. 3 for three labels. The cap at 65535 keeps
// it within uint16_t. Any other kind gives 0, which callers read as continuous.
uint16_t step_count(const ParamSpec& spec) {
    if (spec.kind != ParamKind::Stepped) return 0;
    return static_cast<uint16_t>(std::min<uint32_t>(spec.label_count(), 65535));
}

// A double click, or any click with the command modifier, means reset to default.
bool resets(const WidgetEvent::Click& click) { return click.count >= 2 || click.mods.command; }

// The wheel rule shared by knobs and faders: continuous moves by the wheel step, stepped by one
// whole step whatever the notches.
void wheel_value(ParamModel& model, uint32_t param, uint16_t steps, const WidgetEvent::Wheel& w,
                 float wheel_step, float fine) {
    // A zero notch count, including a NaN one turned into zero, makes no edit and opens no
    // gesture.
    const float notches = wheel_notches(w);
    if (notches == 0.0f) return;
    // The steps < 2 branch covers continuous params (0 steps) and stepped params with a single
    // label. Both move by a normalized amount.
    if (steps < 2) {
        // Shift scales the step by fine. For example, 2 notches with shift move 2 * wheel_step *
        // fine in normalized units.
        const float step = wheel_step * (w.mods.shift ? fine : 1.0f);
        gesture_normalized(model, param, model.normalized(param) + notches * step);
    } else {
        // Stepped params move one plain value per event in the notches' direction. For example, 3
        // notches up from value 2 give 3, not 5.
        gesture_plain(model, param, model.value(param) + sign_of(notches));
    }
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "x" + std::string.
std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    // The reserve counts the two quote characters added around s.
    out.append(1, '"').append(s).append(1, '"');
    return out;
}

std::string discrete_message(const std::string& binding, const ParamSpec& spec) {
    return "uses " + binding + " on param " + quoted(spec.name) +
           ", which is discrete (a toggle). " + binding +
           " needs a continuous param; use a selector, toggle or radio control for discrete ones";
}

// The checks of a knob or a fader: its param exists, its control is of the kind, and the param
// is not a toggle. Sets the step count when they pass.
std::optional<std::string> bind_continuous(const char* binding, ControlKind kind,
                                           const core::ControlSpec& control,
                                           std::span<const ParamSpec> table, uint32_t param,
                                           uint16_t& steps) {
    // The index check comes first, so table[param] below is in range.
    if (auto m = check_param_index(table, param)) return m;
    if (auto m = check_control_kind(binding, control, kind)) return m;
    const ParamSpec& spec = table[param];
    // Toggles are rejected here. Stepped params pass, and the knob then draws their steps.
    if (spec.kind == ParamKind::Toggle) return discrete_message(binding, spec);
    // steps is written only when every check passes, so a failed bind leaves it as it was.
    steps = step_count(spec);
    return std::nullopt;
}

// The name and image count of a control's skin art, when it has art.
std::optional<std::pair<std::string_view, size_t>> art_frames(const core::ControlSpec& control) {
    // With no art there is no frame count to check, and callers skip their frame rules.
    if (!control.art) return std::nullopt;
    return std::pair<std::string_view, size_t>(control.art->name, control.art->images.size());
}

}  // namespace

// ---- VerticalDrag ----

void VerticalDrag::start(ParamModel& model, uint32_t param) {
    // The gesture opens before any set. value_ starts from the current value, so the drag moves
    // the value relative to where it was.
    model.handle(EditSource::Editor).begin_gesture(param);
    value_ = model.normalized(param);
    active_ = true;
}

void VerticalDrag::move(ParamModel& model, uint32_t param, float dy, float span) {
    // Moves and ends without a start are ignored, so a stray DragMove never edits outside a
    // gesture and end_gesture runs only once per start.
    if (!active_) return;
    // span is the distance for the full 0..1 range, and moving down (positive dy) lowers the
    // value. For example, with span 200 and dy -50, 0.5 becomes 0.75.
    value_ = clamp01(value_ - number_or_zero(dy) / span);
    model.handle(EditSource::Editor).set_normalized(param, value_);
}

void VerticalDrag::end(ParamModel& model, uint32_t param) {
    if (!active_) return;
    active_ = false;
    model.handle(EditSource::Editor).end_gesture(param);
}

// ---- ParamKnob ----

ParamKnob::ParamKnob(uint32_t param) : param_(param) {}

std::optional<std::string> ParamKnob::bind(const core::ControlSpec& control,
                                           std::span<const ParamSpec> table, const core::Layout&) {
    return bind_continuous("ParamKnob", ControlKind::Knob, control, table, param_, steps_);
}

void ParamKnob::on_event(const WidgetEvent& event, ParamModel& model) {
    auto editor = model.handle(EditSource::Editor);
    if (auto* click = std::get_if<WidgetEvent::Click>(&event.data)) {
        // A plain single click does nothing on a knob. Only the reset rule acts on clicks.
        if (resets(*click)) editor.reset_to_default(param_);
    } else if (std::get_if<WidgetEvent::DragStart>(&event.data)) {
        drag_.start(model, param_);
    } else if (auto* move = std::get_if<WidgetEvent::DragMove>(&event.data)) {
        // With shift, the span becomes DRAG_SPAN / FINE, so the same pointer travel moves the
        // value by FINE times as much.
        drag_.move(model, param_, move->delta.y, DRAG_SPAN / (move->mods.shift ? FINE : 1.0f));
    } else if (std::get_if<WidgetEvent::DragEnd>(&event.data)) {
        drag_.end(model, param_);
    } else if (auto* wheel = std::get_if<WidgetEvent::Wheel>(&event.data)) {
        wheel_value(model, param_, steps_, *wheel, WHEEL_STEP, FINE);
    }
}

ControlVisual ParamKnob::visual(const ParamModel& model) const {
    const ParamSpec& spec = model.table()[param_];
    // The 0.5 centre applies only to continuous params (steps_ == 0) on a bipolar scale. Every
    // other param draws from 0.
    const bool bipolar = steps_ == 0 && spec.scale == model::ParamScale::Bipolar;
    return {model.normalized(param_), bipolar ? 0.5f : 0.0f, steps_};
}

// ---- SliderInput ----

void SliderInput::bind(const core::ControlSpec& control) {
    // rect_ is what on_event tests as "bound". thumb_ is derived once from the rect here.
    rect_ = control.rect;
    thumb_ = core::fader_thumb_height(control.rect);
}

void SliderInput::on_event(const WidgetEvent& event, ParamModel& model, uint32_t param,
                           const Rules& rules) {
    // Before bind there is no rect to map presses onto, so every event is ignored.
    if (!rect_) return;
    if (auto* press = std::get_if<WidgetEvent::Press>(&event.data)) {
        if (press->button.kind != core::PointerButton::Left) return;
        // Each left press drops any jump left over from an earlier press.
        jump_.reset();
        // A non-finite y cannot be mapped to a value, so no jump is recorded.
        if (!std::isfinite(press->pos.y)) return;
        // When presses on the thumb must not jump, a press on the thumb leaves no jump and the
        // following drag moves relatively. A press with a non-finite x also leaves no jump,
        // because it cannot be placed against the thumb.
        if (!rules.press_on_thumb_jumps &&
            (!std::isfinite(press->pos.x) ||
             on_slider_thumb(*rect_, thumb_, model.normalized(param), press->pos)))
            return;
        // The jump is only remembered here. The Click applies it, and a DragStart in between
        // discards it, so grabbing the track and dragging does not jump first.
        jump_ = core::fader_value_at(*rect_, thumb_, press->pos.y);
    } else if (auto* click = std::get_if<WidgetEvent::Click>(&event.data)) {
        // With double_click_resets set, a double click or command-click resets. Otherwise only
        // command-click does, and a double click falls through to applying the jump.
        if (rules.double_click_resets ? resets(*click) : click->mods.command) {
            jump_.reset();
            model.handle(EditSource::Editor).reset_to_default(param);
        } else if (jump_) {
            // The jump is applied as one gesture and then cleared, so a second Click without a new
            // Press does nothing.
            gesture_normalized(model, param, *jump_);
            jump_.reset();
        }
    } else if (std::get_if<WidgetEvent::DragStart>(&event.data)) {
        jump_.reset();
        drag_.start(model, param);
    } else if (auto* move = std::get_if<WidgetEvent::DragMove>(&event.data)) {
        // Travel is the track length left for the thumb, floored at 1 to avoid dividing by zero.
        // For example, h 120 and thumb 20 give 100 units for the full range.
        const float travel = std::max(rect_->h - thumb_, 1.0f);
        drag_.move(model, param, move->delta.y, travel / (move->mods.shift ? rules.fine : 1.0f));
    } else if (std::get_if<WidgetEvent::DragEnd>(&event.data)) {
        drag_.end(model, param);
    }
}

// ---- ParamFader ----

std::optional<std::string> ParamFader::bind(const core::ControlSpec& control,
                                            std::span<const ParamSpec> table, const core::Layout&) {
    auto message =
        bind_continuous("ParamFader", ControlKind::Fader, control, table, param_, steps_);
    // The input is bound only after the checks pass, so a fader that failed to bind ignores all
    // events.
    if (!message) input_.bind(control);
    return message;
}

void ParamFader::on_event(const WidgetEvent& event, ParamModel& model) {
    // The bound test also covers the wheel, which does not go through SliderInput.
    if (!input_.bound()) return;
    if (auto* wheel = std::get_if<WidgetEvent::Wheel>(&event.data)) {
        wheel_value(model, param_, steps_, *wheel, WHEEL_STEP, FINE);
        return;
    }
    // A press on the thumb is the start of a drag, not a jump.
    input_.on_event(event, model, param_,
                    {.press_on_thumb_jumps = false, .double_click_resets = true, .fine = FINE});
}

ControlVisual ParamFader::visual(const ParamModel& model) const {
    return {model.normalized(param_), 0.0f, 0};
}

// ---- ParamSelector ----

std::optional<std::string> ParamSelector::bind(const core::ControlSpec& control,
                                               std::span<const ParamSpec> table,
                                               const core::Layout&) {
    if (auto m = check_param_index(table, param_)) return m;
    // A selector binds to a Selector control or to a Toggle control used as a multi-way switch.
    const bool on_toggle = control.kind == ControlKind::Toggle;
    if (!on_toggle)
        if (auto m = check_control_kind("ParamSelector", control, ControlKind::Selector)) return m;
    const ParamSpec& spec = table[param_];
    // Only stepped params can be selected. A toggle param is rejected here too.
    if (spec.kind != ParamKind::Stepped)
        return "uses ParamSelector on param " + quoted(spec.name) +
               ", which is not stepped. Make it ParamSpec::stepped(..), or use a fader for a "
               "continuous param";
    if (on_toggle) {
        // A toggle skin must have one frame per position. For example, a 3-label param needs
        // exactly 3 frames, while a toggle with no art is accepted.
        if (auto art = art_frames(control); art && art->second != spec.label_count())
            return "is a toggle with skin " + quoted(art->first) + " of " +
                   std::to_string(art->second) + " frames, but param " + quoted(spec.name) +
                   " has " + std::to_string(spec.label_count()) +
                   " positions. Give the skin one frame per position, foot first (down, middle, "
                   "up)";
    }
    steps_ = step_count(spec);
    input_.bind(control);
    return std::nullopt;
}

void ParamSelector::on_event(const WidgetEvent& event, ParamModel& model) {
    if (!input_.bound()) return;
    if (auto* wheel = std::get_if<WidgetEvent::Wheel>(&event.data)) {
        const float notches = wheel_notches(*wheel);
        // With fewer than two steps there is nothing to step between.
        if (notches == 0.0f || steps_ < 2) return;
        // One step is 1/(steps-1) in normalized units. For example, with 5 steps each wheel event
        // moves 0.25, whatever the notch count.
        gesture_normalized(model, param_,
                           model.normalized(param_) + sign_of(notches) / float(steps_ - 1));
        return;
    }
    // A double click does not reset a selector: it would undo the position just clicked. No fine
    // mode: a selector lands on whole steps anyway.
    input_.on_event(event, model, param_,
                    {.press_on_thumb_jumps = true, .double_click_resets = false, .fine = 1.0f});
}

ControlVisual ParamSelector::visual(const ParamModel& model) const {
    return {model.normalized(param_), 0.0f, steps_};
}

// ---- ParamToggle ----

ParamToggle::ParamToggle(uint32_t param) : param_(param) {}

std::optional<std::string> ParamToggle::bind(const core::ControlSpec& control,
                                             std::span<const ParamSpec> table,
                                             const core::Layout&) {
    // The checks run in order: the index, then a Toggle or Button control, then a two-frame skin,
    // then a toggle param. The first failure's message is returned.
    if (auto m = check_param_index(table, param_)) return m;
    if (control.kind != ControlKind::Toggle && control.kind != ControlKind::Button) {
        const std::string kind(core::control_kind_name(control.kind));
        return "is a " + kind +
               " but is bound with ParamToggle, which drives toggles and buttons. Use the " + kind +
               "'s own binding";
    }
    // A skin with any frame count other than 2 is refused. Having no art is accepted.
    if (auto art = art_frames(control); art && art->second != 2) {
        const std::string n = std::to_string(art->second);
        return "has skin " + quoted(art->first) + " of " + n + " frames, a " + n +
               "-way switch, but is bound with ParamToggle, which flips between two. Bind it "
               "with ParamSelector to a stepped param";
    }
    const ParamSpec& spec = table[param_];
    if (spec.kind != ParamKind::Toggle)
        return "uses ParamToggle on param " + quoted(spec.name) +
               ", which is not a toggle. Make it ParamSpec::toggle(..)";
    return std::nullopt;
}

void ParamToggle::on_event(const WidgetEvent& event, ParamModel& model) {
    if (!std::get_if<WidgetEvent::Click>(&event.data)) return;
    // Rounding the current value to 0 or 1 and subtracting from 1 flips it. For example, 0.3
    // becomes 1 and 0.7 becomes 0.
    gesture_normalized(model, param_, 1.0f - std::round(model.normalized(param_)));
}

ControlVisual ParamToggle::visual(const ParamModel& model) const {
    // The toggle draws as two steps.
    return {model.normalized(param_), 0.0f, 2};
}

// ---- TabButton ----

TabButton::TabButton(std::optional<uint32_t> lamp) : lamp_(lamp) {}

std::span<const uint32_t> TabButton::params() const {
    if (!lamp_) return {};
    // The span points into the optional lamp_ member, so it stays valid only while this button
    // lives.
    return {&*lamp_, 1};
}

std::optional<std::string> TabButton::bind(const core::ControlSpec& control,
                                           std::span<const ParamSpec>, const core::Layout&) {
    if (control.kind != ControlKind::Tab) {
        const std::string kind(core::control_kind_name(control.kind));
        return "is a " + kind + " but is bound with TabButton, which drives tabs. Use the " + kind +
               "'s own binding";
    }
    id_ = control.id;
    return std::nullopt;
}

void TabButton::on_event(const WidgetEvent& event, ParamModel& model) {
    // A tab answers the primary button alone.
    const auto* press = std::get_if<WidgetEvent::Press>(&event.data);
    // The action is pushed on the left Press itself, not on Click. An unbound tab (no id_) pushes
    // nothing.
    if (id_ && press && press->button.kind == core::PointerButton::Left)
        model.actions().push_back(make_action(ActionKind::TabClick, *id_));
}

ControlVisual TabButton::visual(const ParamModel& model) const {
    // The lamp lights when its param's plain value is at least 0.5. Without a lamp it stays off.
    return {lamp_ && model.value(*lamp_) >= 0.5f ? 1.0f : 0.0f, 0.0f, 0};
}

// ---- PanelButton ----

PanelButton::PanelButton(std::vector<uint32_t> params, Lamp lamp)
    : params_(std::move(params)), lamp_(std::move(lamp)) {}

std::optional<std::string> PanelButton::bind(const core::ControlSpec& control,
                                             std::span<const ParamSpec>, const core::Layout&) {
    // Both Button and Action kinds are accepted, so the same binding opens a panel from either.
    if (control.kind != ControlKind::Button && control.kind != ControlKind::Action)
        return "is a " + std::string(core::control_kind_name(control.kind)) +
               " but is bound with PanelButton, which opens a panel from a button or action. "
               "Make it button.<name> or action.<name>";
    id_ = control.id;
    return std::nullopt;
}

void PanelButton::on_event(const WidgetEvent& event, ParamModel& model) {
    // Each click pushes one Panel action. Before bind, id_ is empty and clicks are ignored.
    if (id_ && std::get_if<WidgetEvent::Click>(&event.data))
        model.actions().push_back(make_action(ActionKind::Panel, *id_));
}

ControlVisual PanelButton::visual(const ParamModel& model) const {
    // An empty lamp callable reads as off, so lamp_ is never called empty.
    return {lamp_ && lamp_(model) ? 1.0f : 0.0f, 0.0f, 0};
}

// ---- SyncedKnob ----

SyncedKnob::SyncedKnob(uint32_t free, uint32_t division, uint32_t sync, std::vector<float> lengths)
    : inner_(free), params_{free, division, sync} {
    // order_ lists the division indices by ascending length. stable_sort keeps equal lengths in
    // their given order, and strong_order gives a total order even for NaN. For example, lengths
    // {0.5, 0.25, 1} give order {1, 0, 2}.
    order_.resize(lengths.size());
    std::iota(order_.begin(), order_.end(), 0u);
    std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
        return std::strong_order(lengths[a], lengths[b]) < 0;
    });
}

std::optional<std::string> SyncedKnob::bind(const core::ControlSpec& control,
                                            std::span<const ParamSpec> table,
                                            const core::Layout& layout) {
    // params_ holds {free, division, sync}, and index 1 is the division param.
    const uint32_t division = params_[1];
    if (auto m = check_param_index(table, division)) return m;
    const ParamSpec& spec = table[division];
    // An empty length list or a continuous division param cannot be stepped through, so both are
    // rejected.
    if (order_.empty() || spec.kind == ParamKind::Continuous)
        return "is bound with SyncedKnob over " + std::string(spec.name) +
               ", which must be a stepped param with at least one division, given one length "
               "each";
    // The division's label count must equal the number of lengths, because order_ indexes
    // divisions by position.
    if (spec.label_count() != order_.size())
        return "is bound with SyncedKnob over " + std::string(spec.name) + ", which has " +
               std::to_string(spec.label_count()) + " positions but " +
               std::to_string(order_.size()) + " lengths were given. Give one length per division";
    // The inner knob binds to the free param and carries the knob checks.
    return inner_.bind(control, table, layout);
}

// Sync is on when the sync param's plain value is at least 0.5.
bool SyncedKnob::synced(const ParamModel& model) const { return model.value(params_[2]) >= 0.5f; }

// Returns the current division's rank in length order, scaled to 0..1. The division comes from the
// rounded plain value clamped to 0..n-1. For example, with order {1, 0, 2} and value 0, the rank
// is 1, giving 0.5. With one division, the divisor floors at 1 and the result is 0.
float SyncedKnob::position_of_current(const ParamModel& model) const {
    const size_t n = order_.size();
    if (n == 0) return 0.0f;
    const float v = std::round(model.value(params_[1]));
    const uint32_t current =
        v > 0.0f ? std::min<uint32_t>(static_cast<uint32_t>(v), static_cast<uint32_t>(n - 1)) : 0;
    const auto it = std::find(order_.begin(), order_.end(), current);
    // order_ is a permutation of 0..n-1 and current is clamped into that range, so the find
    // succeeds whenever n > 0.
    if (it == order_.end()) return 0.0f;
    return static_cast<float>(it - order_.begin()) / std::max<float>(float(n - 1), 1.0f);
}

// This is the inverse of position_of_current: rank = round((n-1) * position), then the division at
// that rank. For example, with n 3 and position 0.6, round(1.2) = 1 selects order_[1]. Callers
// check that order_ is not empty first.
uint32_t SyncedKnob::division_at(float position) const {
    const size_t n = order_.size();
    const float at = std::round(float(n - 1) * clamp01(position));
    return order_[std::min<size_t>(static_cast<size_t>(at), n - 1)];
}

void SyncedKnob::on_event(const WidgetEvent& event, ParamModel& model) {
    // The free knob gets the event while it is mid-drag, when there are no divisions, or when sync
    // is off and no synced drag is running. A synced drag that has started therefore finishes in
    // synced mode even if sync turns off meanwhile.
    if (inner_.dragging() || order_.empty() || !(synced(model) || synced_dragging_)) {
        inner_.on_event(event, model);
        return;
    }
    const uint32_t division = params_[1];
    auto editor = model.handle(EditSource::Editor);
    // span is the number of rank gaps, at least 1. One wheel event moves one rank, 1/span.
    const float span = std::max<float>(float(order_.size() - 1), 1.0f);
    if (auto* click = std::get_if<WidgetEvent::Click>(&event.data)) {
        if (resets(*click)) editor.reset_to_default(division);
    } else if (std::get_if<WidgetEvent::DragStart>(&event.data)) {
        editor.begin_gesture(division);
        // The drag starts from the current division's rank, so it moves relatively in length
        // order.
        position_ = position_of_current(model);
        synced_dragging_ = true;
    } else if (auto* move = std::get_if<WidgetEvent::DragMove>(&event.data)) {
        if (!synced_dragging_) return;
        // Synced drags use the knob's DRAG_SPAN and FINE, so they move at the same rate as free
        // ones.
        const float travel = number_or_zero(move->delta.y) / ParamKnob::DRAG_SPAN;
        position_ = clamp01(position_ - travel * (move->mods.shift ? ParamKnob::FINE : 1.0f));
        const uint32_t chosen = division_at(position_);
        // The division is written only when the chosen one differs, so small moves within a rank
        // make no edits.
        if (static_cast<float>(chosen) != model.value(division))
            editor.set(division, static_cast<float>(chosen));
    } else if (std::get_if<WidgetEvent::DragEnd>(&event.data)) {
        if (!synced_dragging_) return;
        synced_dragging_ = false;
        editor.end_gesture(division);
    } else if (auto* wheel = std::get_if<WidgetEvent::Wheel>(&event.data)) {
        const float notches = wheel_notches(*wheel);
        if (notches == 0.0f) return;
        // Clamped at both ends, so a notch past the last division stays on it.
        const float target = clamp01(position_of_current(model) + sign_of(notches) / span);
        // A wheel event moves one rank along length order, not one index along the param's labels.
        gesture_plain(model, division, static_cast<float>(division_at(target)));
    }
}

ControlVisual SyncedKnob::visual(const ParamModel& model) const {
    // When synced, the dial shows the rank position, not the free param's value.
    if (order_.empty() || !synced(model)) return inner_.visual(model);
    return {position_of_current(model), 0.0f, 0};
}

std::optional<std::string> SyncedKnob::tooltip(const ParamModel& model) const {
    if (!synced(model)) return std::nullopt;
    const ParamSpec& spec = model.table()[params_[1]];
    // The tooltip shows the division's name, then its value formatted by the param spec.
    return std::string(spec.name) + "  " + spec.format(model.value(params_[1]));
}

// ---- Unbound ----

std::optional<std::string> Unbound::bind(const core::ControlSpec& control,
                                         std::span<const ParamSpec>, const core::Layout&) {
    // Display controls (scope, meter, canvas) bind with no checks. Any other kind gets a message
    // naming its own binding.
    if (control.kind == ControlKind::Scope || control.kind == ControlKind::Meter ||
        control.kind == ControlKind::Canvas)
        return std::nullopt;
    const std::string kind(core::control_kind_name(control.kind));
    return "is a " + kind +
           " but is bound with Unbound, which binds only display controls (scope, meter, "
           "canvas). Use the " +
           kind + "'s own binding";
}

// ---- PresetButton ----

float PresetButton::arrow_zone(float width) { return std::min(0.25f * width, 16.0f); }

std::optional<std::string> PresetButton::bind(const core::ControlSpec& control,
                                              std::span<const ParamSpec>, const core::Layout&) {
    if (auto m = check_control_kind("PresetButton", control, ControlKind::Preset)) return m;
    id_ = control.id;
    rect_ = control.rect;
    return std::nullopt;
}

void PresetButton::on_event(const WidgetEvent& event, ParamModel& model) {
    if (!id_) return;
    if (auto* press = std::get_if<WidgetEvent::Press>(&event.data)) {
        // The edge zones are min(width / 4, 16) wide. For example, a width of 100 gives 16, so
        // presses in the left 16 pick previous (-1), in the right 16 pick next (1), and in the
        // middle pick browse (0).
        const float e = arrow_zone(rect_.w);
        const float x = press->pos.x;
        // The zone is remembered at Press and used by the following Click. A non-finite x fails
        // both tests and lands in the middle zone.
        zone_ = x < rect_.x + e ? -1 : x >= rect_.x + rect_.w - e ? 1 : 0;
    } else if (std::get_if<WidgetEvent::Click>(&event.data)) {
        // The middle opens the browser. The edges step presets, with argument 1 for next and 0 for
        // previous.
        if (zone_ == 0)
            model.actions().push_back(make_action(ActionKind::Browser, *id_));
        else
            model.actions().push_back(make_action(ActionKind::StepPreset, *id_, zone_ > 0 ? 1 : 0));
    }
}

// ---- PresetCommand ----

PresetCommand::PresetCommand(Command command) : command_(command) {}

std::optional<std::string> PresetCommand::bind(const core::ControlSpec& control,
                                               std::span<const ParamSpec>, const core::Layout&) {
    if (auto m = check_control_kind("PresetCommand", control, ControlKind::Action)) return m;
    id_ = control.id;
    return std::nullopt;
}

void PresetCommand::on_event(const WidgetEvent& event, ParamModel& model) {
    if (!id_ || !std::get_if<WidgetEvent::Click>(&event.data)) return;
    auto& actions = model.actions();
    // Each command pushes exactly one action. Previous and Next reuse StepPreset with 0 and 1,
    // matching PresetButton's arrows.
    switch (command_) {
        case Save:
            actions.push_back(make_action(ActionKind::SavePreset, *id_));
            break;
        case SaveAs:
            actions.push_back(make_action(ActionKind::SavePresetAs, *id_));
            break;
        case Init:
            actions.push_back(make_action(ActionKind::Init, *id_));
            break;
        case Random:
            actions.push_back(make_action(ActionKind::RandomPreset, *id_));
            break;
        case Previous:
            actions.push_back(make_action(ActionKind::StepPreset, *id_, 0));
            break;
        case Next:
            actions.push_back(make_action(ActionKind::StepPreset, *id_, 1));
            break;
        case Browse:
            actions.push_back(make_action(ActionKind::Browser, *id_));
            break;
    }
}

std::optional<std::string> PresetCommand::tooltip(const ParamModel&) const {
    switch (command_) {
        case Save:
            return "Save preset";
        case SaveAs:
            return "Save preset as\u2026";
        case Init:
            return "Init: every control to its default";
        case Random:
            return "Random: a new sound from scratch";
        case Previous:
            return "Previous preset";
        case Next:
            return "Next preset";
        case Browse:
            return "Browse presets";
    }
    // This return is reached only for a command value outside the listed cases.
    return std::nullopt;
}

// ---- LevelCommand ----

LevelCommand::LevelCommand(uint64_t meter_pair, uint32_t param, float target_db)
    : meter_pair_(meter_pair), param_(param), target_db_(target_db) {}

std::optional<std::string> LevelCommand::bind(const core::ControlSpec& control,
                                              std::span<const ParamSpec> table,
                                              const core::Layout&) {
    if (auto m = check_control_kind("LevelCommand", control, ControlKind::Action)) return m;
    // The index is checked here with this binding's own message, not the shared check_param_index.
    if (param_ >= table.size())
        return "sets param " + std::to_string(param_) +
               ", which isn't in the table. Give LevelCommand a param of this plugin's";
    const ParamSpec& spec = table[param_];
    // Only continuous params with a minimum of at least 0 pass.
    if (spec.kind != ParamKind::Continuous || spec.min < 0.0f)
        return "sets " + std::string(spec.name) +
               ", which isn't a linear gain (continuous, from 0 up). Give LevelCommand a gain "
               "param";
    // The name is kept for the tooltip. Before a successful bind, the tooltip says "Level".
    param_name_ = std::string(spec.name);
    id_ = control.id;
    return std::nullopt;
}

void LevelCommand::on_event(const WidgetEvent& event, ParamModel& model) {
    if (!id_ || !std::get_if<WidgetEvent::Click>(&event.data)) return;
    // The action carries the param as int32, the target level in dB and the meter pair. The third
    // argument is 0.
    model.actions().push_back(make_action(ActionKind::LevelMatch, *id_, 0,
                                          static_cast<int32_t>(param_), target_db_, meter_pair_));
}

std::optional<std::string> LevelCommand::tooltip(const ParamModel&) const {
    return param_name_.value_or("Level") + " so the loudest of the last few seconds peaks at " +
           signed_level_text(target_db_) + " dB";
}

bool on_slider_thumb(const core::Rect& rect, float thumb, float value, core::Point p) {
    const core::Rect t = core::fader_thumb_rect(rect, thumb, value);
    // The thumb rect is half-open, so a point on its right or bottom edge is outside.
    return t.x <= p.x && p.x < t.x + t.w && t.y <= p.y && p.y < t.y + t.h;
}

std::string signed_level_text(float db) {
    // Negatives use the Unicode minus sign, then the magnitude's shortest text. For example, -6
    // gives "−" followed by shortest_text(6).
    if (db < 0.0f) return std::string("\u2212").append(base::shortest_text(-db));
    if (db > 0.0f) return std::string("+").append(base::shortest_text(db));
    // Both +0 and -0 compare equal to zero here, so both print "0".
    if (db == 0.0f) return "0";
    // Only NaN reaches this line, and it is printed by shortest_text as is.
    return base::shortest_text(db);
}

// ---- WithTooltip ----

WithTooltip::WithTooltip(std::unique_ptr<Controller> inner, Text text)
    : inner_(std::move(inner)), text_(std::move(text)) {}

}  // namespace tessiline
