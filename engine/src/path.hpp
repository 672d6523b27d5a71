#pragma once

#include <tuple>

#include "engine/src/lanes.hpp"

namespace engine {

// Per-lane signal path of a bank: band-limiting residuals, shapers and the two voice filters.

// Step residual R(d) at d oversampled steps from a unit-2 jump: nonzero for |d| < 2, odd in d.
ENGINE_ALWAYS_INLINE Lanes step_residual(Lanes d) {
  const Lanes a = abs(d);
  const Lanes a2 = a * a;
  const Lanes near = (((Lanes::splat(2.0f / 3.0f) - a * Lanes::splat(0.25f)) * a2 - Lanes::splat(4.0f / 3.0f)) * a) +
                     Lanes::splat(1.0f);
  const Lanes t = max(Lanes::splat(2.0f) - a, Lanes::zero());
  const Lanes t2 = t * t;
  const Lanes far = t2 * t2 * Lanes::splat(1.0f / 12.0f);
  const Lanes r = select(a < Lanes::splat(1.0f), near, far);
  return copy_sign(r, d);
}

// Corner residual T(d), to be scaled by 8 x (cycles per step): nonzero for |d| < 2, even in d.
ENGINE_ALWAYS_INLINE Lanes corner_residual(Lanes d) {
  const Lanes a = abs(d);
  const Lanes a2 = a * a;
  const Lanes near =
      ((((a * Lanes::splat(1.0f / 40.0f) - Lanes::splat(1.0f / 12.0f)) * a2 + Lanes::splat(1.0f / 3.0f)) * a -
        Lanes::splat(0.5f)) *
       a) +
      Lanes::splat(7.0f / 30.0f);
  const Lanes t = max(Lanes::splat(2.0f) - a, Lanes::zero());
  const Lanes t2 = t * t;
  const Lanes far = t2 * t2 * t * Lanes::splat(1.0f / 120.0f);
  return select(a < Lanes::splat(1.0f), near, far);
}

// Distance in steps from a discontinuity, given the phase minus the discontinuity's phase and
// the increment; zero-weight (|d| >= 2 is masked out) where the increment is 0.
struct EdgeDistance {
  Lanes d;
  Lanes active;  // |d| < 2 and increment > 0
};
ENGINE_ALWAYS_INLINE EdgeDistance edge_distance(LaneInts phase_from_edge, Lanes increment) {
  const Lanes offset = phase_from_edge.to_float_signed();
  const Lanes positive = increment > Lanes::zero();
  const Lanes safe_inc = select(positive, increment, Lanes::splat(1.0f));
  const Lanes d = offset / safe_inc;
  return {d, positive & (abs(d) < Lanes::splat(2.0f))};
}

// Padé tanh, saturating to the sign beyond its crossing with 1.
ENGINE_ALWAYS_INLINE Lanes tanh_approx(Lanes u) {
  const Lanes u2 = u * u;
  const Lanes u4 = u2 * u2;
  const Lanes num = u * (Lanes::splat(21.0f) * u4 + Lanes::splat(1260.0f) * u2 + Lanes::splat(10395.0f));
  const Lanes den = u4 * u2 + Lanes::splat(210.0f) * u4 + Lanes::splat(4725.0f) * u2 + Lanes::splat(10395.0f);
  const Lanes inside = abs(u) < Lanes::splat(4.373126f);
  return select(inside, num / den, copy_sign(Lanes::splat(1.0f), u));
}

// Saturation gain tanh(x)/x of the same approximation.
ENGINE_ALWAYS_INLINE Lanes saturation_gain(Lanes x) {
  const Lanes x2 = x * x;
  const Lanes x4 = x2 * x2;
  const Lanes num = Lanes::splat(21.0f) * x4 + Lanes::splat(1260.0f) * x2 + Lanes::splat(10395.0f);
  const Lanes den = x4 * x2 + Lanes::splat(210.0f) * x4 + Lanes::splat(4725.0f) * x2 + Lanes::splat(10395.0f);
  const Lanes a = abs(x);
  const Lanes inside = a < Lanes::splat(4.373126f);
  // Lanes beyond the crossing are rare: skip the blends when there are none.
  if (all(inside)) return num / den;
  // Beyond the crossing, 1/|x|: one division serves both branches.
  return select(inside, num, Lanes::splat(1.0f)) / select(inside, den, a);
}

// sin(2 pi p) for a 32-bit phase: parabola refined once.
ENGINE_ALWAYS_INLINE Lanes sin_cycle(LaneInts phase) {
  // t in [-1, 1) covers one cycle starting at p = 1/2; sin(2 pi p) = -sin(pi t).
  const Lanes t = bipolar_phase(phase);
  const Lanes y = Lanes::splat(4.0f) * (t - t * abs(t));
  const Lanes refined = Lanes::splat(0.225f) * (y * abs(y) - y) + y;
  return -refined;
}
ENGINE_ALWAYS_INLINE Lanes cos_cycle(LaneInts phase) { return sin_cycle(phase + LaneInts::splat(0x40000000u)); }

struct HighPassState {
  Lanes k, s1, s2, u, h_prev, kh_prev;

  auto bit_fields() const { return std::tie(k, s1, s2, u, h_prev, kh_prev); }
};
struct LowPassState {
  Lanes k, s1, s2, u, v, kh;

  auto bit_fields() const { return std::tie(k, s1, s2, u, v, kh); }
};

// One oversampled step of the high-pass for input x and coefficient g; returns its output.
ENGINE_ALWAYS_INLINE Lanes highpass(HighPassState& st, Lanes x, Lanes g) {
  const Lanes quarter = Lanes::splat(0.25f);
  const Lanes c015 = Lanes::splat(0.15f);
  const Lanes one = Lanes::splat(1.0f);
  const Lanes a = max(quarter, saturation_gain(c015 * st.h_prev)) * g;
  const Lanes e = max(quarter, saturation_gain(c015 * st.u)) * g;
  const Lanes m = saturation_gain(st.kh_prev * Lanes::splat(1.0f / 12.0f)) * st.k;
  const Lanes one_e = one + e;
  const Lanes h = (x - st.s1 - one_e * st.s2) / (one_e * (a + one) + a - e * m);
  const Lanes b = (a + one) * h + st.s2;
  const Lanes two = Lanes::splat(2.0f);
  st.s1 = two * (x - b) - st.s1;
  st.s2 = two * (b - h) - st.s2;
  st.u = b - m * h;
  st.h_prev = h;
  st.kh_prev = st.k * h;
  return h;
}

// One oversampled step of the low-pass for input x and coefficient g; returns its output.
ENGINE_ALWAYS_INLINE Lanes lowpass(LowPassState& st, Lanes x, Lanes g) {
  const Lanes quarter = Lanes::splat(0.25f);
  const Lanes c015 = Lanes::splat(0.15f);
  const Lanes one = Lanes::splat(1.0f);
  const Lanes a = saturation_gain(st.kh * Lanes::splat(1.0f / 12.0f)) * st.k;
  const Lanes e = max(quarter, saturation_gain(c015 * st.v)) * g;
  const Lanes m = max(quarter, saturation_gain(c015 * (x - st.u))) * g;
  const Lanes one_e = e + one;
  const Lanes a_e = a + e;
  const Lanes b = (st.s2 * a_e + (x * m + st.s1) * one_e) / ((m + one + e) * one_e - a_e * e);
  const Lanes y = (e * b + st.s2) / one_e;
  const Lanes two = Lanes::splat(2.0f);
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
