#pragma once
// Float-to-integer conversions that are defined for every input: NaN becomes 0 and values
// beyond the range saturate. Rounding is to nearest with halves away from zero.
#include <cmath>
#include <cstdint>
#include <limits>

namespace tessiline::text {

template <typename Int>
constexpr Int saturate(double v) {
    if (!(v == v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (v >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

inline int32_t round_i32(double v) { return saturate<int32_t>(std::round(v)); }
inline uint32_t round_u32(double v) { return saturate<uint32_t>(std::round(v)); }
inline int32_t floor_i32(double v) { return saturate<int32_t>(std::floor(v)); }
inline int32_t ceil_i32(double v) { return saturate<int32_t>(std::ceil(v)); }

}  // namespace tessiline::text
