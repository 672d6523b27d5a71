#pragma once
// The editor's copy of meter and scope data, filled from the telemetry by each tick, and the
// interface of control visuals that follow editor state (preset bar, meters, scope). Main thread.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tessiline-bridge/src/telemetry.hpp"
#include "tessiline-core/src/layout.hpp"
#include "tessiline-core/src/telemetry.hpp"
#include "tessiline-text/src/pixmap.hpp"

typedef struct _cairo cairo_t;

namespace tessiline {

namespace core {
struct ControlState;
}

class EditorState;

struct MeterSlot {
    std::optional<uint32_t> source;  // a telemetry meter pair; none: the output channel peaks
    core::MeterState state;
    core::MeterLevels published;  // what the meter widget copies
    uint64_t version = 0;         // incremented whenever `published` changes
    core::ControlId control = 0;
};

inline constexpr size_t SCOPE_WINDOW = 1024;

struct LiveState {
    // One meter slot per control of kind meter, in layout order; 4096 zero scope samples.
    explicit LiveState(const core::Layout& layout);

    bool scope_taken = false;           // a snapshot was ever taken
    double scope_time = 0.0;            // ms, of the last snapshot
    std::vector<float> scope_snapshot;  // SCOPE_WINDOW samples once taken
    uint64_t scope_generation = 0;
    std::vector<float> scope_buffer;  // the rotated telemetry ring, oldest first
    std::vector<MeterSlot> meters;
    bridge::ChannelPeaks channel_peaks{0, {0.0f, 0.0f}};                     // taken this tick
    std::array<std::pair<float, float>, bridge::METER_PAIRS> meter_pairs{};  // taken this tick
    std::array<uint32_t, bridge::BLOCK_WORDS> block{};
    uint64_t block_generation = 0;
    std::vector<uint32_t> frame;
    uint64_t frame_generation = 0;
    core::ScopeStyle scope_style;
    core::MeterStyle meter_style;

    MeterSlot* meter_for(core::ControlId control);
    const MeterSlot* meter_for(core::ControlId control) const;
};

// A control visual that follows editor state: sync copies what it shows, draw paints it.
class LiveWidget {
public:
    virtual ~LiveWidget() = default;
    // Whether anything it shows changed.
    virtual bool sync(const EditorState& state) = 0;
    // Drawing reads only: the cell that holds the widget is borrowed for reading.
    virtual void draw(cairo_t* canvas, const core::Rect& rect, const text::Transform& transform,
                      const core::ControlState& state) const = 0;
};

}  // namespace tessiline
