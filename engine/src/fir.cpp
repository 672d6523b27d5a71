/*
 * Builds FIR_TAP_LANES once, at static initialisation, by splatting each scalar tap into every
 * lane.
 */
#include "engine/src/fir.hpp"

namespace engine {

namespace {
std::array<Lanes, FIR_TAP_COUNT> splat_taps() {
    std::array<Lanes, FIR_TAP_COUNT> taps;
    for (std::size_t k = 0; k < FIR_TAP_COUNT; ++k) taps[k] = Lanes::splat(FIR_TAPS[k]);
    return taps;
}
}  // namespace

const std::array<Lanes, FIR_TAP_COUNT> FIR_TAP_LANES = splat_taps();

}  // namespace engine
