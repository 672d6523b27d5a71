/*
 * Test support for the editor: equality and printing for BridgeEvent so gtest can compare and show
 * events, a nine-row parameter table indexed by the Param enum, and RecordingLink, an EditorLink
 * that writes every call into a Shared block the test keeps. It also gives builders for control
 * specs, tabs, bridge events and binding lists, plus StateRig, which builds an EditorState over a
 * layout, a table and a RecordingLink sharing its block. A test reads what the editor sent through
 * StateRig::sent, and fills host_changes before the editor drains them.
 */
#pragma once
// A small parameter table, a recording editor link and a layout builder for the editor's tests.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessiline-bridge/src/native.hpp"
#include "tessiline-core/src/layout.hpp"
#include "tessiline-model/src/param.hpp"
#include "tessiline/src/controller.hpp"
#include "tessiline/src/editor_state.hpp"
#include "tessiline/src/presets.hpp"

namespace tessiline::bridge {

// Test-only comparison and printing, found by argument lookup.
inline bool operator==(const BridgeEvent& a, const BridgeEvent& b) {
    // Floats are compared exactly, so a value event matches only the same value to the last bit.
    return a.kind == b.kind && a.group == b.group && a.index == b.index && a.value == b.value;
}

inline std::ostream& operator<<(std::ostream& os, const BridgeEvent& e) {
    // NAMES is indexed by the kind's underlying value, so its order must follow the enumerators of
    // BridgeEventKind. The value is printed only for Value events and the group only for
    // PageSelect events.
    static const char* const NAMES[] = {"value", "begin", "end", "page", "preset", "stop"};
    os << "{" << NAMES[static_cast<int>(e.kind)] << " " << e.index;
    if (e.kind == BridgeEventKind::Value) os << " = " << e.value;
    if (e.kind == BridgeEventKind::PageSelect) os << " of group " << e.group;
    return os << "}";
}

}  // namespace tessiline::bridge

namespace tessiline::testing {

using core::ControlKind;
using core::ControlSpec;
using core::Rect;
using model::ParamKind;
using model::ParamScale;
using model::ParamSpec;

// Labels for the stepped Wave row, one for each step from 0 to 2.
inline constexpr std::string_view WAVES[] = {"Saw", "Square", "Tri"};
// Label order is not length order: lengths 1, 0.5, 2, 0.25.
inline constexpr std::string_view DIVISIONS[] = {"1/4", "1/8", "1/2", "1/16"};

// Fills a ParamSpec by position. Only kind, labels, scale, name, min, max, def and id come from
// the arguments; every other field is the same for all rows.
constexpr ParamSpec param_row(ParamKind kind, std::string_view name, float min, float max,
                              float def, uint32_t id, ParamScale scale = ParamScale::Linear,
                              std::span<const std::string_view> labels = {}) {
    return ParamSpec{kind,    labels, scale, 0.0f, name, "",   nullptr,
                     nullptr, min,    max,   def,  id,   true, 2};
}

// Row indices into TABLE, with PARAM_COUNT (9) as its size. Each row's id is its index plus one,
// so preset lines p1 to p9 name these rows in order.
enum Param : uint32_t { CUT, PAN, WAVE, ON, GAIN, TIME, DIVISION, SYNC, OFFSET, PARAM_COUNT };

// Defaults are Cut 0.5, Gain 1 in 0 to 2, and Time 0.25; all other rows default to 0. Pan and
// Offset share the range −1 to 1, but only Pan is Bipolar.
inline const ParamSpec TABLE[PARAM_COUNT] = {
    param_row(ParamKind::Continuous, "Cut", 0, 1, 0.5f, 1),
    param_row(ParamKind::Continuous, "Pan", -1, 1, 0, 2, ParamScale::Bipolar),
    param_row(ParamKind::Stepped, "Wave", 0, 2, 0, 3, ParamScale::Linear, WAVES),
    param_row(ParamKind::Toggle, "On", 0, 1, 0, 4),
    param_row(ParamKind::Continuous, "Gain", 0, 2, 1, 5),
    param_row(ParamKind::Continuous, "Time", 0, 1, 0.25f, 6),
    param_row(ParamKind::Stepped, "Division", 0, 3, 0, 7, ParamScale::Linear, DIVISIONS),
    param_row(ParamKind::Toggle, "Sync", 0, 1, 0, 8),
    param_row(ParamKind::Continuous, "Offset", -1, 1, 0, 9),
};

// An editor link that records what the editor sends and serves host changes from a list.
class RecordingLink final : public bridge::EditorLink {
public:
    // Held through a shared_ptr by both the link and the test, so the test can still read and fill
    // it after the state has taken ownership of the link.
    struct Shared {
        std::vector<bridge::BridgeEvent> events;
        std::vector<std::pair<uint32_t, float>> host_changes;  // drained lowest index first
        std::vector<std::vector<float>> replacements;
        std::optional<bridge::Telemetry> telemetry;
        // Counts drain_changes calls, including calls that find nothing to drain.
        size_t drains = 0;
    };

