/*
 * Converts faceplate rectangles to device pixels, answers layout queries (visibility under the
 * shown pages, hit tests, tab lists, lookup by id), and runs the InputTracker, a state machine
 * over Idle, PressedElsewhere, Pressed and Dragging. handle_event sends each input to press,
 * release or move, or handles it inline, and these share pressed_control_, press_pos_, hover_,
 * focus_ and last_click_. Hits use the tracker's copy of the shown pages, so sync_pages must
 * follow each page change for hits to track it. Hover hold comes only from tick, which the caller
 * has to call repeatedly. The fader helpers map between a value and a thumb position, each the
 * inverse of the other.
 */
#include "tessiline-core/src/layout.hpp"

#include <algorithm>
#include <cmath>

#include "tessiline-text/src/convert.hpp"

namespace tessiline::core {

using text::ceil_i32;
using text::floor_i32;

// Near edges round down and far edges round up, so the device rect covers every partly touched
// pixel: x 0.3, w 1 at scale 2 gives floor(0.6)=0 and ceil(2.6)=3, a width of 3.
DeviceRect to_device_rect(const Rect& r, float scale) {
    const int32_t x0 = floor_i32(std::floor(r.x * scale));
    const int32_t y0 = floor_i32(std::floor(r.y * scale));
    const int32_t x1 = ceil_i32(std::ceil((r.x + r.w) * scale));
    const int32_t y1 = ceil_i32(std::ceil((r.y + r.h) * scale));
    // The difference is taken in 64 bits so that b - a cannot overflow, and it is clamped to zero
    // when the far edge ends up before the near one.
    const auto span = [](int32_t a, int32_t b) {
        const int64_t d = int64_t{b} - a;
        return static_cast<int32_t>(std::clamp<int64_t>(d, 0, INT32_MAX));
    };
    return {x0, y0, span(x0, x1), span(y0, y1)};
}

std::string_view control_kind_name(ControlKind kind) {
    // Indexed by the enum's numeric value, so the order must match ControlKind 0..12; any other
    // value cast to the enum yields "unknown".
    static constexpr std::string_view NAMES[] = {
        "knob",   "fader", "selector", "toggle", "button", "dropdown", "preset",
        "action", "scope", "meter",    "canvas", "radio",  "tab"};
    const auto i = static_cast<size_t>(kind);
    return i < std::size(NAMES) ? NAMES[i] : std::string_view("unknown");
}

bool is_visible(const ControlSpec& control, ShownPages shown) {
    // A control with no page condition is on every page.
    if (!control.page) return true;
    const PageCondition c = *control.page;
    // Example: with shown = {2}, a control on {group 0, page 2} is visible, one on {group 1, page
    // 0} is visible, and one on {group 1, page 1} is hidden.
    if (c.group < shown.size()) return shown[c.group] == c.page;
    return c.page == 0;
}

std::optional<uint16_t> Layout::find_page_group(std::string_view name) const {
    // Returns the first group with the name; the bound keeps the index within uint16_t, so groups
    // past 65535 are never found.
    for (size_t i = 0; i < page_groups.size() && i < 65536; ++i)
        if (page_groups[i].name == name) return static_cast<uint16_t>(i);
    return std::nullopt;
}

std::optional<ControlId> Layout::hit_test(Point p, ShownPages shown) const {
    // Walks from the end because later controls are drawn on top, so the first hit is the topmost
    // one.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        const ControlSpec& c = *it;
        // Scopes and meters never take the pointer, so a press over them falls to the control
        // beneath.
        if (c.kind == ControlKind::Scope || c.kind == ControlKind::Meter) continue;
        if (!is_visible(c, shown)) continue;
        const Rect& r = c.rect;
        // Half-open bounds: a shared edge belongs only to the control to its right or below it. A
        // zero, negative or NaN size never hits.
        if (r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h) return c.id;
    }
    return std::nullopt;
}

std::vector<const ControlSpec*> Layout::page_group_controls(size_t group) const {
    std::vector<const ControlSpec*> tabs;
    // Tabs are matched by the group's name, not its index; an out-of-range group gives an empty
    // list.
    if (group >= page_groups.size()) return tabs;
    for (const ControlSpec& c : controls)
        if (c.kind == ControlKind::Tab && c.group_name == page_groups[group].name)
            tabs.push_back(&c);
    std::stable_sort(tabs.begin(), tabs.end(), [](const ControlSpec* a, const ControlSpec* b) {
        return a->group_index < b->group_index;
    });
    return tabs;
}

