#pragma once

#include <array>
#include <cstddef>

#include "engine/src/lanes.hpp"

namespace engine {

inline constexpr std::size_t FIR_TAP_COUNT = 85;
// Half-band-ish low-pass at the oversampled rate; FIR_TAPS[0] weights the newest frame.
inline constexpr std::array<float, FIR_TAP_COUNT> FIR_TAPS = {
    0.00208588224f,   0.0161020663f,    0.0623331666f,    0.156523228f,     0.2764768f,
    0.345757931f,     0.280199498f,     0.0812562108f,    -0.123983487f,    -0.177928984f,
    -0.0538162701f,   0.100881599f,     0.118183374f,     -0.00203345972f,  -0.100370876f,
    -0.0606506057f,   0.0493863896f,    0.0800285786f,    0.00150552148f,   -0.0681606755f,
    -0.0363305137f,   0.0408086292f,    0.0512749515f,    -0.0110107083f,   -0.0494541973f,
    -0.0129017122f,   0.0369381085f,    0.0272026602f,    -0.0200913027f,   -0.0317490995f,
    0.00402498897f,   0.0286517665f,    0.00807140209f,   -0.0209961329f,   -0.0149501627f,
    0.0118249087f,    0.0169083811f,    -0.00348497718f,  -0.0151948901f,   -0.00265135849f,
    0.0114093451f,    0.00615428435f,   -0.00702657923f,  -0.007302274f,    0.00311251311f,
    0.00676568551f,   -0.000235826257f, -0.00531535782f,  -0.00148152851f,  0.00359491142f,
    0.00219466072f,   -0.00205375836f,  -0.00221692305f,  0.000902023981f,  0.00186955126f,
    -0.000164381505f, -0.0013934793f,   -0.000229949088f, 0.000936111377f,  0.000383031496f,
    -0.000567861716f, -0.000391408917f, 0.000306856644f,  0.000329545845f,  -0.000141839657f,
    -0.000246354321f, 4.9480459e-05f,   0.000168711078f,  -5.27676639e-06f, -0.000107736254f,
    -1.09045504e-05f, 6.50336224e-05f,  1.31430706e-05f,  -3.76334829e-05f, -9.96224389e-06f,
    2.12232808e-05f,  5.75322565e-06f,  -1.18748585e-05f, -2.27950204e-06f, 6.68126404e-06f,
    -1.57502654e-07f, -3.78110371e-06f, 2.6215771e-06f,   -7.74540752e-07f, 8.91220253e-08f,
};
// The same taps, each in all four lanes.
extern const std::array<Lanes, FIR_TAP_COUNT> FIR_TAP_LANES;

// Oscillator-stream ring: one frame more than the taps, so both frames of a pair are filtered
// in one pass. Stored twice in a row so every window is contiguous. L is the lane type: one
// bank's four lanes, or the lanes of several banks side by side.
template <typename L>
struct FirRingT {
    static constexpr std::size_t LENGTH = FIR_TAP_COUNT + 1;
    std::array<L, 2 * LENGTH> frames;
    std::size_t pos = 0;

    void clear_lane(std::size_t lane) {
        for (L& f : frames) f.set(lane, 0.0f);
    }
};

// Decimation ring: the taps' frames and two more, so two outputs in a row can share one pass;
// mirrored.
template <typename L>
struct DecimationRingT {
    static constexpr std::size_t LENGTH = FIR_TAP_COUNT + 2;
    std::array<L, 2 * LENGTH> frames;
    std::size_t pos = 0;

