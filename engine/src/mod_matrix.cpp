/*
 * Sums the enabled modulation slots into per-destination totals and smooths those totals from one
 * control tick to the next. global_sums takes slots whose destination, source and scaler are all
 * engine-wide; voice_sums takes every other enabled slot. voice_source_mask reports which sources
 * voice_sums may read. DestSmoother runs the three pitch destinations through two one-pole stages
 * with coefficient a_, runs the remaining destinations through one stage with b_, and passes Amp
 * straight through.
 */
#include "engine/src/mod_matrix.hpp"

#include "dsp/src/fx/fx_math.hpp"

namespace engine {

namespace {

// Pitch destinations get a two-stage smoother.
constexpr std::array<uint32_t, 3> TWO_STAGE_DESTS = {DEST_PITCH, DEST_VCO2_PITCH, DEST_VCO1_PITCH};

}  // namespace

namespace {

// A slot with no scaler counts as globally scaled, so only its source and destination decide.
bool scale_is_global(const ModSlot& slot) {
    return slot.scale_by == SCALE_BY_NONE || curves::is_global_source(slot.scale_by);
}

}  // namespace

DestSums ModMatrix::global_sums(const ModSources& x) const {
    DestSums sums{};
    for (const ModSlot& slot : slots_) {
        // A global-destination slot with a per-voice source or scaler fails this test, and
        // voice_sums skips it as well, so it reaches neither sum.
        if (slot.on != 0 && curves::is_global_dest(slot.dest) &&
            curves::is_global_source(slot.source) && scale_is_global(slot)) {
            sums[slot.dest] += slot.value(x);
        }
    }
    return sums;
}

DestSums ModMatrix::voice_sums(const ModSources& x, bool active) const {
    DestSums sums{};
    bool amp_routed = false;
    for (const ModSlot& slot : slots_) {
        if (slot.on == 0 || curves::is_global_dest(slot.dest)) continue;
        const bool amp = slot.dest == DEST_AMP;
        // Here active is the caller's test that the voice is gated, still has envelope level, or
        // is being stolen.
        if (amp && !active) {
            // A voice that has stopped sounding keeps only its envelope and gate for the Amp
            // routes, so a constant or a held controller cannot keep it alive.
            ModSources quiet{};
            quiet[SRC_ENV] = x[SRC_ENV];
            quiet[SRC_GATE] = x[SRC_GATE];
            sums[DEST_AMP] += slot.value(quiet);
        } else {
            sums[slot.dest] += slot.value(x);
        }
        // Only an Amp slot with nonzero depth counts as routed. Without one, the line below
        // overwrites whatever zero-depth Amp slots added.
        amp_routed = amp_routed || (amp && slot.depth != 0.0);
    }
    // The envelope drives the VCA by default.
    if (!amp_routed) sums[DEST_AMP] = x[SRC_ENV];
    return sums;
}

bool ModMatrix::modulates_envelope() const {
    for (const ModSlot& slot : slots_) {
        if (slot.on != 0 && slot.depth != 0.0 &&
            (slot.dest == DEST_ATTACK || slot.dest == DEST_DECAY || slot.dest == DEST_ENV_LENGTH)) {
            return true;
        }
    }
    return false;
}

uint32_t ModMatrix::voice_source_mask() const {
    // SRC_ENV is always set because the default Amp route and the quiet-voice path read it even
    // when no slot does.
    uint32_t mask = 1u << SRC_ENV;
    for (const ModSlot& slot : slots_) {
        if (slot.on == 0 || curves::is_global_dest(slot.dest)) continue;
        mask |= 1u << slot.source;
        if (slot.scale_by != SCALE_BY_NONE) mask |= 1u << slot.scale_by;
    }
    return mask;
}

void DestSmoother::start(const DestSums& t) {
    out_ = t;
    // first_[i] is the first stage of TWO_STAGE_DESTS[i], in the same order that update passes to
    // two_stage.
    for (uint32_t i = 0; i < TWO_STAGE_DESTS.size(); ++i) {
        first_[i] = t[TWO_STAGE_DESTS[i]];
    }
}

const DestSums& DestSmoother::update(const DestSums& t) {
    // The loops below rely on this layout: pitch destinations at 0, 1 and 14 of 17, with the
    // one-stage loops covering the indices from DEST_BALANCE up to 14 and the two after it.
    static_assert(TWO_STAGE_DESTS[0] == 0 && TWO_STAGE_DESTS[1] == 1 && TWO_STAGE_DESTS[2] == 14 &&
                  DEST_COUNT == 17);
    const auto two_stage = [&](uint32_t stage, uint32_t d) {
        // Each stage moves a_ of the way towards its input per tick. With first_ = out_ = 0, t = 1
        // and a_ = 0.5, one tick gives first_ = 0.5 and out_ = 0.25. With the default a_ = 1, both
        // stages land on t at once.
        first_[stage] = dsp::fx::flush_quiet(first_[stage] + (t[d] - first_[stage]) * a_);
        out_[d] = dsp::fx::flush_quiet(out_[d] + (first_[stage] - out_[d]) * a_);
    };
    two_stage(0, DEST_PITCH);
    two_stage(1, DEST_VCO2_PITCH);
    for (uint32_t d = DEST_BALANCE; d < DEST_VCO1_PITCH; ++d) {
        out_[d] = dsp::fx::flush_quiet(out_[d] + (t[d] - out_[d]) * b_);
    }
    two_stage(2, DEST_VCO1_PITCH);
    for (uint32_t d = DEST_VCO1_PITCH + 1; d < DEST_COUNT; ++d) {
        out_[d] = dsp::fx::flush_quiet(out_[d] + (t[d] - out_[d]) * b_);
    }
    // Amp is not smoothed.
    out_[DEST_AMP] = t[DEST_AMP];
    return out_;
}

}  // namespace engine
