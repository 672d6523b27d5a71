#pragma once

// A single bank's FIRs and noise on AVX2: the two outputs of a frame pair (or of two decimated
// samples) side by side in one 256-bit register, each lane with the same products and sums in
// the same order as fir.hpp's four-lane code; the four noise generators in one register. For
// sources compiled with -mavx2 (or the AVX-512 flags) and -ffp-contract=off only. Everything is
// in an unnamed namespace: each source that includes it gets code for its own target.

#if !defined(__AVX2__)
#error "one_bank_avx.hpp needs a source compiled with -mavx2"
#endif

#include <immintrin.h>

#include <array>
#include <cstddef>

#include "engine/src/fir.hpp"
#include "engine/src/lanes.hpp"
#include "engine/src/lanes_avx2.hpp"

namespace engine {
namespace {

// Two taps side by side, each in four lanes: the older output's, then the newer one's.
struct alignas(32) TapPair {
    std::array<float, 8> f;
};

constexpr TapPair tap_pair(float older, float newer) {
    return {{older, older, older, older, newer, newer, newer, newer}};
}

constexpr float tap_or_zero(std::ptrdiff_t k) {
    return k >= 0 && k < static_cast<std::ptrdiff_t>(FIR_TAP_COUNT)
               ? FIR_TAPS[static_cast<std::size_t>(k)]
               : 0.0f;
}

// Frame j of a pair's window: tap j - 1 of the older frame's output, tap j of the newer one's.
constexpr std::array<TapPair, FirRing::LENGTH> FILTER_PAIR_TAPS = [] {
    std::array<TapPair, FirRing::LENGTH> t{};
    for (std::size_t j = 0; j < t.size(); ++j) {
        t[j] = tap_pair(tap_or_zero(static_cast<std::ptrdiff_t>(j) - 1),
                        tap_or_zero(static_cast<std::ptrdiff_t>(j)));
    }
    return t;
}();

// Frame d of two decimations' window: tap d - 2 of the first output, tap d of the second.
constexpr std::array<TapPair, DecimationRing::LENGTH> DECIMATE_PAIR_TAPS = [] {
    std::array<TapPair, DecimationRing::LENGTH> t{};
    for (std::size_t d = 0; d < t.size(); ++d) {
        t[d] = tap_pair(tap_or_zero(static_cast<std::ptrdiff_t>(d) - 2),
                        tap_or_zero(static_cast<std::ptrdiff_t>(d)));
    }
    return t;
}();

ENGINE_ALWAYS_INLINE __m256 twice(const Lanes& frame) { return _mm256_broadcast_ps(&frame.v); }
ENGINE_ALWAYS_INLINE __m256 taps(const TapPair& t) { return _mm256_load_ps(t.f.data()); }
// acc + taps x frame.
ENGINE_ALWAYS_INLINE __m256 feed_both(__m256 acc, const TapPair& t, const Lanes& frame) {
    return _mm256_add_ps(acc, _mm256_mul_ps(taps(t), twice(frame)));
}
// The same in one half only (low: 0x0F, high: 0xF0); the other keeps acc.
template <int HALF>
ENGINE_ALWAYS_INLINE __m256 feed_half(__m256 acc, const TapPair& t, const Lanes& frame) {
    return _mm256_blend_ps(acc, feed_both(acc, t, frame), HALF);
}

struct OneBankNoise {
    __m256i x;

    ENGINE_ALWAYS_INLINE void load(const RandomState* const* states) {
        x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states[0]));
    }
    ENGINE_ALWAYS_INLINE void store(RandomState* const* states) const {
        if (states[0] != nullptr) _mm256_storeu_si256(reinterpret_cast<__m256i*>(states[0]), x);
    }
    ENGINE_ALWAYS_INLINE Lanes next() {
#if defined(__AVX512DQ__) && defined(__AVX512VL__)
        x = _mm256_xor_si256(x, _mm256_srli_epi64(x, 12));
        x = _mm256_xor_si256(x, _mm256_slli_epi64(x, 25));
        x = _mm256_xor_si256(x, _mm256_srli_epi64(x, 27));
        const __m256i product = _mm256_mullo_epi64(x, _mm256_set1_epi64x(0x2545F4914F6CDD1DLL));
        return Lanes(_mm256_cvtepi64_ps(_mm256_srai_epi64(product, 11)));
#else
        return Lanes(lanes_avx2::draws_to_float(lanes_avx2::xorshift64star(x)));
#endif
    }
};

struct OneBankTools {
    using Noise = OneBankNoise;

