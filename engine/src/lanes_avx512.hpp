/*
 * Gives code templated on the lane type a sixteen-lane AVX-512 form of the Lanes interface,
 * stepping four banks per instruction. Unlike Lanes and Lanes8, comparisons return a Mask16 bit
 * mask, so select, any, all, group_any and the masking & take Mask16. to_mask turns a mask kept as
 * all-ones float lanes into that form. from_parts and part move between four per-bank Lanes and
 * the wide value, with bank i in the 128-bit block i. NoiseBits<Lanes16> holds two banks' states
 * per 512-bit register and uses the native 64-bit multiply, arithmetic shift and conversion.
 */
#pragma once

// Sixteen 32-bit lanes (AVX-512 F, DQ, VL and BW): four four-voice banks side by side, bank 0
// lowest. Only for sources compiled with those flags and -ffp-contract=off (bank_avx512.cpp);
// the operations are those of Lanes, lane by lane. Comparisons give mask registers.

#if !defined(__AVX512F__) || !defined(__AVX512DQ__) || !defined(__AVX512VL__) || \
    !defined(__AVX512BW__)
#error "lanes_avx512.hpp needs a source compiled with -mavx512f -mavx512dq -mavx512vl -mavx512bw"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "engine/src/lanes.hpp"

namespace engine {

struct LaneInts16;

// One bit per lane.
struct Mask16 {
    // Bit i stands for lane i.
    __mmask16 k;

    ENGINE_ALWAYS_INLINE friend Mask16 operator&(Mask16 a, Mask16 b) {
        // Combines two masks, as & does on the all-ones lane masks of the narrower types.
        return {static_cast<__mmask16>(a.k & b.k)};
    }
};

struct Lanes16 {
    static constexpr std::size_t WIDTH = 16;
    // Four banks, so from_parts reads four Lanes and part accepts 0 to 3.
    static constexpr std::size_t BANKS = 4;
    using Ints = LaneInts16;
    using Mask = Mask16;

    __m512 v;

    Lanes16() = default;
    ENGINE_ALWAYS_INLINE explicit Lanes16(__m512 x) : v(x) {}
    ENGINE_ALWAYS_INLINE static Lanes16 splat(float x) { return Lanes16(_mm512_set1_ps(x)); }
    ENGINE_ALWAYS_INLINE static Lanes16 zero() { return Lanes16(_mm512_setzero_ps()); }
    ENGINE_ALWAYS_INLINE static Lanes16 all_ones() {
        return Lanes16(_mm512_castsi512_ps(_mm512_set1_epi32(-1)));
    }
    ENGINE_ALWAYS_INLINE static Lanes16 broadcast(const float* p) {
        return Lanes16(_mm512_set1_ps(*p));
    }
    // parts[i] goes to the 128-bit block i, so parts must hold four Lanes.
    ENGINE_ALWAYS_INLINE static Lanes16 from_parts(const Lanes* parts) {
        __m512 x = _mm512_castps128_ps512(parts[0].v);
        x = _mm512_insertf32x4(x, parts[1].v, 1);
        x = _mm512_insertf32x4(x, parts[2].v, 2);
        return Lanes16(_mm512_insertf32x4(x, parts[3].v, 3));
    }
    ENGINE_ALWAYS_INLINE Lanes part(std::size_t i) const {
        switch (i) {
            case 0:
                return Lanes(_mm512_castps512_ps128(v));
            case 1:
                return Lanes(_mm512_extractf32x4_ps(v, 1));
            case 2:
                return Lanes(_mm512_extractf32x4_ps(v, 2));
            // Any i above 2 returns bank 3.
            default:
                return Lanes(_mm512_extractf32x4_ps(v, 3));
        }
    }

