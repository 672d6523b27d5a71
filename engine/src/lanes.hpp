#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "engine/src/random.hpp"

// Hot per-sample helpers must inline into the render loops. The lane types' functions are
// compiled again, with other target flags, by the wide renderers' sources: forced inlining
// keeps any out-of-line copy of them from being shared between those and the baseline code.
#if defined(__GNUC__)
#define ENGINE_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ENGINE_ALWAYS_INLINE inline
#endif

namespace engine {

struct LaneInts;

// Four 32-bit floats, one per voice of a bank (SSE2). The wide lane types (lanes_avx2.hpp,
// lanes_avx512.hpp) offer the same operations over two and four banks, so the bank code is
// written once for all of them.
struct Lanes {
    static constexpr std::size_t WIDTH = 4;
    static constexpr std::size_t BANKS = 1;
    using Ints = LaneInts;
    using Mask = Lanes;  // all-ones lanes where true

    __m128 v;

    Lanes() = default;
    ENGINE_ALWAYS_INLINE explicit Lanes(__m128 x) : v(x) {}
    ENGINE_ALWAYS_INLINE static Lanes splat(float x) { return Lanes(_mm_set1_ps(x)); }
    ENGINE_ALWAYS_INLINE static Lanes zero() { return Lanes(_mm_setzero_ps()); }
    ENGINE_ALWAYS_INLINE static Lanes all_ones() {
        return Lanes(_mm_castsi128_ps(_mm_set1_epi32(-1)));
    }
    ENGINE_ALWAYS_INLINE static Lanes of(float a, float b, float c, float d) {
        return Lanes(_mm_setr_ps(a, b, c, d));
    }
    ENGINE_ALWAYS_INLINE static Lanes load(const float* p) { return Lanes(_mm_loadu_ps(p)); }
    ENGINE_ALWAYS_INLINE static Lanes broadcast(const float* p) { return Lanes(_mm_set1_ps(*p)); }
    // Bank i's four lanes of a value over BANKS banks, and the value from them.
    ENGINE_ALWAYS_INLINE static Lanes from_parts(const Lanes* parts) { return parts[0]; }
    ENGINE_ALWAYS_INLINE Lanes part(std::size_t) const { return *this; }

    ENGINE_ALWAYS_INLINE void store(float* p) const { _mm_storeu_ps(p, v); }
    ENGINE_ALWAYS_INLINE std::array<float, 4> to_array() const {
        std::array<float, 4> out;
        _mm_storeu_ps(out.data(), v);
        return out;
    }
    ENGINE_ALWAYS_INLINE float get(std::size_t lane) const { return to_array()[lane & 3]; }
    // The lanes, for same_bits.
    ENGINE_ALWAYS_INLINE auto bit_fields() const { return std::tuple(to_array()); }
    // Control-rate write of one lane (in registers: a store and reload would stall forwarding).
    ENGINE_ALWAYS_INLINE void set(std::size_t lane, float x) {
        const __m128 m = _mm_castsi128_ps(lane_mask(lane));
        v = _mm_or_ps(_mm_and_ps(m, _mm_set1_ps(x)), _mm_andnot_ps(m, v));
    }
    ENGINE_ALWAYS_INLINE static __m128i lane_mask(std::size_t lane) {
        return _mm_cmpeq_epi32(_mm_setr_epi32(0, 1, 2, 3),
                               _mm_set1_epi32(static_cast<int>(lane & 3)));
    }

