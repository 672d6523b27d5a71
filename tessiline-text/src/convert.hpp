#pragma once
// The float-to-integer conversions the text and raster code use: NaN becomes 0 and values beyond
// the range saturate. Rounding is to nearest with halves away from zero.
#include "tessiline-base/src/convert.hpp"

namespace tessiline::text {

using base::ceil_i32;
using base::floor_i32;
using base::round_i32;
using base::round_u32;
using base::saturate;

}  // namespace tessiline::text
