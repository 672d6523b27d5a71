/*
 * Static accessors read a Bank's per-lane values from `lanes_` and its running per-lane state from
 * the `Lanes`-wide members (`osc1_`, `balance_`, `hp_g_`, `hp_`, `lp_`), so tests can compare what
 * a control tick set with what rendering has reached. Two helpers write state: `stop_lfo` zeroes
 * the LFO increment, and `set_noise_seed` replaces a lane's noise source. `render_one` renders a
 * single sample.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/src/bank.hpp"

namespace engine {

// Read access to a bank's lane state for the tests.
struct BankProbe {
    // No lane index is checked here, so callers must pass one below LANE_COUNT.
    static uint32_t osc1_target(const Bank& b, std::size_t lane) { return b.lanes_[lane].osc1.inc; }
    static uint32_t osc2_target(const Bank& b, std::size_t lane) { return b.lanes_[lane].osc2.inc; }
    static uint32_t osc1_inc(const Bank& b, std::size_t lane) { return b.osc1_.inc.get(lane); }
    static uint32_t osc1_phase(const Bank& b, std::size_t lane) { return b.osc1_.phase.get(lane); }
    // Converts the stored step to signed, so a falling increment reads as negative; a stored
    // 0xFFFFFFFF reads as -1.
    static int32_t osc1_inc_step(const Bank& b, std::size_t lane) {
        return static_cast<int32_t>(b.osc1_.inc_step.get(lane));
    }
    static float balance(const Bank& b, std::size_t lane) { return b.balance_.current.get(lane); }
    static bool osc2_filtered(const Bank& b, std::size_t lane) {
        return b.lanes_[lane].osc2_filtered;
    }
    static bool shaped_filtered(const Bank& b, std::size_t lane) {
        return b.lanes_[lane].shaped_filtered;
    }
    static float hp_g_target(const Bank& b, std::size_t lane) { return b.lanes_[lane].hp_g; }
    static float lp_g_target(const Bank& b, std::size_t lane) { return b.lanes_[lane].lp_g; }
    static float hp_g(const Bank& b, std::size_t lane) { return b.hp_g_.current.get(lane); }
    static float hp_k(const Bank& b, std::size_t lane) { return b.hp_.k.get(lane); }
    static float lp_k(const Bank& b, std::size_t lane) { return b.lp_.k.get(lane); }
    static double lp_octave(const Bank& b, std::size_t lane) {
        return b.lanes_[lane].lp_octave.current;
    }
    static double lp_octave_target(const Bank& b, std::size_t lane) {
        return b.lanes_[lane].lp_octave.target;
    }
    static double hp_octave_target(const Bank& b, std::size_t lane) {
        return b.lanes_[lane].hp_octave.target;
    }
    static uint32_t lfo_inc(const Bank& b) { return b.lfo_inc_; }
    static void stop_lfo(Bank& b) { b.lfo_inc_ = 0; }
    // One base-rate sample per lane, as a segment of length 1.
    static std::array<float, LANE_COUNT> render_one(Bank& b) {
        Lanes out;
        // A count of 1 makes `render_block` write only the first `Lanes` entry, which `out` holds.
        b.render_block(&out, 1);
        return out.to_array();
    }
    // A fixed noise seed, taken by the next reset of the lane.
    static void set_noise_seed(Bank& b, std::size_t lane, uint64_t seed) {
        b.noise_sources_[lane] = NoiseSource(seed);
    }
};

}  // namespace engine