    // fir_filter_pair with accumulator k holding [partial k of the first output | of the second].
    template <typename M>
    ENGINE_ALWAYS_INLINE static void filter_pair(FirRing& ring, Lanes& first, Lanes& second,
                                                 M mask) {
        const std::size_t p = fir_push(ring, first, second);
        const Lanes* w = &ring.frames[p];
        // Frame 0 is the second output's alone, its product the partial sum's start.
        __m256 c0 = _mm256_insertf128_ps(_mm256_setzero_ps(), (FIR_TAP_LANES[0] * w[0]).v, 1);
        __m256 c1 = _mm256_setzero_ps(), c2 = _mm256_setzero_ps(), c3 = _mm256_setzero_ps();
        for (std::size_t j = 1; j < FIR_TAP_COUNT; j += 4) {
            c0 = feed_both(c0, FILTER_PAIR_TAPS[j], w[j]);
            c1 = feed_both(c1, FILTER_PAIR_TAPS[j + 1], w[j + 1]);
            c2 = feed_both(c2, FILTER_PAIR_TAPS[j + 2], w[j + 2]);
            c3 = feed_both(c3, FILTER_PAIR_TAPS[j + 3], w[j + 3]);
        }
        // The window's last frame is the first output's alone.
        c0 = feed_half<0x0F>(c0, FILTER_PAIR_TAPS[FIR_TAP_COUNT], w[FIR_TAP_COUNT]);
        const __m256 out = _mm256_add_ps(_mm256_add_ps(c0, c1), _mm256_add_ps(c2, c3));
        first = select(mask, Lanes(_mm256_castps256_ps128(out)), first);
        second = select(mask, Lanes(_mm256_extractf128_ps(out, 1)), second);
    }

    ENGINE_ALWAYS_INLINE static void push(FirRing& ring, Lanes first, Lanes second) {
        fir_push(ring, first, second);
    }

    ENGINE_ALWAYS_INLINE static Lanes decimate(DecimationRing& ring, Lanes first, Lanes second) {
        return fir_decimate(ring, first, second);
    }

    // fir_decimate_two with accumulator k holding [partial (k + 2) mod 4 of the first output |
    // partial k of the second]: frame d feeds accumulator d mod 4 in both halves. Summed as
    // (c0 + c1) + (c2 + c3), the low half is (a2 + a3) + (a0 + a1), which the exchange of the
    // outer sum's operands leaves equal to fir_decimate's (a0 + a1) + (a2 + a3).
    ENGINE_ALWAYS_INLINE static void decimate_two(DecimationRing& ring,
                                                  const std::array<Lanes, 2>& a,
                                                  const std::array<Lanes, 2>& b, Lanes& out_a,
                                                  Lanes& out_b) {
        fir_push(ring, a[0], a[1]);
        const std::size_t p = fir_push(ring, b[0], b[1]);
        const Lanes* w = &ring.frames[p];
        __m256 c0 = _mm256_setzero_ps(), c1 = _mm256_setzero_ps(), c2 = _mm256_setzero_ps(),
               c3 = _mm256_setzero_ps();
        // Frames 0 and 1 are the second output's alone.
        c0 = feed_half<0xF0>(c0, DECIMATE_PAIR_TAPS[0], w[0]);
        c1 = feed_half<0xF0>(c1, DECIMATE_PAIR_TAPS[1], w[1]);
        for (std::size_t d = 2; d < 82; d += 4) {
            c2 = feed_both(c2, DECIMATE_PAIR_TAPS[d], w[d]);
            c3 = feed_both(c3, DECIMATE_PAIR_TAPS[d + 1], w[d + 1]);
            c0 = feed_both(c0, DECIMATE_PAIR_TAPS[d + 2], w[d + 2]);
            c1 = feed_both(c1, DECIMATE_PAIR_TAPS[d + 3], w[d + 3]);
        }
        static_assert(FIR_TAP_COUNT == 85 && DecimationRing::LENGTH == FIR_TAP_COUNT + 2);
        c2 = feed_both(c2, DECIMATE_PAIR_TAPS[82], w[82]);
        c3 = feed_both(c3, DECIMATE_PAIR_TAPS[83], w[83]);
        c0 = feed_both(c0, DECIMATE_PAIR_TAPS[84], w[84]);
        // Frames 85 and 86 are the first output's alone.
        c1 = feed_half<0x0F>(c1, DECIMATE_PAIR_TAPS[85], w[85]);
        c2 = feed_half<0x0F>(c2, DECIMATE_PAIR_TAPS[86], w[86]);
        const __m256 out = _mm256_add_ps(_mm256_add_ps(c0, c1), _mm256_add_ps(c2, c3));
        out_a = Lanes(_mm256_castps256_ps128(out));
        out_b = Lanes(_mm256_extractf128_ps(out, 1));
    }
};

}  // namespace
}  // namespace engine