    void clear_lane(std::size_t lane) {
        for (L& f : frames) f.set(lane, 0.0f);
    }
};

using FirRing = FirRingT<Lanes>;
using DecimationRing = DecimationRingT<Lanes>;

// Tap k in every lane of L.
template <typename L>
ENGINE_ALWAYS_INLINE L fir_tap(std::size_t k) {
    return L::broadcast(&FIR_TAPS[k]);
}
template <>
ENGINE_ALWAYS_INLINE Lanes fir_tap<Lanes>(std::size_t k) {
    return FIR_TAP_LANES[k];
}

// Moves the write position down by one per frame and stores each frame twice. Returns the new
// position, the newer frame's.
template <typename Ring, typename L>
ENGINE_ALWAYS_INLINE std::size_t fir_push(Ring& ring, L first, L second) {
    constexpr std::size_t LEN = Ring::LENGTH;
    std::size_t p = ring.pos == 0 ? LEN - 1 : ring.pos - 1;
    ring.frames[p] = first;
    ring.frames[p + LEN] = first;
    p = p == 0 ? LEN - 1 : p - 1;
    ring.frames[p] = second;
    ring.frames[p + LEN] = second;
    ring.pos = p;
    return p;
}

// The sums run in four interleaved partial sums: one long chain of additions would leave the
// adder waiting on its own latency.
static_assert((FIR_TAP_COUNT - 1) % 4 == 0);

// Frame x feeds two outputs, the older one through tap_older and the newer through tap. The
// older product comes first: it is tap_older's last use, then x's, so neither needs a copy.
// Returns tap, which the next frame's older output takes.
template <typename L>
ENGINE_ALWAYS_INLINE L fir_feed(L x, L tap, L tap_older, L& older, L& newer) {
    in_register(x);
    in_register(tap);
    older += tap_older * x;
    newer += x * tap;
    return tap;
}

// Audio thread. Writes the raw frames (older first) into the ring and replaces each by its
// filtered value in the lanes where mask is set; other lanes keep their raw values.
template <typename L, typename M>
ENGINE_ALWAYS_INLINE void fir_filter_pair(FirRingT<L>& ring, L& first, L& second, M mask) {
    const std::size_t p = fir_push(ring, first, second);

    // One pass: frame j of the window (j steps older than the second frame) feeds tap j of the
    // second output and tap j - 1 of the first, so each frame and each tap is loaded once.
    const L* w = &ring.frames[p];
    L h_prev = fir_tap<L>(0);
    in_register(h_prev);
    L s0 = h_prev * w[0], s1 = L::zero(), s2 = L::zero(), s3 = L::zero();
    L f0 = L::zero(), f1 = L::zero(), f2 = L::zero(), f3 = L::zero();
    for (std::size_t j = 1; j < FIR_TAP_COUNT; j += 4) {
        const L h0 = fir_feed(w[j], fir_tap<L>(j), h_prev, f0, s0);
        const L h1 = fir_feed(w[j + 1], fir_tap<L>(j + 1), h0, f1, s1);
        const L h2 = fir_feed(w[j + 2], fir_tap<L>(j + 2), h1, f2, s2);
        h_prev = fir_feed(w[j + 3], fir_tap<L>(j + 3), h2, f3, s3);
    }
    f0 += h_prev * w[FIR_TAP_COUNT];
    const L out_second = (s0 + s1) + (s2 + s3);
    const L out_first = (f0 + f1) + (f2 + f3);
    first = select(mask, out_first, first);
    second = select(mask, out_second, second);
}

// Audio thread. Writes both frames and returns the filtered value at the newer one.
template <typename L>
ENGINE_ALWAYS_INLINE L fir_decimate(DecimationRingT<L>& ring, L first, L second) {
    const std::size_t p = fir_push(ring, first, second);

    const L* w = &ring.frames[p];
    L s0 = L::zero(), s1 = L::zero(), s2 = L::zero(), s3 = L::zero();
    for (std::size_t k = 0; k + 4 <= FIR_TAP_COUNT; k += 4) {
        s0 += fir_tap<L>(k) * w[k];
        s1 += fir_tap<L>(k + 1) * w[k + 1];
        s2 += fir_tap<L>(k + 2) * w[k + 2];
        s3 += fir_tap<L>(k + 3) * w[k + 3];
    }
    s0 += fir_tap<L>(FIR_TAP_COUNT - 1) * w[FIR_TAP_COUNT - 1];
    return (s0 + s1) + (s2 + s3);
}

// Audio thread. Two decimations in a row, (a0, a1) then (b0, b1), with each frame loaded once
// for both outputs; the same values as two calls of fir_decimate.
template <typename L>
ENGINE_ALWAYS_INLINE void fir_decimate_two(DecimationRingT<L>& ring, const std::array<L, 2>& a,
                                           const std::array<L, 2>& b, L& out_a, L& out_b) {
    fir_push(ring, a[0], a[1]);
    const std::size_t p = fir_push(ring, b[0], b[1]);

    // Frame d of the window is tap d of output b and tap d - 2 of output a. Each output sums tap k
    // into partial sum k mod 4, in rising k, as fir_decimate does.
    const L* w = &ring.frames[p];
    L a0 = L::zero(), a1 = L::zero(), a2 = L::zero(), a3 = L::zero();
    L b0 = L::zero(), b1 = L::zero(), b2 = L::zero(), b3 = L::zero();
    L h0 = fir_tap<L>(0), h1 = fir_tap<L>(1);
    in_register(h0);
    in_register(h1);
    {
        L w0 = w[0], w1 = w[1];
        in_register(w0);
        in_register(w1);
        b0 += w0 * h0;
        b1 += w1 * h1;
    }
    // h0, h1 hold taps d - 2 and d - 1 on entry.
    for (std::size_t d = 2; d < 82; d += 4) {
        const L hd0 = fir_feed(w[d], fir_tap<L>(d), h0, a0, b2);
        const L hd1 = fir_feed(w[d + 1], fir_tap<L>(d + 1), h1, a1, b3);
        h0 = fir_feed(w[d + 2], fir_tap<L>(d + 2), hd0, a2, b0);
        h1 = fir_feed(w[d + 3], fir_tap<L>(d + 3), hd1, a3, b1);
    }
    // Frames 82 to 86: the last taps of b (82 to 84) and of a (80 to 84).
    static_assert(FIR_TAP_COUNT == 85 && DecimationRingT<L>::LENGTH >= FIR_TAP_COUNT + 2);
    const L h82 = fir_feed(w[82], fir_tap<L>(82), h0, a0, b2);
    const L h83 = fir_feed(w[83], fir_tap<L>(83), h1, a1, b3);
    const L h84 = fir_feed(w[84], fir_tap<L>(84), h82, a2, b0);
    a3 += h83 * w[85];
    a0 += h84 * w[86];
    out_a = (a0 + a1) + (a2 + a3);
    out_b = (b0 + b1) + (b2 + b3);
}

}  // namespace engine
