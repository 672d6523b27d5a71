#pragma once

#include <tuple>

#include "engine/src/lanes.hpp"

namespace engine {

// Per-lane signal path of a bank: band-limiting residuals, shapers and the two voice filters.

// Step residual R(d) at d oversampled steps from a unit-2 jump: nonzero for |d| < 2, odd in d.
template <typename L>
ENGINE_ALWAYS_INLINE L step_residual(L d) {
    const L a = abs(d);
    const L a2 = a * a;
    const L near =
        (((L::splat(2.0f / 3.0f) - a * L::splat(0.25f)) * a2 - L::splat(4.0f / 3.0f)) * a) +
        L::splat(1.0f);
    const L t = max(L::splat(2.0f) - a, L::zero());
    const L t2 = t * t;
    const L far = t2 * t2 * L::splat(1.0f / 12.0f);
    const L r = select(a < L::splat(1.0f), near, far);
    return copy_sign(r, d);
}

// Corner residual T(d), to be scaled by 8 x (cycles per step): nonzero for |d| < 2, even in d.
template <typename L>
ENGINE_ALWAYS_INLINE L corner_residual(L d) {
    const L a = abs(d);
    const L a2 = a * a;
    const L near =
        ((((a * L::splat(1.0f / 40.0f) - L::splat(1.0f / 12.0f)) * a2 + L::splat(1.0f / 3.0f)) * a -
          L::splat(0.5f)) *
         a) +
        L::splat(7.0f / 30.0f);
    const L t = max(L::splat(2.0f) - a, L::zero());
    const L t2 = t * t;
    const L far = t2 * t2 * t * L::splat(1.0f / 120.0f);
    return select(a < L::splat(1.0f), near, far);
}

// Distance in steps from a discontinuity, given the phase minus the discontinuity's phase and
// the increment; zero-weight (|d| >= 2 is masked out) where the increment is 0.
template <typename L>
struct EdgeDistance {
    L d;
    typename L::Mask active;  // |d| < 2 and increment > 0
};
template <typename L>
ENGINE_ALWAYS_INLINE EdgeDistance<L> edge_distance(typename L::Ints phase_from_edge, L increment) {
    const L offset = phase_from_edge.to_float_signed();
    const auto positive = increment > L::zero();
    const L safe_inc = select(positive, increment, L::splat(1.0f));
    const L d = offset / safe_inc;
    return {d, positive & (abs(d) < L::splat(2.0f))};
}

// Padé tanh, saturating to the sign beyond its crossing with 1.
template <typename L>
ENGINE_ALWAYS_INLINE L tanh_approx(L u) {
    const L u2 = u * u;
    const L u4 = u2 * u2;
    const L num = u * (L::splat(21.0f) * u4 + L::splat(1260.0f) * u2 + L::splat(10395.0f));
    const L den = u4 * u2 + L::splat(210.0f) * u4 + L::splat(4725.0f) * u2 + L::splat(10395.0f);
    const auto inside = abs(u) < L::splat(4.373126f);
    return select(inside, num / den, copy_sign(L::splat(1.0f), u));
}

// Saturation gain tanh(x)/x of the same approximation.
template <typename L>
ENGINE_ALWAYS_INLINE L saturation_gain(L x) {
    const L x2 = x * x;
    const L x4 = x2 * x2;
    const L num = L::splat(21.0f) * x4 + L::splat(1260.0f) * x2 + L::splat(10395.0f);
    const L den = x4 * x2 + L::splat(210.0f) * x4 + L::splat(4725.0f) * x2 + L::splat(10395.0f);
    const L a = abs(x);
    const auto inside = a < L::splat(4.373126f);
    // Lanes beyond the crossing are rare: skip the blends when there are none.
    if (all(inside)) return num / den;
    // Beyond the crossing, 1/|x|: one division serves both branches.
    return select(inside, num, L::splat(1.0f)) / select(inside, den, a);
}

// sin(2 pi p) for a 32-bit phase: parabola refined once.
template <typename I>
ENGINE_ALWAYS_INLINE typename I::Floats sin_cycle(I phase) {
    using L = typename I::Floats;
    // t in [-1, 1) covers one cycle starting at p = 1/2; sin(2 pi p) = -sin(pi t).
    const L t = bipolar_phase(phase);
    const L y = L::splat(4.0f) * (t - t * abs(t));
    const L refined = L::splat(0.225f) * (y * abs(y) - y) + y;
    return -refined;
}
template <typename I>
ENGINE_ALWAYS_INLINE typename I::Floats cos_cycle(I phase) {
    return sin_cycle(phase + I::splat(0x40000000u));
}

template <typename L>
struct HighPassStateT {
    L k, s1, s2, u, h_prev, kh_prev;

    auto bit_fields() const { return std::tie(k, s1, s2, u, h_prev, kh_prev); }
};
template <typename L>
struct LowPassStateT {
    L k, s1, s2, u, v, kh;

    auto bit_fields() const { return std::tie(k, s1, s2, u, v, kh); }
};
using HighPassState = HighPassStateT<Lanes>;
using LowPassState = LowPassStateT<Lanes>;

// One oversampled step of the high-pass for input x and coefficient g; returns its output.
template <typename L>
ENGINE_ALWAYS_INLINE L highpass(HighPassStateT<L>& st, L x, L g) {
    const L quarter = L::splat(0.25f);
    const L c015 = L::splat(0.15f);
    const L one = L::splat(1.0f);
    const L a = max(quarter, saturation_gain(c015 * st.h_prev)) * g;
    const L e = max(quarter, saturation_gain(c015 * st.u)) * g;
    const L m = saturation_gain(st.kh_prev * L::splat(1.0f / 12.0f)) * st.k;
    const L one_e = one + e;
    const L h = (x - st.s1 - one_e * st.s2) / (one_e * (a + one) + a - e * m);
    const L b = (a + one) * h + st.s2;
    const L two = L::splat(2.0f);
    st.s1 = two * (x - b) - st.s1;
    st.s2 = two * (b - h) - st.s2;
    st.u = b - m * h;
    st.h_prev = h;
    st.kh_prev = st.k * h;
    return h;
}

// One oversampled step of the low-pass for input x and coefficient g; returns its output.
template <typename L>
ENGINE_ALWAYS_INLINE L lowpass(LowPassStateT<L>& st, L x, L g) {
    const L quarter = L::splat(0.25f);
    const L c015 = L::splat(0.15f);
    const L one = L::splat(1.0f);
    const L a = saturation_gain(st.kh * L::splat(1.0f / 12.0f)) * st.k;
    const L e = max(quarter, saturation_gain(c015 * st.v)) * g;
    const L m = max(quarter, saturation_gain(c015 * (x - st.u))) * g;
    const L one_e = e + one;
    const L a_e = a + e;
    const L b = (st.s2 * a_e + (x * m + st.s1) * one_e) / ((m + one + e) * one_e - a_e * e);
    const L y = (e * b + st.s2) / one_e;
    const L two = L::splat(2.0f);
    st.s1 = two * (b - a * y) - st.s1;
    st.s2 = two * y - st.s2;
    st.u = b;
    st.v = b - y;
    st.kh = st.k * y;
    return y;
}

// Filter coefficient g for a cutoff f at the oversampled rate fs2, held inside 1e-6..0.45 x fs2.
double prewarp(double f, double fs2);

}  // namespace engine