    explicit RecordingLink(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void push_event(const bridge::BridgeEvent& event) override { shared_->events.push_back(event); }
    // The list is moved out and cleared before any callback runs. A change added during a callback
    // therefore waits for the next drain. std::sort is not stable, so two changes to the same
    // index may arrive in either order.
    void drain_changes(bridge::ChangeSink callback) override {
        ++shared_->drains;
        auto changes = std::move(shared_->host_changes);
        shared_->host_changes.clear();
        std::sort(changes.begin(), changes.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [index, value] : changes) callback(index, value);
    }
    // Each call keeps a copy of the values it was given, in call order.
    void replace_values(std::span<const float> values) override {
        shared_->replacements.emplace_back(values.begin(), values.end());
    }
    // The pointer refers into the optional, so it stays valid only while the optional keeps its
    // value.
    bridge::Telemetry* telemetry() override {
        return shared_->telemetry ? &*shared_->telemetry : nullptr;
    }

private:
    std::shared_ptr<Shared> shared_;
};

// Sets only id, kind, name, rect and the optional page condition; every other field keeps
// ControlSpec's defaults.
inline ControlSpec control(core::ControlId id, ControlKind kind, std::string name, Rect rect,
                           std::optional<core::PageCondition> page = {}) {
    ControlSpec c;
    c.id = id;
    c.kind = kind;
    c.name = std::move(name);
    c.rect = rect;
    c.page = page;
    return c;
}

// A Tab control, which also records the group it switches and its index in that group.
inline ControlSpec tab(core::ControlId id, std::string name, Rect rect, std::string group,
                       uint16_t index) {
    ControlSpec c = control(id, ControlKind::Tab, std::move(name), rect);
    c.group_name = std::move(group);
    c.group_index = index;
    return c;
}

inline bridge::BridgeEvent value_event(uint32_t i, float v) {
    return bridge::BridgeEvent::make_value(i, v);
}
inline bridge::BridgeEvent begin_event(uint32_t i) {
    return bridge::BridgeEvent::make_gesture_begin(i);
}
inline bridge::BridgeEvent end_event(uint32_t i) {
    return bridge::BridgeEvent::make_gesture_end(i);
}

using Bindings = std::vector<std::unique_ptr<Controller>>;

// The fold pushes the arguments in order. Each std::unique_ptr<B> converts to a Controller
// pointer, so every B must derive from Controller.
template <typename... B>
Bindings bindings_of(std::unique_ptr<B>... b) {
    Bindings out;
    (out.push_back(std::move(b)), ...);
    return out;
}

// An editor state over a layout with a recording link.
struct StateRig {
    // Made before the constructor runs, so the same block is shared by this rig and by the link
    // the state owns.
    std::shared_ptr<RecordingLink::Shared> link = std::make_shared<RecordingLink::Shared>();
    std::unique_ptr<EditorState> state;

    // The state owns the RecordingLink. The table defaults to TABLE and must outlive the state.
    StateRig(const core::Layout& layout, Bindings bindings,
             std::span<const ParamSpec> table = TABLE) {
        state = std::make_unique<EditorState>(layout, table, std::move(bindings),
                                              std::make_unique<RecordingLink>(link));
    }
    // The events sent since the last call.
    std::vector<bridge::BridgeEvent> sent() { return std::exchange(link->events, {}); }
};

}  // namespace tessiline::testing
