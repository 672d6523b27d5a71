#include "engine/src/mod_matrix.hpp"

namespace engine {

namespace {

// Pitch destinations get a two-stage smoother.
constexpr std::array<uint32_t, 3> TWO_STAGE_DESTS = {DEST_PITCH, DEST_VCO2_PITCH, DEST_VCO1_PITCH};

}  // namespace

DestSums ModMatrix::global_sums(const ModSources&) const {
    return DestSums{};
}

DestSums ModMatrix::voice_sums(const ModSources& sources, bool) const {
    DestSums sums{};
    // The envelope drives the VCA by default.
    sums[DEST_AMP] = sources[SRC_ENV];
    return sums;
}

bool ModMatrix::modulates_envelope() const {
    return false;
}

uint32_t ModMatrix::voice_source_mask() const {
    return 1u << SRC_ENV;
}

void DestSmoother::start(const DestSums& t) {
    out_ = t;
    for (uint32_t i = 0; i < TWO_STAGE_DESTS.size(); ++i) {
        first_[i] = t[TWO_STAGE_DESTS[i]];
    }
}

const DestSums& DestSmoother::update(const DestSums& t) {
    static_assert(TWO_STAGE_DESTS[0] == 0 && TWO_STAGE_DESTS[1] == 1 && TWO_STAGE_DESTS[2] == 14 && DEST_COUNT == 17);
    const auto two_stage = [&](uint32_t stage, uint32_t d) {
        first_[stage] += (t[d] - first_[stage]) * a_;
        out_[d] += (first_[stage] - out_[d]) * a_;
    };
    two_stage(0, DEST_PITCH);
    two_stage(1, DEST_VCO2_PITCH);
    for (uint32_t d = DEST_BALANCE; d < DEST_VCO1_PITCH; ++d) {
        out_[d] += (t[d] - out_[d]) * b_;
    }
    two_stage(2, DEST_VCO1_PITCH);
    for (uint32_t d = DEST_VCO1_PITCH + 1; d < DEST_COUNT; ++d) {
        out_[d] += (t[d] - out_[d]) * b_;
    }
    // Amp is not smoothed.
    out_[DEST_AMP] = t[DEST_AMP];
    return out_;
}

}  // namespace engine
