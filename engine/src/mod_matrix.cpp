#include "engine/src/mod_matrix.hpp"

#include <algorithm>

#include "engine/src/control_curves.hpp"

namespace engine {

namespace {

// Pitch destinations get a two-stage smoother.
constexpr std::array<uint32_t, 3> TWO_STAGE_DESTS = {DEST_PITCH, DEST_VCO2_PITCH, DEST_VCO1_PITCH};

// Curve numbers 0..11 are polarity x 3 + shape; anything else is plain Lin.
void set_curve(uint8_t& shape, uint8_t& polarity, uint32_t r) {
    shape = r < 12 ? static_cast<uint8_t>(r % 3) : 0;
    polarity = r < 12 ? static_cast<uint8_t>(r / 3) : 0;
}

}  // namespace

void ModSlot::set_field(uint32_t field, float value) {
    const uint32_t r = step_index(value);
    switch (field) {
        case 0:
            on = toggle_on(value) ? 1 : 0;
            break;
        case 1:
            source = static_cast<uint8_t>(std::min<uint32_t>(r, SOURCE_COUNT - 1));
            break;
        case 2:
            dest = static_cast<uint8_t>(std::min<uint32_t>(r, DEST_COUNT - 1));
            break;
        case 3:
            set_curve(curve_shape, curve_polarity, r);
            break;
        case 4:
            scale_by = r == 0 ? SCALE_BY_NONE : static_cast<uint8_t>(std::min<uint32_t>(r - 1, SOURCE_COUNT - 1));
            break;
        case 5:
            set_curve(scale_shape, scale_polarity, r);
            break;
        case 6:
            depth = value;
            break;
        default:
            break;
    }
}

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

void DestSmoother::start(const DestSums& t) {
    out_ = t;
    for (uint32_t i = 0; i < TWO_STAGE_DESTS.size(); ++i) {
        first_[i] = t[TWO_STAGE_DESTS[i]];
    }
}

const DestSums& DestSmoother::update(const DestSums& t) {
    uint32_t stage = 0;
    for (uint32_t d = 0; d < DEST_COUNT; ++d) {
        if (stage < TWO_STAGE_DESTS.size() && d == TWO_STAGE_DESTS[stage]) {
            first_[stage] += (t[d] - first_[stage]) * a_;
            out_[d] += (first_[stage] - out_[d]) * a_;
            ++stage;
        } else {
            out_[d] += (t[d] - out_[d]) * b_;
        }
    }
    out_[DEST_AMP] = t[DEST_AMP];
    return out_;
}

}  // namespace engine
