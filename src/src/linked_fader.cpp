/*
 * A vertical fader for either the high-pass or the low-pass cutoff that also moves the other one.
 * With FIX on, the partner keeps the distance measured when the gesture began. Otherwise, with
 * STOP on, the partner is pushed so the high-pass never sits above the low-pass. Every edit runs
 * begin, move_to, finish: presses, clicks and wheel steps do all three at once, while drags spread
 * them over DragStart, DragMove and DragEnd. The partner's gesture opens only if it actually
 * moves, and both gestures close in one undo group.
 */
#include "src/src/linked_fader.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "tessiline-core/src/widget.hpp"

namespace polymobbet {

using tessiline::core::WidgetEvent;
using tessiline::model::EditSource;
using tessiline::model::ParamModel;

namespace {

float number_or_zero(float v) { return std::isnan(v) ? 0.0f : v; }

}  // namespace

LinkedFader::LinkedFader(Side side)
    : inner_(side == HighPass ? HIGH_PASS : LOW_PASS),
      param_(side == HighPass ? HIGH_PASS : LOW_PASS),
      partner_(side == HighPass ? LOW_PASS : HIGH_PASS),
      side_(side) {}

std::optional<std::string> LinkedFader::bind(const tessiline::core::ControlSpec& control,
                                             std::span<const tessiline::model::ParamSpec> table,
                                             const tessiline::core::Layout& layout) {
    // The inner binding's message, if any, is returned first. After that, the partner, STOP and
    // FIX indices must each exist in the table.
    if (auto m = inner_.bind(control, table, layout)) return m;
    for (uint32_t i : {partner_, STOP, FIX})
        if (auto m = tessiline::check_param_index(table, i)) return m;
    rect_ = control.rect;
    thumb_ = tessiline::core::fader_thumb_height(control.rect);
    bound_ = true;
    return std::nullopt;
}

float LinkedFader::move_to(ParamModel& model, float x) {
    const auto& own = model.table()[param_];
    const auto& other = model.table()[partner_];
    const bool fix = model.value(FIX) >= 0.5f;
    // With FIX, the own range shrinks so that own + distance stays inside the partner's range:
    // both ranges 0..10 with distance 3 allow own values 0..7. An empty range pins the value where
    // it is.
    float lo = own.min, hi = own.max;
    if (fix) {
        lo = std::max(lo, other.min - distance_);
        hi = std::min(hi, other.max - distance_);
        if (lo > hi) lo = hi = model.value(param_);
    }
    auto editor = model.handle(EditSource::Editor);
    const float v = std::isnan(x) ? model.value(param_) : std::clamp(x, lo, hi);
    editor.set(param_, v);
    // Reads back what the model kept, which may differ from v, and derives the partner's value
    // from that.
    const float set = model.value(param_);

    std::optional<float> partner;
    // With FIX the partner keeps the captured gap. Without it, STOP makes the high-pass side raise
    // the low-pass to at least the new value, and the low-pass side lower the high-pass to at most
    // it.
    if (fix)
        partner = set + distance_;
    else if (model.value(STOP) >= 0.5f)
        partner = side_ == HighPass ? std::max(set, model.value(partner_))
                                    : std::min(set, model.value(partner_));
    if (partner && *partner != model.value(partner_)) {
        if (!partner_open_) {
            editor.begin_gesture(partner_);
            partner_open_ = true;
        }
        editor.set(partner_, *partner);
    }
    return set;
}

void LinkedFader::begin(ParamModel& model) {
    model.handle(EditSource::Editor).begin_gesture(param_);
    // The distance is captured once per gesture, so FIX holds the gap from when the gesture began.
    distance_ = model.value(partner_) - model.value(param_);
    partner_open_ = false;
}

// Both gestures end inside one undo group, so the linked move undoes as one step.
void LinkedFader::finish(ParamModel& model) {
    auto editor = model.handle(EditSource::Editor);
    model.history().begin_group();
    editor.end_gesture(param_);
    if (partner_open_) editor.end_gesture(partner_);
    partner_open_ = false;
    model.history().end_group();
}

void LinkedFader::step(ParamModel& model, float x) {
    begin(model);
    move_to(model, x);
    finish(model);
}

void LinkedFader::on_event(const WidgetEvent& event, ParamModel& model) {
    if (!bound_) return;
    const auto& spec = model.table()[param_];
    if (auto* press = std::get_if<WidgetEvent::Press>(&event.data)) {
        if (press->button.kind != tessiline::core::PointerButton::Left) return;
        // A press off the thumb only records a jump target, which the following click applies. A
        // press on the thumb leaves it cleared, so a drag from there moves relatively.
        jump_.reset();
        if (std::isnan(press->pos.x) || std::isnan(press->pos.y)) return;
        if (!tessiline::on_slider_thumb(rect_, thumb_, model.normalized(param_), press->pos))
            jump_ = tessiline::core::fader_value_at(rect_, thumb_, press->pos.y);
    } else if (auto* click = std::get_if<WidgetEvent::Click>(&event.data)) {
        // A double click or Command resets the value to the default.
        if (click->count >= 2 || click->mods.command) {
            jump_.reset();
            step(model, spec.default_value);
        } else if (jump_) {
            step(model, spec.from_normalized(*jump_));
            jump_.reset();
        }
    } else if (std::get_if<WidgetEvent::DragStart>(&event.data)) {
        jump_.reset();
        begin(model);
        drag_value_ = model.normalized(param_);
        dragging_ = true;
    } else if (auto* move = std::get_if<WidgetEvent::DragMove>(&event.data)) {
        if (!dragging_) return;
        // Track travel is the rect height less the thumb, at least 1, which turns the drag delta
        // into a normalized change. Moving upward (negative y) raises the value; Shift scales the
        // change by FINE.
        const float travel = number_or_zero(move->delta.y) / std::max(rect_.h - thumb_, 1.0f);
        drag_value_ = std::clamp(
            drag_value_ - travel * (move->mods.shift ? tessiline::ParamFader::FINE : 1.0f), 0.0f,
            1.0f);
        // Snapping drag_value_ to the value the model held means that reversing the drag responds
        // at once.
        const float set = spec.to_normalized(move_to(model, spec.from_normalized(drag_value_)));
        // A drag held at a limit does not run on past it.
        if (std::fabs(set - drag_value_) > 0.000001f) drag_value_ = set;
    } else if (std::get_if<WidgetEvent::DragEnd>(&event.data)) {
        if (!dragging_) return;
        dragging_ = false;
        finish(model);
    } else if (auto* wheel = std::get_if<WidgetEvent::Wheel>(&event.data)) {
        const float notches = number_or_zero(wheel->delta.y);
        if (notches == 0.0f) return;
        const float step_size = tessiline::ParamFader::WHEEL_STEP *
                                (wheel->mods.shift ? tessiline::ParamFader::FINE : 1.0f);
        step(model, spec.from_normalized(
                        std::clamp(model.normalized(param_) + notches * step_size, 0.0f, 1.0f)));
    }
}

}  // namespace polymobbet
