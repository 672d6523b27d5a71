#include "engine/src/fir.hpp"

namespace engine {

const std::array<float, FIR_TAP_COUNT> FIR_TAPS = {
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

namespace {
template <std::size_t N>
void clear_lane_of(std::array<Lanes, N>& frames, std::size_t lane) {
  for (Lanes& f : frames) f.set(lane, 0.0f);
}
}  // namespace

void FirRing::clear_lane(std::size_t lane) { clear_lane_of(frames, lane); }
void DecimationRing::clear_lane(std::size_t lane) { clear_lane_of(frames, lane); }

Fir::Fir() {
  for (std::size_t k = 0; k < FIR_TAP_COUNT; ++k) taps[k] = Lanes::splat(FIR_TAPS[k]);
}

namespace {
// Moves the write position down by one per frame and stores each frame twice.
template <typename Ring>
std::size_t push(Ring& ring, Lanes first, Lanes second) {
  constexpr std::size_t L = Ring::LENGTH;
  std::size_t p = ring.pos == 0 ? L - 1 : ring.pos - 1;
  ring.frames[p] = first;
  ring.frames[p + L] = first;
  p = p == 0 ? L - 1 : p - 1;
  ring.frames[p] = second;
  ring.frames[p + L] = second;
  ring.pos = p;
  return p;
}
}  // namespace

void Fir::push_pair(FirRing& ring, Lanes first, Lanes second) { push(ring, first, second); }

// The sums run in four interleaved partial sums: one long chain of additions would leave the
// adder waiting on its own latency.
static_assert((FIR_TAP_COUNT - 1) % 4 == 0);

namespace {
// Pins a value to a register: otherwise the compiler reloads it for its second use, and loads,
// not arithmetic, are what bound these loops.
ENGINE_ALWAYS_INLINE void in_register(Lanes& x) {
#if defined(__GNUC__)
  asm("" : "+x"(x.v));
#else
  (void)x;
#endif
}

// Frame x feeds two outputs, the older one through tap_older and the newer through tap. The
// older product comes first: it is tap_older's last use, then x's, so neither needs a copy.
// Returns tap, which the next frame's older output takes.
ENGINE_ALWAYS_INLINE Lanes feed(Lanes x, Lanes tap, Lanes tap_older, Lanes& older, Lanes& newer) {
  in_register(x);
  in_register(tap);
  older += tap_older * x;
  newer += x * tap;
  return tap;
}
}  // namespace

void Fir::filter_pair(FirRing& ring, Lanes& first, Lanes& second, Lanes mask) const {
  const std::size_t p = push(ring, first, second);

  // One pass: frame j of the window (j steps older than the second frame) feeds tap j of the
  // second output and tap j - 1 of the first, so each frame and each tap is loaded once.
  const Lanes* w = &ring.frames[p];
  const Lanes* h = taps.data();
  Lanes h_prev = h[0];
  in_register(h_prev);
  Lanes s0 = h_prev * w[0], s1 = Lanes::zero(), s2 = Lanes::zero(), s3 = Lanes::zero();
  Lanes f0 = Lanes::zero(), f1 = Lanes::zero(), f2 = Lanes::zero(), f3 = Lanes::zero();
  for (std::size_t j = 1; j < FIR_TAP_COUNT; j += 4) {
    const Lanes h0 = feed(w[j], h[j], h_prev, f0, s0);
    const Lanes h1 = feed(w[j + 1], h[j + 1], h0, f1, s1);
    const Lanes h2 = feed(w[j + 2], h[j + 2], h1, f2, s2);
    h_prev = feed(w[j + 3], h[j + 3], h2, f3, s3);
  }
  f0 += h_prev * w[FIR_TAP_COUNT];
  const Lanes out_second = (s0 + s1) + (s2 + s3);
  const Lanes out_first = (f0 + f1) + (f2 + f3);
  first = select(mask, out_first, first);
  second = select(mask, out_second, second);
}

Lanes Fir::decimate(DecimationRing& ring, Lanes first, Lanes second) const {
  const std::size_t p = push(ring, first, second);

  const Lanes* w = &ring.frames[p];
  const Lanes* h = taps.data();
  Lanes s0 = Lanes::zero(), s1 = Lanes::zero(), s2 = Lanes::zero(), s3 = Lanes::zero();
  for (std::size_t k = 0; k + 4 <= FIR_TAP_COUNT; k += 4) {
    s0 += h[k] * w[k];
    s1 += h[k + 1] * w[k + 1];
    s2 += h[k + 2] * w[k + 2];
    s3 += h[k + 3] * w[k + 3];
  }
  s0 += h[FIR_TAP_COUNT - 1] * w[FIR_TAP_COUNT - 1];
  return (s0 + s1) + (s2 + s3);
}

void Fir::decimate_two(DecimationRing& ring, const std::array<Lanes, 2>& a, const std::array<Lanes, 2>& b,
                       Lanes& out_a, Lanes& out_b) const {
  push(ring, a[0], a[1]);
  const std::size_t p = push(ring, b[0], b[1]);

  // Frame d of the window is tap d of output b and tap d - 2 of output a. Each output sums tap k
  // into partial sum k mod 4, in rising k, as decimate does.
  const Lanes* w = &ring.frames[p];
  const Lanes* h = taps.data();
  Lanes a0 = Lanes::zero(), a1 = Lanes::zero(), a2 = Lanes::zero(), a3 = Lanes::zero();
  Lanes b0 = Lanes::zero(), b1 = Lanes::zero(), b2 = Lanes::zero(), b3 = Lanes::zero();
  Lanes h0 = h[0], h1 = h[1];
  in_register(h0);
  in_register(h1);
  {
    Lanes w0 = w[0], w1 = w[1];
    in_register(w0);
    in_register(w1);
    b0 += w0 * h0;
    b1 += w1 * h1;
  }
  // h0, h1 hold taps d - 2 and d - 1 on entry.
  for (std::size_t d = 2; d < 82; d += 4) {
    const Lanes hd0 = feed(w[d], h[d], h0, a0, b2);
    const Lanes hd1 = feed(w[d + 1], h[d + 1], h1, a1, b3);
    h0 = feed(w[d + 2], h[d + 2], hd0, a2, b0);
    h1 = feed(w[d + 3], h[d + 3], hd1, a3, b1);
  }
  // Frames 82 to 86: the last taps of b (82 to 84) and of a (80 to 84).
  static_assert(FIR_TAP_COUNT == 85 && DecimationRing::LENGTH >= FIR_TAP_COUNT + 2);
  const Lanes h82 = feed(w[82], h[82], h0, a0, b2);
  const Lanes h83 = feed(w[83], h[83], h1, a1, b3);
  const Lanes h84 = feed(w[84], h[84], h82, a2, b0);
  a3 += h83 * w[85];
  a0 += h84 * w[86];
  out_a = (a0 + a1) + (a2 + a3);
  out_b = (b0 + b1) + (b2 + b3);
}

}  // namespace engine
