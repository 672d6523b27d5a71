#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace dsp::fx::testing {

// Counts of global operator new calls made while counting is on (fx_allocation_counter.cpp).
extern std::atomic<bool> counting_allocations;
extern std::atomic<int> allocations;

// A stereo render buffer, processed in place.
struct Stereo {
    std::vector<float> l, r;

    explicit Stereo(size_t frames) : l(frames, 0.0f), r(frames, 0.0f) {}
    size_t size() const { return l.size(); }
};

// Runs a stage over frames [from, to) in chunks of at most 64, as the effect chain does.
template <typename Stage>
void run(Stage& stage, Stereo& s, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, s.size());
    for (size_t n = from; n < to; n += 64) {
        const auto count = static_cast<uint32_t>(std::min<size_t>(64, to - n));
        stage.process(s.l.data() + n, s.r.data() + n, count);
    }
}

// Deterministic white noise in -amplitude..amplitude plus an offset.
inline Stereo noise(size_t frames, float amplitude, float offset = 0.0f, uint64_t seed = 1) {
    Stereo s(frames);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    const auto next = [&x, amplitude, offset] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return offset + amplitude * (static_cast<float>(x >> 40) * (2.0f / 16777216.0f) - 1.0f);
    };
    for (size_t n = 0; n < frames; ++n) {
        s.l[n] = next();
        s.r[n] = next();
    }
    return s;
}

// A sine tone burst of the given length under a Hann window, starting at frame 0.
inline std::vector<float> tone_burst(size_t frames, size_t length, double hz, double rate) {
    std::vector<float> v(frames, 0.0f);
    for (size_t n = 0; n < std::min(frames, length); ++n) {
        const double w =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(n) + 0.5) /
                                 static_cast<double>(length));
        v[n] = static_cast<float>(
            w * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate));
    }
    return v;
}

inline bool is_subnormal(float v) { return v != 0.0f && std::fabs(v) < 1.17549435e-38f; }

inline double energy(const std::vector<float>& v, size_t from, size_t to) {
    double e = 0.0;
    for (size_t n = from; n < std::min(to, v.size()); ++n) e += static_cast<double>(v[n]) * v[n];
    return e;
}

// A stage that faded out after loud noise and then wakes sounds exactly like one whose lines held
// only zeros, given the same settings and input, also after `grown` (applied 1000 frames after
// waking) makes it read further back than what it wrote since.
template <typename Stage, typename Params>
void expect_wake_from_empty(const Params& on, const Params& grown, double rate = 48000.0) {
    Params off = on;
    off.on = false;
    const auto history = [&](Stage& stage, float level) {
        stage.set_params(on);
        Stereo before = noise(48000, level);
        run(stage, before);
        stage.set_params(off);
        Stereo fade(48000);
        run(stage, fade);
        ASSERT_FALSE(stage.audible());
    };
    Stage old(rate), reference(rate);
    history(old, 0.5f);
    history(reference, 0.0f);
    Stereo a = noise(96000, 0.5f, 0.0f, 7), b = a;
    for (Stage* stage : {&old, &reference}) {
        Stereo& s = stage == &old ? a : b;
        stage->set_params(on);
        run(*stage, s, 0, 1000);
        stage->set_params(grown);
        run(*stage, s, 1000);
    }
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.r, b.r);
}

// Switched off after 0.1 s of noise and back on 10 ms later, while its fade-out still runs, a
// stage keeps what it holds: the left output over [from, to) carries more than `least` energy.
template <typename Stage, typename Params>
void expect_cut_fade_keeps_tail(const Params& on, size_t from, size_t to, double least) {
    Params off = on;
    off.on = false;
    Stage stage(48000.0);
    stage.set_params(on);
    Stereo s = noise(std::max<size_t>(to, 5280), 0.5f);
    for (size_t n = 4800; n < s.size(); ++n) s.l[n] = s.r[n] = 0.0f;
    run(stage, s, 0, 4800);
    stage.set_params(off);
    run(stage, s, 4800, 5280);
    stage.set_params(on);
    run(stage, s, 5280);
    EXPECT_GT(energy(s.l, from, to), least);
}

}  // namespace dsp::fx::testing
