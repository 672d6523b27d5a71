#pragma once

#include "engine/src/poly_engine.hpp"

namespace engine {

// The sample rate most engine tests run at, and its control rate.
inline constexpr double RATE = 48000.0;
inline constexpr double CR = RATE / CONTROL_PERIOD;

}  // namespace engine