    ENGINE_ALWAYS_INLINE friend Lanes16 operator+(Lanes16 a, Lanes16 b) {
        return Lanes16(_mm512_add_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes16 operator-(Lanes16 a, Lanes16 b) {
        return Lanes16(_mm512_sub_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes16 operator*(Lanes16 a, Lanes16 b) {
        return Lanes16(_mm512_mul_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes16 operator/(Lanes16 a, Lanes16 b) {
        return Lanes16(_mm512_div_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes16 operator-(Lanes16 a) {
        return Lanes16(_mm512_xor_ps(a.v, _mm512_set1_ps(-0.0f)));
    }
    ENGINE_ALWAYS_INLINE Lanes16& operator+=(Lanes16 b) {
        v = _mm512_add_ps(v, b.v);
        return *this;
    }
    ENGINE_ALWAYS_INLINE Lanes16& operator-=(Lanes16 b) {
        v = _mm512_sub_ps(v, b.v);
        return *this;
    }
    ENGINE_ALWAYS_INLINE Lanes16& operator*=(Lanes16 b) {
        v = _mm512_mul_ps(v, b.v);
        return *this;
    }

    // The predicates of the SSE comparisons (ordered, signalling).
    ENGINE_ALWAYS_INLINE friend Mask16 operator<(Lanes16 a, Lanes16 b) {
        return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OS)};
    }
    ENGINE_ALWAYS_INLINE friend Mask16 operator<=(Lanes16 a, Lanes16 b) {
        return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_LE_OS)};
    }
    ENGINE_ALWAYS_INLINE friend Mask16 operator>(Lanes16 a, Lanes16 b) {
        // Operands swapped onto the less-than predicate, so a NaN gives a clear bit as in the SSE
        // operators.
        return {_mm512_cmp_ps_mask(b.v, a.v, _CMP_LT_OS)};
    }
    ENGINE_ALWAYS_INLINE friend Mask16 operator>=(Lanes16 a, Lanes16 b) {
        return {_mm512_cmp_ps_mask(b.v, a.v, _CMP_LE_OS)};
    }
    // The lanes where m is set, zero elsewhere.
    ENGINE_ALWAYS_INLINE friend Lanes16 operator&(Lanes16 a, Mask16 m) {
        // A zero-masking move clears the lanes whose bit is clear, the same result an AND with an
        // all-ones or all-zero lane mask gives in the narrower types, so x & mask reads alike at
        // every width.
        return Lanes16(_mm512_maskz_mov_ps(m.k, a.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes16 operator&(Lanes16 a, Lanes16 b) {
        return Lanes16(_mm512_and_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes16 operator|(Lanes16 a, Lanes16 b) {
        return Lanes16(_mm512_or_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes16 operator^(Lanes16 a, Lanes16 b) {
        return Lanes16(_mm512_xor_ps(a.v, b.v));
    }
};

ENGINE_ALWAYS_INLINE Lanes16 min(Lanes16 a, Lanes16 b) { return Lanes16(_mm512_min_ps(a.v, b.v)); }
ENGINE_ALWAYS_INLINE Lanes16 max(Lanes16 a, Lanes16 b) { return Lanes16(_mm512_max_ps(a.v, b.v)); }
ENGINE_ALWAYS_INLINE Lanes16 clamp(Lanes16 x, Lanes16 lo, Lanes16 hi) {
    return min(max(x, lo), hi);
}
ENGINE_ALWAYS_INLINE Lanes16 abs(Lanes16 a) {
    return Lanes16(_mm512_andnot_ps(_mm512_set1_ps(-0.0f), a.v));
}
ENGINE_ALWAYS_INLINE Lanes16 copy_sign(Lanes16 a, Lanes16 s) {
    const __m512 sign = _mm512_set1_ps(-0.0f);
    return Lanes16(_mm512_or_ps(_mm512_andnot_ps(sign, a.v), _mm512_and_ps(sign, s.v)));
}
ENGINE_ALWAYS_INLINE Lanes16 select(Mask16 mask, Lanes16 a, Lanes16 b) {
    // mask_blend takes a where the bit is set and b elsewhere.
    return Lanes16(_mm512_mask_blend_ps(mask.k, b.v, a.v));
}
ENGINE_ALWAYS_INLINE bool any(Mask16 mask) { return mask.k != 0; }
// 0xFFFF is all sixteen lane bits.
ENGINE_ALWAYS_INLINE bool all(Mask16 mask) { return mask.k == 0xFFFF; }
ENGINE_ALWAYS_INLINE Mask16 to_mask(Lanes16 stored) {
    // movepi32_mask copies each lane's sign bit, which is set in a stored all-ones lane and clear
    // in a zero lane.
    return {_mm512_movepi32_mask(_mm512_castps_si512(stored.v))};
}
// All four lanes of a bank set where any of them is.
ENGINE_ALWAYS_INLINE Mask16 group_any(Mask16 mask) {
    const unsigned m = mask.k;
    // Bit 4b of first is set when any of bits 4b to 4b+3 is, that is, any lane of bank b.
    const unsigned first = (m | m >> 1 | m >> 2 | m >> 3) & 0x1111u;
    // Multiplying by 0xF copies each bit 4b into bits 4b to 4b+3 without carries, since set bits
    // are four apart. Example: m = 0x0020 gives first 0x0010 and result 0x00F0, all of bank 1.
    return {static_cast<__mmask16>(first * 0xFu)};
}
ENGINE_ALWAYS_INLINE bool all_zero_bits(Lanes16 a) {
    // The mask has a bit for each lane whose AND with INT32_MAX is non-zero; an empty mask means
    // every lane is +0 or -0.
    return _mm512_test_epi32_mask(_mm512_castps_si512(a.v), _mm512_set1_epi32(INT32_MAX)) == 0;
}
ENGINE_ALWAYS_INLINE Mask16 is_negative_zero(Lanes16 a) {
    return {_mm512_cmpeq_epi32_mask(_mm512_castps_si512(a.v), _mm512_set1_epi32(INT32_MIN))};
}
// "+v" admits all 32 vector registers AVX-512 addresses, where "+x" admits only the first 16.
ENGINE_ALWAYS_INLINE void in_register(Lanes16& x) { asm("" : "+v"(x.v)); }

struct LaneInts16 {
    using Floats = Lanes16;

    __m512i v;

    LaneInts16() = default;
    ENGINE_ALWAYS_INLINE explicit LaneInts16(__m512i x) : v(x) {}
    ENGINE_ALWAYS_INLINE static LaneInts16 splat(uint32_t x) {
        return LaneInts16(_mm512_set1_epi32(static_cast<int32_t>(x)));
    }
    ENGINE_ALWAYS_INLINE static LaneInts16 zero() { return LaneInts16(_mm512_setzero_si512()); }
    // parts[i] goes to the 128-bit block i; four LaneInts are read.
    ENGINE_ALWAYS_INLINE static LaneInts16 from_parts(const LaneInts* parts) {
        __m512i x = _mm512_castsi128_si512(parts[0].v);
        x = _mm512_inserti32x4(x, parts[1].v, 1);
        x = _mm512_inserti32x4(x, parts[2].v, 2);
        return LaneInts16(_mm512_inserti32x4(x, parts[3].v, 3));
    }
    ENGINE_ALWAYS_INLINE LaneInts part(std::size_t i) const {
        switch (i) {
            case 0:
                return LaneInts(_mm512_castsi512_si128(v));
            case 1:
                return LaneInts(_mm512_extracti32x4_epi32(v, 1));
            case 2:
                return LaneInts(_mm512_extracti32x4_epi32(v, 2));
            default:
                return LaneInts(_mm512_extracti32x4_epi32(v, 3));
        }
    }

    ENGINE_ALWAYS_INLINE friend LaneInts16 operator+(LaneInts16 a, LaneInts16 b) {
        return LaneInts16(_mm512_add_epi32(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend LaneInts16 operator-(LaneInts16 a, LaneInts16 b) {
        return LaneInts16(_mm512_sub_epi32(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend LaneInts16 operator^(LaneInts16 a, LaneInts16 b) {
        return LaneInts16(_mm512_xor_si512(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE LaneInts16& operator+=(LaneInts16 b) {
        v = _mm512_add_epi32(v, b.v);
        return *this;
    }

    ENGINE_ALWAYS_INLINE Lanes16 to_float_signed() const { return Lanes16(_mm512_cvtepi32_ps(v)); }
};

ENGINE_ALWAYS_INLINE LaneInts16 truncate_to_ints(Lanes16 x) {
    // No saturation: NaN or values outside the int32 range give 0x80000000.
    return LaneInts16(_mm512_cvttps_epi32(x.v));
}

template <>
struct NoiseBits<Lanes16> {
    __m512i x[2];  // banks 0 and 1's eight states, banks 2 and 3's

    // states[2i] fills the low 256 bits and states[2i+1] the high ones, so x[0] holds banks 0 and
    // 1 in lane order.
    ENGINE_ALWAYS_INLINE void load(const RandomState* const* states) {
        for (std::size_t i = 0; i < 2; ++i) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states[2 * i]));
            const __m256i b =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states[2 * i + 1]));
            x[i] = _mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1);
        }
    }
    // Each null bank pointer skips only that bank's 32-byte write.
    ENGINE_ALWAYS_INLINE void store(RandomState* const* states) const {
        for (std::size_t i = 0; i < 2; ++i) {
            if (states[2 * i] != nullptr)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(states[2 * i]),
                                    _mm512_castsi512_si256(x[i]));
            if (states[2 * i + 1] != nullptr)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(states[2 * i + 1]),
                                    _mm512_extracti64x4_epi64(x[i], 1));
        }
    }
    // xorshift64* in each 64-bit lane, the output read as signed, shifted right by 11 and
    // converted: the same steps as the scalar code.
    ENGINE_ALWAYS_INLINE static __m256 draw(__m512i& s) {
        s = _mm512_xor_si512(s, _mm512_srli_epi64(s, 12));
        s = _mm512_xor_si512(s, _mm512_slli_epi64(s, 25));
        s = _mm512_xor_si512(s, _mm512_srli_epi64(s, 27));
        // mullo_epi64 gives the low 64 bits of the product directly, where the AVX2 code builds
        // them from 32-bit products.
        const __m512i product = _mm512_mullo_epi64(s, _mm512_set1_epi64(0x2545F4914F6CDD1DLL));
        // The arithmetic 64-bit shift keeps the sign, and cvtepi64_ps rounds each 53-bit value
        // once, so eight 64-bit lanes become eight floats.
        return _mm512_cvtepi64_ps(_mm512_srai_epi64(product, 11));
    }
    ENGINE_ALWAYS_INLINE Lanes16 next() {
        const __m256 a = draw(x[0]);
        const __m256 b = draw(x[1]);
        // a holds banks 0 and 1 and goes to the low 256 bits, matching lanes 0 to 7.
        return Lanes16(_mm512_insertf32x8(_mm512_castps256_ps512(a), b, 1));
    }
};

}  // namespace engine