    ENGINE_ALWAYS_INLINE friend Lanes operator+(Lanes a, Lanes b) {
        return Lanes(_mm_add_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes operator-(Lanes a, Lanes b) {
        return Lanes(_mm_sub_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes operator*(Lanes a, Lanes b) {
        return Lanes(_mm_mul_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes operator/(Lanes a, Lanes b) {
        return Lanes(_mm_div_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes operator-(Lanes a) {
        return Lanes(_mm_xor_ps(a.v, _mm_set1_ps(-0.0f)));
    }
    ENGINE_ALWAYS_INLINE Lanes& operator+=(Lanes b) {
        v = _mm_add_ps(v, b.v);
        return *this;
    }
    ENGINE_ALWAYS_INLINE Lanes& operator-=(Lanes b) {
        v = _mm_sub_ps(v, b.v);
        return *this;
    }
    ENGINE_ALWAYS_INLINE Lanes& operator*=(Lanes b) {
        v = _mm_mul_ps(v, b.v);
        return *this;
    }

    // Comparisons give all-ones lanes where true.
    ENGINE_ALWAYS_INLINE friend Lanes operator<(Lanes a, Lanes b) {
        return Lanes(_mm_cmplt_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes operator<=(Lanes a, Lanes b) {
        return Lanes(_mm_cmple_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes operator>(Lanes a, Lanes b) {
        return Lanes(_mm_cmpgt_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes operator>=(Lanes a, Lanes b) {
        return Lanes(_mm_cmpge_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes operator&(Lanes a, Lanes b) {
        return Lanes(_mm_and_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes operator|(Lanes a, Lanes b) {
        return Lanes(_mm_or_ps(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend Lanes operator^(Lanes a, Lanes b) {
        return Lanes(_mm_xor_ps(a.v, b.v));
    }
};

ENGINE_ALWAYS_INLINE Lanes min(Lanes a, Lanes b) { return Lanes(_mm_min_ps(a.v, b.v)); }
ENGINE_ALWAYS_INLINE Lanes max(Lanes a, Lanes b) { return Lanes(_mm_max_ps(a.v, b.v)); }
ENGINE_ALWAYS_INLINE Lanes clamp(Lanes x, Lanes lo, Lanes hi) { return min(max(x, lo), hi); }
ENGINE_ALWAYS_INLINE Lanes abs(Lanes a) { return Lanes(_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)); }
ENGINE_ALWAYS_INLINE Lanes sqrt(Lanes a) { return Lanes(_mm_sqrt_ps(a.v)); }
// The sign bit of s on the magnitude of a.
ENGINE_ALWAYS_INLINE Lanes copy_sign(Lanes a, Lanes s) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    return Lanes(_mm_or_ps(_mm_andnot_ps(sign, a.v), _mm_and_ps(sign, s.v)));
}
// mask ? a : b, lane by lane.
ENGINE_ALWAYS_INLINE Lanes select(Lanes mask, Lanes a, Lanes b) {
    return Lanes(_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v)));
}
ENGINE_ALWAYS_INLINE bool any(Lanes mask) { return _mm_movemask_ps(mask.v) != 0; }
ENGINE_ALWAYS_INLINE bool all(Lanes mask) { return _mm_movemask_ps(mask.v) == 0xF; }
// A stored all-ones/all-zeros mask as the type comparisons give.
ENGINE_ALWAYS_INLINE Lanes to_mask(Lanes stored) { return stored; }
// Whether every lane holds +0 or -0, read from the bits: with denormals-are-zero set a tiny
// value compares equal to zero, and it must not count.
ENGINE_ALWAYS_INLINE bool all_zero_bits(Lanes a) {
    const __m128i magnitude = _mm_and_si128(_mm_castps_si128(a.v), _mm_set1_epi32(INT32_MAX));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(magnitude, _mm_setzero_si128())) == 0xFFFF;
}
// Lanes whose bits are those of -0.0f.
ENGINE_ALWAYS_INLINE Lanes is_negative_zero(Lanes a) {
    return Lanes(
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(a.v), _mm_set1_epi32(INT32_MIN))));
}

// Four 32-bit integers (phases, increments); arithmetic wraps.
struct LaneInts {
    using Floats = Lanes;

    __m128i v;

    LaneInts() = default;
    ENGINE_ALWAYS_INLINE explicit LaneInts(__m128i x) : v(x) {}
    ENGINE_ALWAYS_INLINE static LaneInts splat(uint32_t x) {
        return LaneInts(_mm_set1_epi32(static_cast<int32_t>(x)));
    }
    ENGINE_ALWAYS_INLINE static LaneInts zero() { return LaneInts(_mm_setzero_si128()); }
    ENGINE_ALWAYS_INLINE static LaneInts from_parts(const LaneInts* parts) { return parts[0]; }
    ENGINE_ALWAYS_INLINE LaneInts part(std::size_t) const { return *this; }

    ENGINE_ALWAYS_INLINE std::array<uint32_t, 4> to_array() const {
        std::array<uint32_t, 4> out;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data()), v);
        return out;
    }
    ENGINE_ALWAYS_INLINE uint32_t get(std::size_t lane) const { return to_array()[lane & 3]; }
    ENGINE_ALWAYS_INLINE auto bit_fields() const { return std::tuple(to_array()); }
    ENGINE_ALWAYS_INLINE void set(std::size_t lane, uint32_t x) {
        const __m128i m = Lanes::lane_mask(lane);
        v = _mm_or_si128(_mm_and_si128(m, _mm_set1_epi32(static_cast<int32_t>(x))),
                         _mm_andnot_si128(m, v));
    }

    ENGINE_ALWAYS_INLINE friend LaneInts operator+(LaneInts a, LaneInts b) {
        return LaneInts(_mm_add_epi32(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend LaneInts operator-(LaneInts a, LaneInts b) {
        return LaneInts(_mm_sub_epi32(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE friend LaneInts operator^(LaneInts a, LaneInts b) {
        return LaneInts(_mm_xor_si128(a.v, b.v));
    }
    ENGINE_ALWAYS_INLINE LaneInts& operator+=(LaneInts b) {
        v = _mm_add_epi32(v, b.v);
        return *this;
    }

    // The lanes read as signed 32-bit values, converted exactly rounded.
    ENGINE_ALWAYS_INLINE Lanes to_float_signed() const { return Lanes(_mm_cvtepi32_ps(v)); }
};

// Float to signed 32-bit, truncating toward zero. The per-sample conversion does not saturate:
// its one caller, the pulse width, is clamped first, and the clamp turns a NaN into its bound.
ENGINE_ALWAYS_INLINE LaneInts truncate_to_ints(Lanes x) { return LaneInts(_mm_cvttps_epi32(x.v)); }

// Signed phase offset: the unsigned phase minus half a cycle, read as signed, times 2^-31,
// so 2p - 1 in [-1, 1).
template <typename I>
ENGINE_ALWAYS_INLINE typename I::Floats bipolar_phase(I phase) {
    using L = typename I::Floats;
    return (phase ^ I::splat(0x80000000u)).to_float_signed() * L::splat(4.656612873077393e-10f);
}

// Every lane selected: select(EveryLane{}, a, b) is a.
struct EveryLane {};
template <typename L>
ENGINE_ALWAYS_INLINE L select(EveryLane, L a, L) {
    return a;
}

// The banks' noise generators, one xorshift64* state per lane, for lane type L. next() gives
// each lane's draw as a signed count of 2^-52 steps: the 64-bit output read as signed, shifted
// right by 11 (53 bits with the sign) and rounded to float, as a scalar conversion would.
template <typename L>
struct NoiseBits;

template <>
struct NoiseBits<Lanes> {
    std::array<RandomState, 4> x;

    // states[i] points at bank i's four states.
    ENGINE_ALWAYS_INLINE void load(const RandomState* const* states) {
        std::memcpy(x.data(), states[0], sizeof x);
    }
    ENGINE_ALWAYS_INLINE void store(RandomState* const* states) const {
        if (states[0] != nullptr) std::memcpy(states[0], x.data(), sizeof x);
    }
    ENGINE_ALWAYS_INLINE static float draw(RandomState& state) {
        const int64_t product = static_cast<int64_t>(state.next_bits());
        return static_cast<float>(product >> 11);
    }
    ENGINE_ALWAYS_INLINE Lanes next() {
        const float u0 = draw(x[0]);
        const float u1 = draw(x[1]);
        const float u2 = draw(x[2]);
        const float u3 = draw(x[3]);
        return Lanes::of(u0, u1, u2, u3);
    }
};

// Keeps a value in a register: otherwise the compiler reloads it for a second use, and in the
// FIR loops loads, not arithmetic, are the bound.
ENGINE_ALWAYS_INLINE void in_register(Lanes& x) {
#if defined(__GNUC__)
    asm("" : "+x"(x.v));
#else
    (void)x;
#endif
}

}  // namespace engine
