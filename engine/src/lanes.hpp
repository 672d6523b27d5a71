#pragma once

#include <array>
#include <cstdint>
#include <tuple>
#include <emmintrin.h>

// Hot per-sample helpers must inline into the render loops.
#if defined(__GNUC__)
#define ENGINE_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ENGINE_ALWAYS_INLINE inline
#endif

namespace engine {

// Four 32-bit floats, one per voice of a bank (SSE2).
struct Lanes {
  __m128 v;

  Lanes() = default;
  explicit Lanes(__m128 x) : v(x) {}
  static Lanes splat(float x) { return Lanes(_mm_set1_ps(x)); }
  static Lanes zero() { return Lanes(_mm_setzero_ps()); }
  static Lanes of(float a, float b, float c, float d) { return Lanes(_mm_setr_ps(a, b, c, d)); }
  static Lanes load(const float* p) { return Lanes(_mm_loadu_ps(p)); }

  void store(float* p) const { _mm_storeu_ps(p, v); }
  std::array<float, 4> to_array() const {
    std::array<float, 4> out;
    _mm_storeu_ps(out.data(), v);
    return out;
  }
  float get(std::size_t lane) const { return to_array()[lane & 3]; }
  // The lanes, for same_bits.
  auto bit_fields() const { return std::tuple(to_array()); }
  // Control-rate write of one lane (in registers: a store and reload would stall forwarding).
  void set(std::size_t lane, float x) {
    const __m128 m = _mm_castsi128_ps(lane_mask(lane));
    v = _mm_or_ps(_mm_and_ps(m, _mm_set1_ps(x)), _mm_andnot_ps(m, v));
  }
  static __m128i lane_mask(std::size_t lane) {
    return _mm_cmpeq_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(static_cast<int>(lane & 3)));
  }

  friend Lanes operator+(Lanes a, Lanes b) { return Lanes(_mm_add_ps(a.v, b.v)); }
  friend Lanes operator-(Lanes a, Lanes b) { return Lanes(_mm_sub_ps(a.v, b.v)); }
  friend Lanes operator*(Lanes a, Lanes b) { return Lanes(_mm_mul_ps(a.v, b.v)); }
  friend Lanes operator/(Lanes a, Lanes b) { return Lanes(_mm_div_ps(a.v, b.v)); }
  friend Lanes operator-(Lanes a) { return Lanes(_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))); }
  Lanes& operator+=(Lanes b) { v = _mm_add_ps(v, b.v); return *this; }
  Lanes& operator-=(Lanes b) { v = _mm_sub_ps(v, b.v); return *this; }
  Lanes& operator*=(Lanes b) { v = _mm_mul_ps(v, b.v); return *this; }

  // Comparisons give all-ones lanes where true.
  friend Lanes operator<(Lanes a, Lanes b) { return Lanes(_mm_cmplt_ps(a.v, b.v)); }
  friend Lanes operator<=(Lanes a, Lanes b) { return Lanes(_mm_cmple_ps(a.v, b.v)); }
  friend Lanes operator>(Lanes a, Lanes b) { return Lanes(_mm_cmpgt_ps(a.v, b.v)); }
  friend Lanes operator>=(Lanes a, Lanes b) { return Lanes(_mm_cmpge_ps(a.v, b.v)); }
  friend Lanes operator&(Lanes a, Lanes b) { return Lanes(_mm_and_ps(a.v, b.v)); }
  friend Lanes operator|(Lanes a, Lanes b) { return Lanes(_mm_or_ps(a.v, b.v)); }
  friend Lanes operator^(Lanes a, Lanes b) { return Lanes(_mm_xor_ps(a.v, b.v)); }
};

inline Lanes min(Lanes a, Lanes b) { return Lanes(_mm_min_ps(a.v, b.v)); }
inline Lanes max(Lanes a, Lanes b) { return Lanes(_mm_max_ps(a.v, b.v)); }
inline Lanes clamp(Lanes x, Lanes lo, Lanes hi) { return min(max(x, lo), hi); }
inline Lanes abs(Lanes a) { return Lanes(_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)); }
inline Lanes sqrt(Lanes a) { return Lanes(_mm_sqrt_ps(a.v)); }
// The sign bit of s on the magnitude of a.
inline Lanes copy_sign(Lanes a, Lanes s) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  return Lanes(_mm_or_ps(_mm_andnot_ps(sign, a.v), _mm_and_ps(sign, s.v)));
}
// mask ? a : b, lane by lane.
inline Lanes select(Lanes mask, Lanes a, Lanes b) {
  return Lanes(_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v)));
}
inline bool any(Lanes mask) { return _mm_movemask_ps(mask.v) != 0; }
inline bool all(Lanes mask) { return _mm_movemask_ps(mask.v) == 0xF; }

// Four 32-bit integers (phases, increments); arithmetic wraps.
struct LaneInts {
  __m128i v;

  LaneInts() = default;
  explicit LaneInts(__m128i x) : v(x) {}
  static LaneInts splat(uint32_t x) { return LaneInts(_mm_set1_epi32(static_cast<int32_t>(x))); }
  static LaneInts zero() { return LaneInts(_mm_setzero_si128()); }

  std::array<uint32_t, 4> to_array() const {
    std::array<uint32_t, 4> out;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data()), v);
    return out;
  }
  uint32_t get(std::size_t lane) const { return to_array()[lane & 3]; }
  auto bit_fields() const { return std::tuple(to_array()); }
  void set(std::size_t lane, uint32_t x) {
    const __m128i m = Lanes::lane_mask(lane);
    v = _mm_or_si128(_mm_and_si128(m, _mm_set1_epi32(static_cast<int32_t>(x))), _mm_andnot_si128(m, v));
  }

  friend LaneInts operator+(LaneInts a, LaneInts b) { return LaneInts(_mm_add_epi32(a.v, b.v)); }
  friend LaneInts operator-(LaneInts a, LaneInts b) { return LaneInts(_mm_sub_epi32(a.v, b.v)); }
  friend LaneInts operator^(LaneInts a, LaneInts b) { return LaneInts(_mm_xor_si128(a.v, b.v)); }
  LaneInts& operator+=(LaneInts b) { v = _mm_add_epi32(v, b.v); return *this; }

  // The lanes read as signed 32-bit values, converted exactly rounded.
  Lanes to_float_signed() const { return Lanes(_mm_cvtepi32_ps(v)); }
};

// Float to signed 32-bit, truncating toward zero. The per-sample conversion does not saturate:
// its one caller, the pulse width, is clamped first, and the clamp turns a NaN into its bound.
inline LaneInts truncate_to_ints(Lanes x) { return LaneInts(_mm_cvttps_epi32(x.v)); }

// Signed phase offset: the unsigned phase minus half a cycle, read as signed, times 2^-31,
// so 2p - 1 in [-1, 1).
inline Lanes bipolar_phase(LaneInts phase) {
  return (phase ^ LaneInts::splat(0x80000000u)).to_float_signed() * Lanes::splat(4.656612873077393e-10f);
}

}  // namespace engine
