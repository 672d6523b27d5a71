#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"
#include "tessiline-bridge/src/native.hpp"
#include "tessiline-model/src/param.hpp"

namespace tessiline::clap {

// Where the host link hands parameter values: the engine, adapted by the processor.
class ParamTarget {
public:
    virtual void set_param(uint32_t index, float value) = 0;

protected:
    ~ParamTarget() = default;
};

// The page the editor shows in one page group.
struct PageSlot {
    uint16_t set;
    uint16_t page;
};
inline constexpr uint32_t PAGE_SLOTS = 8;

// The audio end of the parameter bridge: takes the editor's edits, applies
// them to the engine and turns them into host events. It lives with the
// instance while inactive and with the processor while active; only one of
// them uses it at a time.
class HostLink {
public:
    explicit HostLink(bridge::BridgeAudioEnd end);

    // Audio thread, at the start of each block and in the active flush. `out`
    // may be null: then nothing goes to the host.
    void pull(std::span<const model::ParamSpec> table, const clap_output_events* out,
              ParamTarget& engine);
    // Main thread, in the flush while inactive: the same without an engine.
    void flush_idle(std::span<const model::ParamSpec> table, const clap_output_events* out);

    // Audio thread, or the main thread while inactive.
    void set_from_host(uint32_t index, float value) { end_.bridge().set_from_host(index, value); }
    // Any thread: the value the engine should start from.
    float value(uint32_t index) const { return end_.bridge().value(index); }
    bridge::ParamBridge& bridge() const { return end_.bridge(); }

    // Audio thread: published at the end of every block.
    bridge::TelemetryWriter& telemetry() { return end_.telemetry(); }

    // Consumer thread.
    std::span<const PageSlot, PAGE_SLOTS> page_slots() const { return pages_; }
    bool in_gesture(uint32_t index) const {
        return index < in_gesture_.size() && in_gesture_[index] != 0;
    }

private:
    void take(std::span<const model::ParamSpec> table, const clap_output_events* out,
              ParamTarget* engine);
    void forward(const bridge::BridgeEvent& event, std::span<const model::ParamSpec> table,
                 const clap_output_events* out, ParamTarget* engine);
    void send_value(uint32_t index, float value, std::span<const model::ParamSpec> table,
                    const clap_output_events* out, ParamTarget* engine);

    bridge::BridgeAudioEnd end_;
    std::array<PageSlot, PAGE_SLOTS> pages_{};
    std::vector<uint8_t> in_gesture_;
};

}  // namespace tessiline::clap