const ControlSpec* Layout::find_control(ControlId id) const {
    // Fast path for when ids equal positions; otherwise a linear scan that returns the first
    // control with that id.
    if (id < controls.size() && controls[id].id == id) return &controls[id];
    for (const ControlSpec& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

InputTracker::InputTracker(double double_click_ms, double hover_delay_ms, float drag_threshold)
    : double_click_ms_(double_click_ms),
      hover_delay_ms_(hover_delay_ms),
      drag_threshold_(drag_threshold) {}

std::optional<ControlId> InputTracker::hit(const Layout& layout, Point p) const {
    return layout.hit_test(p, shown_pages_);
}

void InputTracker::handle_event(const Layout& layout, const InputEvent& event, WidgetEvents& out) {
    const double time = event.time;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, InputEvent::Press>) {
                press(layout, time, e, out);
            } else if constexpr (std::is_same_v<E, InputEvent::Release>) {
                release(layout, time, e, out);
            } else if constexpr (std::is_same_v<E, InputEvent::Move>) {
                move(layout, time, e, out);
            } else if constexpr (std::is_same_v<E, InputEvent::Leave>) {
                // Leaving the window during a press or drag keeps the hover, so the release can
                // settle it.
                if (state_ == State::Idle && hover_) {
                    out.push_back({*hover_, WidgetEvent::HoverLeave{}});
                    hover_.reset();
                    hover_armed_ = false;
                }
            } else if constexpr (std::is_same_v<E, InputEvent::Wheel>) {
                // Wheel and drops go to the control under the pointer, whatever the focus or press
                // state.
                if (auto id = hit(layout, e.pos))
                    out.push_back({*id, WidgetEvent::Wheel{e.mods, e.delta}});
            } else if constexpr (std::is_same_v<E, InputEvent::KeyInput>) {
                if (focus_) out.push_back({*focus_, e});
            } else if constexpr (std::is_same_v<E, InputEvent::Cancel>) {
                focus_.reset();
                cancel_drag(out);
            } else if constexpr (std::is_same_v<E, InputEvent::DropFiles>) {
                if (auto id = hit(layout, e.pos))
                    out.push_back({*id, WidgetEvent::FilesDropped{e.paths}});
            } else if constexpr (std::is_same_v<E, InputEvent::DropData>) {
                if (auto id = hit(layout, e.pos))
                    out.push_back({*id, WidgetEvent::DataDropped{e.items}});
            }
        },
        event.data);
}

void InputTracker::press(const Layout& layout, double time, const InputEvent::Press& e,
                         WidgetEvents& out) {
    // A second button pressed while another is held is ignored entirely.
    if (state_ != State::Idle) return;
    hover_armed_ = false;
    const std::optional<ControlId> id = hit(layout, e.pos);
    pressed_button_ = e.button;
    pressed_control_ = id;
    // A press on empty space drops focus and still waits for its release, so that release reaches
    // no control.
    if (!id) {
        focus_.reset();
        state_ = State::PressedElsewhere;
        return;
    }
    focus_ = id;
    out.push_back({*id, e});
    if (e.button.kind == PointerButton::Left) {
        state_ = State::Pressed;
        press_pos_ = e.pos;
        press_time_ = time;
    } else {
        state_ = State::PressedElsewhere;
    }
}

void InputTracker::release(const Layout& layout, double time, const InputEvent::Release& e,
                           WidgetEvents& out) {
    switch (state_) {
        case State::Idle:
            return;
        case State::PressedElsewhere:
            // Other buttons must match by number too: the whole button compares.
            if (!(e.button == pressed_button_)) return;
            if (pressed_control_) out.push_back({*pressed_control_, e});
            break;
        case State::Pressed: {
            // While a left press is held, releases of other buttons are ignored and the left press
            // stays.
            if (e.button.kind != PointerButton::Left) return;
            const ControlId id = *pressed_control_;
            out.push_back({id, e});
            uint8_t count = 1;
            // Compares this press's time with the previous click's release time: released at 1000
            // and pressed again at 1300 with 400 ms gives count 2. The count stops at 255.
            if (last_click_.valid && last_click_.control == id &&
                press_time_ - last_click_.time <= double_click_ms_)
                count =
                    last_click_.count == 255 ? 255 : static_cast<uint8_t>(last_click_.count + 1);
            last_click_ = {true, time, id, count};
            out.push_back({id, WidgetEvent::Click{e.mods, count}});
            break;
        }
        case State::Dragging: {
            if (e.button.kind != PointerButton::Left) return;
            const ControlId id = *pressed_control_;
            out.push_back({id, e});
            // The drop target is the control under the release point; it may be the dragged
            // control itself, or none.
            out.push_back({id, WidgetEvent::DragEnd{hit(layout, e.pos), e.mods}});
            // A drag breaks the click chain, so the next click counts from 1.
            last_click_.valid = false;
            break;
        }
    }
    state_ = State::Idle;
    pressed_control_.reset();
    // Hover was frozen during the press, so it is recomputed at the release point.
    set_hover(hit(layout, e.pos), time, out);
}

