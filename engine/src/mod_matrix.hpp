#pragma once

#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "curves/src/mod_routes.hpp"
#include "curves/src/param_index.hpp"
#include "engine/src/same_bits.hpp"

namespace engine {

using curves::DEST_COUNT;
using curves::ModSlot;
using curves::SCALE_BY_NONE;
using curves::SLOT_COUNT;
using curves::SLOT_FIELD_COUNT;
using curves::SOURCE_COUNT;
using enum curves::Source;
using enum curves::Dest;

using ModSources = std::array<double, SOURCE_COUNT>;
using DestSums = std::array<double, DEST_COUNT>;

class ModMatrix {
public:
    // Audio thread.
    void set_field(uint32_t slot, uint32_t field, float value) {
        slots_[slot].set_field(field, value);
    }
    const ModSlot& slot(uint32_t i) const { return slots_[i]; }

    // Sums for the engine-wide destinations. Audio thread.
    DestSums global_sums(const ModSources& sources) const;
    // Sums for one voice's destinations. Audio thread.
    DestSums voice_sums(const ModSources& sources, bool active) const;
    // Whether envelope settings need this tick's modulation before the envelope runs.
    bool modulates_envelope() const;
    // Bit per source number: the sources voice_sums may read with the current slots. The engine
    // leaves a settled voice alone while these stay the same, so voice_sums must read no other.
    uint32_t voice_source_mask() const;

private:
    std::array<ModSlot, SLOT_COUNT> slots_{};
};

// Per-voice (or engine-wide) smoothing of the destination sums.
class DestSmoother {
public:
    void set_coefficients(double a, double b) {
        a_ = a;
        b_ = b;
    }
    // Jumps to t. Audio thread.
    void start(const DestSums& t);
    // One control tick towards t; returns the smoothed sums. Audio thread.
    const DestSums& update(const DestSums& t);
    const DestSums& output() const { return out_; }

    auto bit_fields() const { return std::tie(a_, b_, first_, out_); }

private:
    double a_ = 1.0;
    double b_ = 1.0;
    std::array<double, 3> first_{};
    DestSums out_{};
};

static_assert(std::is_trivially_copyable_v<DestSmoother> && lists_every_member<DestSmoother>());

}  // namespace engine
