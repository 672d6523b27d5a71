#include "tessiline-clap/src/link.hpp"

#include <algorithm>

#include "clap-abi/src/param_events.hpp"

namespace tessiline::clap {
namespace {

using bridge::BridgeEvent;
using bridge::BridgeEventKind;

void push(const clap_output_events* out, const clap_event_header& event) {
    // A push the host refuses is not retried.
    if (out != nullptr && out->try_push != nullptr) out->try_push(out, &event);
}

void send_gesture(uint16_t type, clap_id id, const clap_output_events* out) {
    clap_event_param_gesture event{};
    event.header = {sizeof(event), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    event.param_id = id;
    push(out, event.header);
}

}  // namespace

HostLink::HostLink(bridge::BridgeAudioEnd end)
    : end_(std::move(end)), in_gesture_(end_.size(), 0) {}

void HostLink::pull(std::span<const model::ParamSpec> table, const clap_output_events* out,
                    ParamTarget& engine) {
    take(table, out, &engine);
}

void HostLink::flush_idle(std::span<const model::ParamSpec> table, const clap_output_events* out) {
    take(table, out, nullptr);
}

void HostLink::take(std::span<const model::ParamSpec> table, const clap_output_events* out,
                    ParamTarget* engine) {
    const bool replaced = end_.take_replaced();
    const bool resync = end_.take_resync();

    bool stopped = false;
    while (auto event = end_.pop()) {
        if (event->kind == BridgeEventKind::Stop) {
            stopped = true;
            break;
        }
        forward(*event, table, out, engine);
    }
    if (!replaced && !resync) return;

    // Events still queued behind a stop may be older than the values a
    // replacement or resync would apply; applied now, those would win later.
    if (stopped && !end_.ring_empty()) {
        if (replaced) end_.mark_replaced();
        if (resync) end_.mark_resync();
        return;
    }

    // After the ring, so that values the ring still held cannot override the
    // editor's latest ones.
    const uint32_t n = std::min<uint32_t>(end_.size(), static_cast<uint32_t>(table.size()));
    if (replaced) {
        for (uint32_t i = 0; i < n; ++i) {
            float v = end_.editor_value(i);
            end_.set_processor_value(i, v);
            if (engine != nullptr) engine->set_param(i, v);
        }
    }
    if (!resync) return;
    for (uint32_t i = 0; i < n; ++i) send_value(i, end_.editor_value(i), table, out, engine);
    // A dropped gesture end would leave the host's gesture open for good. A replacement alone
    // drops nothing: a gesture open across a state load ends when the editor ends it.
    for (uint32_t i = 0; i < n; ++i) {
        if (in_gesture_[i] == 0) continue;
        in_gesture_[i] = 0;
        send_gesture(CLAP_EVENT_PARAM_GESTURE_END, table[i].id, out);
    }
}

void HostLink::forward(const BridgeEvent& event, std::span<const model::ParamSpec> table,
                       const clap_output_events* out, ParamTarget* engine) {
    const uint32_t n = std::min<uint32_t>(end_.size(), static_cast<uint32_t>(table.size()));
    switch (event.kind) {
        case BridgeEventKind::Value:
            if (event.index < n) send_value(event.index, event.value, table, out, engine);
            break;
        case BridgeEventKind::GestureBegin:
            if (event.index < n && in_gesture_[event.index] == 0) {
                in_gesture_[event.index] = 1;
                send_gesture(CLAP_EVENT_PARAM_GESTURE_BEGIN, table[event.index].id, out);
            }
            break;
        case BridgeEventKind::GestureEnd:
            if (event.index < n && in_gesture_[event.index] != 0) {
                in_gesture_[event.index] = 0;
                send_gesture(CLAP_EVENT_PARAM_GESTURE_END, table[event.index].id, out);
            }
            break;
        case BridgeEventKind::PageSelect:
            if (event.group < PAGE_SLOTS) pages_[event.group] = {1, event.page()};
            break;
        case BridgeEventKind::PresetLoad:
        case BridgeEventKind::Stop:
            break;
    }
}

void HostLink::send_value(uint32_t index, float value, std::span<const model::ParamSpec> table,
                          const clap_output_events* out, ParamTarget* engine) {
    end_.set_processor_value(index, value);
    if (engine != nullptr) engine->set_param(index, value);
    const clap_event_param_value event = make_param_value_event(0, table[index].id, value);
    push(out, event.header);
}

}  // namespace tessiline::clap
