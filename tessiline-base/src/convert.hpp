#pragma once
// Float-to-integer conversions that are defined for every input: NaN becomes 0 and values beyond
// the integer's range saturate, so no conversion anywhere is undefined behaviour. Any thread;
// the audio thread too (no allocation, no libm call on the 32-bit rounding path).
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace tessiline::base {

namespace detail {

// The lowest value of T as a double, and the power of two above its highest: the largest value
// as a double may round up past it (2^63 - 1 becomes 2^63), so it is compared with the power.
template <std::integral T>
inline constexpr double LOWEST = static_cast<double>(std::numeric_limits<T>::min());
template <std::integral T>
inline constexpr double ABOVE = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;

}  // namespace detail

// x truncated toward zero and held inside T's range; NaN gives 0.
template <std::integral T>
constexpr T saturate(double x) {
    if (!(x == x)) return 0;
    if (x <= detail::LOWEST<T>) return std::numeric_limits<T>::min();
    if (x >= detail::ABOVE<T>) return std::numeric_limits<T>::max();
    return static_cast<T>(x);
}

// x rounded half away from zero and held inside T's range; NaN gives 0.
template <std::integral T>
constexpr T saturating_round(double x) {
    if constexpr (sizeof(T) <= 4) {
        if (!(x == x)) return 0;
        if (x <= detail::LOWEST<T>) return std::numeric_limits<T>::min();
        if (x >= detail::ABOVE<T>) return std::numeric_limits<T>::max();
        // In range for 64 bits: truncate, then round the fraction (exact), no libm call.
        int64_t t = static_cast<int64_t>(x);
        const double fraction = x - static_cast<double>(t);
        if (fraction >= 0.5) ++t;
        if (fraction <= -0.5) --t;
        if (t > static_cast<int64_t>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        if (t < static_cast<int64_t>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        return static_cast<T>(t);
    } else {
        return saturate<T>(std::round(x));
    }
}

inline int32_t round_i32(double v) { return saturating_round<int32_t>(v); }
inline uint32_t round_u32(double v) { return saturating_round<uint32_t>(v); }
inline int32_t floor_i32(double v) { return saturate<int32_t>(std::floor(v)); }
inline int32_t ceil_i32(double v) { return saturate<int32_t>(std::ceil(v)); }

}  // namespace tessiline::base
