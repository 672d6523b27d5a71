#pragma once
// The audio part of an active instance: the engine, the host link and the per-block process.
#include <cstdint>
#include <memory>
#include <optional>

#include "clap-abi/src/clap_abi.hpp"
#include "engine/src/poly_engine.hpp"
#include "tessiline-clap/src/host_report.hpp"
#include "tessiline-clap/src/link.hpp"
#include "tessiline-clap/src/params.hpp"

namespace tessiline::clap {

struct PluginShared;

// Any thread. A CLAP core note event as an engine event; nothing for anything else.
std::optional<engine::EngineEvent> decode_note_event(const clap_event_header* event);
// Any thread. A MIDI 1.0 message as an engine event; nothing for a data byte as status.
std::optional<engine::EngineEvent> decode_midi1(uint8_t status, uint8_t data1, uint8_t data2);

class AudioProcessor {
public:
    // Main thread. Gives the engine every current value, resets it, then brings in every page it
    // renders with, so the first blocks take no page fault.
    AudioProcessor(std::shared_ptr<const PluginShared> shared, HostLink link,
                   std::unique_ptr<engine::PolyEngine> engine);

    // Audio thread.
    clap_process_status process(const clap_process& process, const HostReporter& reporter);
    // Audio thread: the params flush while active.
    void params_flush(const clap_input_events* in, const clap_output_events* out);
    // Audio thread.
    void reset() { engine_->reset(); }

    // Main thread, at deactivate.
    HostLink take_link() { return std::move(link_); }
    engine::PolyEngine& engine() { return *engine_; }
    HostLink& link() { return link_; }

private:
    // Hands bridge values to the engine.
    struct EngineTarget final : ParamTarget {
        engine::PolyEngine* engine = nullptr;
        void set_param(uint32_t index, float value) override { engine->set_param(index, value); }
    };

    void handle_event(const clap_event_header* event);

    std::shared_ptr<const PluginShared> shared_;
    std::unique_ptr<engine::PolyEngine> engine_;
    HostLink link_;
    EngineTarget target_;
};

}  // namespace tessiline::clap