void InputTracker::move(const Layout& layout, double time, const InputEvent::Move& e,
                        WidgetEvents& out) {
    switch (state_) {
        case State::Idle:
            set_hover(hit(layout, e.pos), time, out);
            if (hover_) {
                out.push_back({*hover_, WidgetEvent::HoverMove{e.pos}});
                // Each idle move restarts the hold timer, so a hold fires only after the pointer
                // rests for hover_delay_ms_.
                hover_armed_ = true;
                hover_start_ = time;
            }
            return;
        case State::Pressed: {
            const float dx = e.pos.x - press_pos_.x, dy = e.pos.y - press_pos_.y;
            // Strictly beyond the threshold, and NaN never starts a drag. With threshold 3, a move
            // of (2,2) (2.83) stays a press and (3,1) (3.16) starts a drag.
            if (!(std::sqrt(dx * dx + dy * dy) > drag_threshold_)) return;
            const ControlId id = *pressed_control_;
            out.push_back({id, WidgetEvent::DragStart{e.mods, press_pos_}});
            // The first DragMove carries the whole offset from the press point.
            out.push_back({id, WidgetEvent::DragMove{e.mods, {dx, dy}, e.pos}});
            state_ = State::Dragging;
            // From here press_pos_ holds the last drag position, so each delta is measured from
            // the previous move.
            press_pos_ = e.pos;
            return;
        }
        case State::Dragging: {
            const Point delta{e.pos.x - press_pos_.x, e.pos.y - press_pos_.y};
            out.push_back({*pressed_control_, WidgetEvent::DragMove{e.mods, delta, e.pos}});
            press_pos_ = e.pos;
            return;
        }
        case State::PressedElsewhere:
            return;
    }
}

void InputTracker::set_hover(std::optional<ControlId> id, double now, WidgetEvents& out) {
    // Moving within the same control sends no new enter or leave.
    if (hover_ == id) return;
    if (hover_) out.push_back({*hover_, WidgetEvent::HoverLeave{}});
    hover_ = id;
    if (!id) {
        hover_armed_ = false;
        return;
    }
    out.push_back({*id, WidgetEvent::HoverEnter{}});
    hover_armed_ = true;
    hover_start_ = now;
}

void InputTracker::tick(double now, WidgetEvents& out) {
    if (hover_armed_ && hover_ && state_ == State::Idle && now - hover_start_ >= hover_delay_ms_) {
        // Disarmed so that one rest gives a single hold until a move or a new hover re-arms it.
        hover_armed_ = false;
        out.push_back({*hover_, WidgetEvent::HoverHold{}});
    }
}

void InputTracker::cancel_drag(WidgetEvents& out) {
    // Only a drag gets a DragEnd; a plain press is forgotten silently and last_click_ is kept.
    if (state_ == State::Dragging && pressed_control_)
        out.push_back({*pressed_control_, WidgetEvent::DragEnd{std::nullopt, Modifiers{}}});
    state_ = State::Idle;
    pressed_control_.reset();
}

void InputTracker::sync_pages(const Layout& layout, ShownPages shown) {
    // Copied because hit tests later read the pages after the caller's span may have gone.
    shown_pages_.assign(shown.begin(), shown.end());
    const auto gone = [&](std::optional<ControlId> id) {
        if (!id) return false;
        const ControlSpec* c = layout.find_control(*id);
        return c == nullptr || !is_visible(*c, shown_pages_);
    };
    // Cleared without a HoverLeave, since the control is no longer shown.
    if (gone(hover_)) {
        hover_.reset();
        hover_armed_ = false;
    }
    if (gone(focus_)) focus_.reset();
}

namespace {

// NaN would pass through std::clamp's comparisons unchanged, so it is mapped to 0 first.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

Rect fader_thumb_rect(const Rect& r, float thumb, float value) {
    // The thumb top runs from r.y at value 1 to r.y + (h - thumb) at value 0. With y 0, h 100,
    // thumb 20 and value 0.25, it sits at 0.75 × 80 = 60. The travel is at least 1.
    return {r.x, r.y + (1.0f - clamp01(value)) * std::max(r.h - thumb, 1.0f), r.w, thumb};
}

float fader_value_at(const Rect& r, float thumb, float py) {
    // The inverse of the thumb rect, measured at the thumb's centre: py 70 gives 1 - (70 - 10) /
    // 80 = 0.25.
    return clamp01(1.0f - (py - (r.y + thumb / 2)) / std::max(r.h - thumb, 1.0f));
}

// With w 20 and h 100 this is min(12, 25) = 12.
float fader_thumb_height(const Rect& r) { return std::min(0.6f * r.w, 0.25f * r.h); }

}  // namespace tessiline::core
