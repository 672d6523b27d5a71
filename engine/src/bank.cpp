#include "engine/src/bank.hpp"

#include <atomic>
#include <stdexcept>
#include <string>

namespace engine {

namespace {
std::atomic<uint64_t> noise_seed_counter{0};
}

NoiseSource NoiseSource::create() {
  return NoiseSource(seed_for(noise_seed_counter.fetch_add(1, std::memory_order_relaxed)));
}

Bank::Bank(double sample_rate, const std::array<NoiseSource, LANE_COUNT>& noise)
    : noise_sources_(noise), render_fn_(&render_sawtooth_duet) {
  set_sample_rate(sample_rate);
  for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) reset_lane(lane);
}

void Bank::set_sample_rate(double sample_rate) {
  fs2_ = 2.0 * sample_rate;
  if (!(fs2_ > 0.0)) throw std::invalid_argument("sample rate must be positive, was " + std::to_string(sample_rate));
}

void Bank::reset_lane(std::size_t) {}
void Bank::set_lane(std::size_t, double, double, double, double, double, const LaneParams&) {}
double Bank::chorus_lfo(std::size_t) const { return 0.0; }
void Bank::set_osc_phases(std::size_t, uint32_t) {}

#define STUB(name) Lanes name(Bank&) { return Lanes::zero(); }
STUB(render_triangle_duet) STUB(render_triangle_ring) STUB(render_triangle_pitched_noise) STUB(render_triangle_white_noise)
STUB(render_square_duet) STUB(render_square_ring) STUB(render_square_pitched_noise) STUB(render_square_white_noise)
STUB(render_sawtooth_duet) STUB(render_sawtooth_ring) STUB(render_sawtooth_pitched_noise) STUB(render_sawtooth_white_noise)
STUB(render_chorus_duet) STUB(render_chorus_ring) STUB(render_chorus_pitched_noise) STUB(render_chorus_white_noise)

Bank make_bank(double sample_rate) {
  const std::array<NoiseSource, LANE_COUNT> noise{NoiseSource::create(), NoiseSource::create(),
                                                  NoiseSource::create(), NoiseSource::create()};
  return Bank(sample_rate, noise);
}

}  // namespace engine
