/*
 * Gives code templated on the lane type an eight-lane AVX2 form of the Lanes interface, so each
 * instruction steps two banks. Values move between the per-bank Lanes form and the wide form
 * through from_parts and part, with bank 0 always in the low 128 bits. The free functions (min,
 * select, any, group_any and the rest) are picked by overload on the argument type.
 * NoiseBits<Lanes8> loads each bank's four xorshift64* states, advances all eight in two 256-bit
 * registers per draw, and writes them back through store.
 */
#pragma once

// Eight 32-bit lanes (AVX2): two four-voice banks side by side, bank 0 in the low half. Only for
// sources compiled with -mavx2 and -ffp-contract=off (bank_avx2.cpp, bank_avx512.cpp); the
// operations are those of Lanes, lane by lane.

#if !defined(__AVX2__)
#error "lanes_avx2.hpp needs a source compiled with -mavx2"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/src/lanes.hpp"

namespace engine {

struct LaneInts8;

struct Lanes8 {
    static constexpr std::size_t WIDTH = 8;
    // Bank code reads BANKS to know how many four-voice Lanes parts make up one value for
    // from_parts and part.
    static constexpr std::size_t BANKS = 2;
    using Ints = LaneInts8;
    using Mask = Lanes8;

    __m256 v;

    Lanes8() = default;
    ENGINE_ALWAYS_INLINE explicit Lanes8(__m256 x) : v(x) {}
    ENGINE_ALWAYS_INLINE static Lanes8 splat(float x) { return Lanes8(_mm256_set1_ps(x)); }
    ENGINE_ALWAYS_INLINE static Lanes8 zero() { return Lanes8(_mm256_setzero_ps()); }
    ENGINE_ALWAYS_INLINE static Lanes8 all_ones() {
        return Lanes8(_mm256_castsi256_ps(_mm256_set1_epi32(-1)));
    }
    ENGINE_ALWAYS_INLINE static Lanes8 broadcast(const float* p) {
        return Lanes8(_mm256_broadcast_ss(p));
    }
    // parts[0] fills the low 128 bits and parts[1] the high ones, so parts must hold at least two
    // Lanes.
    ENGINE_ALWAYS_INLINE static Lanes8 from_parts(const Lanes* parts) {
        return Lanes8(_mm256_insertf128_ps(_mm256_castps128_ps256(parts[0].v), parts[1].v, 1));
    }
    // Any i other than 0 returns the upper half, bank 1.
    ENGINE_ALWAYS_INLINE Lanes part(std::size_t i) const {
        return Lanes(i == 0 ? _mm256_castps256_ps128(v) : _mm256_extractf128_ps(v, 1));
    }

