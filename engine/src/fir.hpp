#pragma once

#include <array>
#include <cstddef>

#include "engine/src/lanes.hpp"

namespace engine {

inline constexpr std::size_t FIR_TAP_COUNT = 85;
// Half-band-ish low-pass at the oversampled rate; FIR_TAPS[0] weights the newest frame.
extern const std::array<float, FIR_TAP_COUNT> FIR_TAPS;

// Oscillator-stream ring: one frame more than the taps, so both frames of a pair are filtered
// in one pass. Stored twice in a row so every window is contiguous.
struct FirRing {
  static constexpr std::size_t LENGTH = FIR_TAP_COUNT + 1;
  std::array<Lanes, 2 * LENGTH> frames;
  std::size_t pos = 0;

  void clear_lane(std::size_t lane);
};

// Decimation ring: the taps' frames and two more, so two outputs in a row can share one pass;
// mirrored.
struct DecimationRing {
  static constexpr std::size_t LENGTH = FIR_TAP_COUNT + 2;
  std::array<Lanes, 2 * LENGTH> frames;
  std::size_t pos = 0;

  void clear_lane(std::size_t lane);
};

struct Fir {
  std::array<Lanes, FIR_TAP_COUNT> taps;  // each tap in all four lanes

  Fir();
  // Audio thread. Writes the raw frames (older first) into the ring and replaces each by its
  // filtered value in the lanes where mask is set; other lanes keep their raw values.
  void filter_pair(FirRing& ring, Lanes& first, Lanes& second, Lanes mask) const;
  // Audio thread. Only writes the raw frames (no lane is filtered).
  static void push_pair(FirRing& ring, Lanes first, Lanes second);
  // Audio thread. Writes both frames and returns the filtered value at the newer one.
  Lanes decimate(DecimationRing& ring, Lanes first, Lanes second) const;
  // Audio thread. Two decimations in a row, (a0, a1) then (b0, b1), with each frame loaded once
  // for both outputs; the same values as two calls of decimate.
  void decimate_two(DecimationRing& ring, const std::array<Lanes, 2>& a, const std::array<Lanes, 2>& b, Lanes& out_a,
                    Lanes& out_b) const;
};

}  // namespace engine