    ENGINE_ALWAYS_INLINE friend Lanes8 operator+(Lanes8 a, Lanes8 b) {
        return Lanes8(_mm256_add_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes8 operator-(Lanes8 a, Lanes8 b) {
        return Lanes8(_mm256_sub_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes8 operator*(Lanes8 a, Lanes8 b) {
        return Lanes8(_mm256_mul_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes8 operator/(Lanes8 a, Lanes8 b) {
        return Lanes8(_mm256_div_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes8 operator-(Lanes8 a) {
        return Lanes8(_mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f)));
    }
    ENGINE_ALWAYS_INLINE Lanes8& operator+=(Lanes8 b) {
        v = _mm256_add_ps(v, b.v);
        return *this;
    }
    ENGINE_ALWAYS_INLINE Lanes8& operator-=(Lanes8 b) {
        v = _mm256_sub_ps(v, b.v);
        return *this;
    }
    ENGINE_ALWAYS_INLINE Lanes8& operator*=(Lanes8 b) {
        v = _mm256_mul_ps(v, b.v);
        return *this;
    }

    // The predicates of the SSE comparisons (ordered, signalling), all-ones lanes where true.
    ENGINE_ALWAYS_INLINE friend Lanes8 operator<(Lanes8 a, Lanes8 b) {
        return Lanes8(_mm256_cmp_ps(a.v, b.v, _CMP_LT_OS));
    }
    ENGINE_ALWAYS_INLINE friend Lanes8 operator<=(Lanes8 a, Lanes8 b) {
        return Lanes8(_mm256_cmp_ps(a.v, b.v, _CMP_LE_OS));
    }
    ENGINE_ALWAYS_INLINE friend Lanes8 operator>(Lanes8 a, Lanes8 b) {
        // Greater-than swaps the operands of the less-than predicate, so a NaN in either lane
        // gives false, as the SSE operators do.
        return Lanes8(_mm256_cmp_ps(b.v, a.v, _CMP_LT_OS));
    }
    ENGINE_ALWAYS_INLINE friend Lanes8 operator>=(Lanes8 a, Lanes8 b) {
        return Lanes8(_mm256_cmp_ps(b.v, a.v, _CMP_LE_OS));
    }
    ENGINE_ALWAYS_INLINE friend Lanes8 operator&(Lanes8 a, Lanes8 b) {
        return Lanes8(_mm256_and_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes8 operator|(Lanes8 a, Lanes8 b) {
        return Lanes8(_mm256_or_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes8 operator^(Lanes8 a, Lanes8 b) {
        return Lanes8(_mm256_xor_ps(a.v, b.v));
    }
};

ENGINE_ALWAYS_INLINE Lanes8 min(Lanes8 a, Lanes8 b) { return Lanes8(_mm256_min_ps(a.v, b.v)); }
ENGINE_ALWAYS_INLINE Lanes8 max(Lanes8 a, Lanes8 b) { return Lanes8(_mm256_max_ps(a.v, b.v)); }
ENGINE_ALWAYS_INLINE Lanes8 clamp(Lanes8 x, Lanes8 lo, Lanes8 hi) { return min(max(x, lo), hi); }
ENGINE_ALWAYS_INLINE Lanes8 abs(Lanes8 a) {
    return Lanes8(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v));
}
ENGINE_ALWAYS_INLINE Lanes8 copy_sign(Lanes8 a, Lanes8 s) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    return Lanes8(_mm256_or_ps(_mm256_andnot_ps(sign, a.v), _mm256_and_ps(sign, s.v)));
}
ENGINE_ALWAYS_INLINE Lanes8 select(Lanes8 mask, Lanes8 a, Lanes8 b) {
    // blendv reads only the sign bit of each mask lane; for the all-ones or all-zero lanes that
    // comparisons give, this matches the and/andnot form of the SSE select.
    return Lanes8(_mm256_blendv_ps(b.v, a.v, mask.v));
}
ENGINE_ALWAYS_INLINE bool any(Lanes8 mask) { return _mm256_movemask_ps(mask.v) != 0; }
ENGINE_ALWAYS_INLINE bool all(Lanes8 mask) { return _mm256_movemask_ps(mask.v) == 0xFF; }
ENGINE_ALWAYS_INLINE Lanes8 to_mask(Lanes8 stored) { return stored; }
// All four lanes of a bank set where any of them is.
ENGINE_ALWAYS_INLINE Lanes8 group_any(Lanes8 mask) {
    // Each lane is ORed with its neighbour, then each pair with the bank's other pair; the in-lane
    // permutes never cross a 128-bit half, so one bank's bits never reach the other. Example: only
    // lane 5 set gives lanes 4 to 7 set.
    const __m256 pairs = _mm256_or_ps(mask.v, _mm256_permute_ps(mask.v, 0xB1));
    return Lanes8(_mm256_or_ps(pairs, _mm256_permute_ps(pairs, 0x4E)));
}
ENGINE_ALWAYS_INLINE bool all_zero_bits(Lanes8 a) {
    // testz gives 1 only when every lane ANDed with INT32_MAX, all bits but the sign, is zero, so
    // one test covers all eight lanes.
    return _mm256_testz_si256(_mm256_castps_si256(a.v), _mm256_set1_epi32(INT32_MAX)) != 0;
}
ENGINE_ALWAYS_INLINE Lanes8 is_negative_zero(Lanes8 a) {
    return Lanes8(_mm256_castsi256_ps(
        _mm256_cmpeq_epi32(_mm256_castps_si256(a.v), _mm256_set1_epi32(INT32_MIN))));
}
// The empty asm ties the 256-bit value to a vector register.
ENGINE_ALWAYS_INLINE void in_register(Lanes8& x) { asm("" : "+x"(x.v)); }

struct LaneInts8 {
    using Floats = Lanes8;

    __m256i v;

    LaneInts8() = default;
    ENGINE_ALWAYS_INLINE explicit LaneInts8(__m256i x) : v(x) {}
    ENGINE_ALWAYS_INLINE static LaneInts8 splat(uint32_t x) {
        return LaneInts8(_mm256_set1_epi32(static_cast<int32_t>(x)));
    }
    ENGINE_ALWAYS_INLINE static LaneInts8 zero() { return LaneInts8(_mm256_setzero_si256()); }
    ENGINE_ALWAYS_INLINE static LaneInts8 from_parts(const LaneInts* parts) {
        return LaneInts8(
            _mm256_inserti128_si256(_mm256_castsi128_si256(parts[0].v), parts[1].v, 1));
    }
    ENGINE_ALWAYS_INLINE LaneInts part(std::size_t i) const {
        return LaneInts(i == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1));
    }

    ENGINE_ALWAYS_INLINE friend LaneInts8 operator+(LaneInts8 a, LaneInts8 b) {
        return LaneInts8(_mm256_add_epi32(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend LaneInts8 operator-(LaneInts8 a, LaneInts8 b) {
        return LaneInts8(_mm256_sub_epi32(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend LaneInts8 operator^(LaneInts8 a, LaneInts8 b) {
        return LaneInts8(_mm256_xor_si256(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE LaneInts8& operator+=(LaneInts8 b) {
        v = _mm256_add_epi32(v, b.v);
        return *this;
    }

    ENGINE_ALWAYS_INLINE Lanes8 to_float_signed() const { return Lanes8(_mm256_cvtepi32_ps(v)); }
};

ENGINE_ALWAYS_INLINE LaneInts8 truncate_to_ints(Lanes8 x) {
    // As in the SSE form, there is no saturation: NaN or values outside the int32 range give
    // 0x80000000.
    return LaneInts8(_mm256_cvttps_epi32(x.v));
}

namespace lanes_avx2 {

// One xorshift64* step of four 64-bit lanes; returns the output.
ENGINE_ALWAYS_INLINE __m256i xorshift64star(__m256i& x) {
    // AVX2 has no 64-bit multiply, so after the three shift-xor steps the multiply is built from
    // 32-bit products.
    x = _mm256_xor_si256(x, _mm256_srli_epi64(x, 12));
    x = _mm256_xor_si256(x, _mm256_slli_epi64(x, 25));
    x = _mm256_xor_si256(x, _mm256_srli_epi64(x, 27));
    // The low 64 bits of x times the multiplier, from 32-bit halves.
    constexpr uint64_t M = 0x2545F4914F6CDD1DULL;
    const __m256i m_lo = _mm256_set1_epi64x(static_cast<int64_t>(M & 0xFFFFFFFFu));
    const __m256i m_hi = _mm256_set1_epi64x(static_cast<int64_t>(M >> 32));
    // The full 64-bit product of the low halves of x and M.
    const __m256i lo = _mm256_mul_epu32(x, m_lo);
    // The two cross terms; only their low 32 bits survive the shift by 32, and the high-times-high
    // term would land at bit 64 and vanish mod 2^64, so it is never formed.
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), m_lo),
                                           _mm256_mul_epu32(x, m_hi));
    // The low 64 bits of x times M, the xorshift64* output; x itself keeps the pre-multiply state.
    return _mm256_add_epi64(lo, _mm256_slli_epi64(cross, 32));
}

// The 64-bit lanes read as signed and shifted right by 11, rounded to float: the value is
// rebuilt exactly in a double from its two 32-bit halves (it has 53 bits), then rounded once.
ENGINE_ALWAYS_INLINE __m128 draws_to_float(__m256i product) {
    // An arithmetic shift of each upper 32-bit half gives the signed upper part of the shifted
    // value; the lower halves of high are never read.
    const __m256i high = _mm256_srai_epi32(product, 11);  // the upper halves: value >> 32, signed
    // A logical shift is enough here: the low 32 bits of the result are bits 11 to 42 of product
    // either way.
    const __m256i shifted = _mm256_srli_epi64(product, 11);
    // The low 32 bits go into the mantissa of a double whose other bits are those of 2^52.
    const __m256i low_bits =
        _mm256_or_si256(_mm256_and_si256(shifted, _mm256_set1_epi64x(0xFFFFFFFF)),
                        _mm256_set1_epi64x(0x4330000000000000));
    // Subtracting 2^52 leaves the low 32 bits as an exact non-negative double.
    const __m256d low =
        _mm256_sub_pd(_mm256_castsi256_pd(low_bits), _mm256_set1_pd(4503599627370496.0));  // 2^52
    // Gathers the upper halves (elements 1, 3, 5, 7) into the low 128 bits for the int32-to-double
    // conversion.
    const __m256i odd =
        _mm256_permutevar8x32_epi32(high, _mm256_setr_epi32(1, 3, 5, 7, 0, 2, 4, 6));
    const __m256d upper = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(odd)),
                                        _mm256_set1_pd(4294967296.0));
    // The sum is exact because the value fits 53 bits; the one rounding is in cvtpd_ps. Example: a
    // shifted value of -1 gives high -1 and low 4294967295, so -4294967296 + 4294967295 = -1.
    return _mm256_cvtpd_ps(_mm256_add_pd(upper, low));
}

}  // namespace lanes_avx2

template <>
struct NoiseBits<Lanes8> {
    __m256i x[2];  // bank 0's four states, bank 1's

    // Each bank pointer supplies four 8-byte states read as one 32-byte block.
    ENGINE_ALWAYS_INLINE void load(const RandomState* const* states) {
        for (std::size_t i = 0; i < 2; ++i)
            x[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states[i]));
    }
    // A null bank pointer skips that bank's write, leaving its stored states as they were.
    ENGINE_ALWAYS_INLINE void store(RandomState* const* states) const {
        for (std::size_t i = 0; i < 2; ++i) {
            if (states[i] != nullptr)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(states[i]), x[i]);
        }
    }
    ENGINE_ALWAYS_INLINE Lanes8 next() {
        const __m128 a = lanes_avx2::draws_to_float(lanes_avx2::xorshift64star(x[0]));
        const __m128 b = lanes_avx2::draws_to_float(lanes_avx2::xorshift64star(x[1]));
        // Bank 0's draws fill the low half, matching the lane order of Lanes8.
        return Lanes8(_mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1));
    }
};

// The 32-byte loads and stores treat four states as exactly 32 bytes.
static_assert(sizeof(RandomState) == 8);

}  // namespace engine
