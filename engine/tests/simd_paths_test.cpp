// The SIMD paths: how the process picks one, and that each renders the SSE2 path's very bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/src/poly_engine.hpp"
#include "engine/src/simd.hpp"
#include "engine/tests/poly_engine_probe.hpp"
#include "engine/tests/product_defaults.hpp"

namespace engine {
namespace {

// One row of the choice table. `supported` is indexed sse2, avx2, avx512, as the masks below show,
// and `refusal` is empty when the request is honoured or absent.
struct ChoiceCase {
    const char* request;  // null: unset
    std::array<bool, 3> supported;
    SimdPath path;
    const char* refusal;
};

TEST(SimdChoice, FollowsTheRequestTheCpuCanRun) {
    constexpr std::array<bool, 3> ALL{true, true, true};
    constexpr std::array<bool, 3> AVX2_ONLY{true, true, false};
    constexpr std::array<bool, 3> SSE2_ONLY{true, false, false};
    // With no request, the widest supported path wins. A request the CPU can't run falls back to
    // the widest it can, with a refusal that says why. An unknown name falls back the same way;
    // matching is case sensitive, so "AVX2" is unknown.
    const ChoiceCase cases[] = {
        {nullptr, ALL, SimdPath::Avx512, ""},
        {nullptr, AVX2_ONLY, SimdPath::Avx2, ""},
        {nullptr, SSE2_ONLY, SimdPath::Sse2, ""},
        {"sse2", ALL, SimdPath::Sse2, ""},
        {"avx2", ALL, SimdPath::Avx2, ""},
        {"avx512", ALL, SimdPath::Avx512, ""},
        {"avx512", AVX2_ONLY, SimdPath::Avx2,
         "POLYMOBBET_SIMD=avx512 is refused: this CPU lacks AVX-512 (F, DQ, VL and BW); the engine "
         "uses avx2"},
        {"avx2", SSE2_ONLY, SimdPath::Sse2,
         "POLYMOBBET_SIMD=avx2 is refused: this CPU lacks AVX2; the engine uses sse2"},
        {"AVX2", ALL, SimdPath::Avx512,
         "POLYMOBBET_SIMD=\"AVX2\" names no SIMD path (sse2, avx2 or avx512); the engine uses "
         "avx512"},
        {"neon", SSE2_ONLY, SimdPath::Sse2,
         "POLYMOBBET_SIMD=\"neon\" names no SIMD path (sse2, avx2 or avx512); the engine uses "
         "sse2"},
    };
    for (const ChoiceCase& c : cases) {
        // A null pointer becomes nullopt, keeping an unset variable apart from a set one; a
        // string_view built from null would be undefined.
        const std::optional<std::string_view> request =
            c.request != nullptr ? std::optional<std::string_view>(c.request) : std::nullopt;
        const SimdChoice choice = choose_simd_path(request, c.supported);
        const std::string label = c.request != nullptr ? c.request : "(unset)";
        EXPECT_EQ(choice.path, c.path) << label;
        EXPECT_EQ(choice.refusal, c.refusal) << label;
    }
}

TEST(SimdChoice, ProcessPathIsOneTheCpuRuns) {
    // SSE2 is treated as the baseline every CPU here runs. The process-wide path must be runnable,
    // and an engine built for a path the CPU lacks must throw rather than run.
    EXPECT_TRUE(cpu_supports(SimdPath::Sse2));
    EXPECT_TRUE(cpu_supports(simd_path()));
    for (const SimdPath p : SIMD_PATHS) {
        if (!cpu_supports(p)) {
            EXPECT_THROW(PolyEngine(48000.0, p), std::invalid_argument) << simd_path_name(p);
        }
    }
}

// Sixteen voices through every effect, the banks coming and going so that every grouping of
// them renders: notes start one by one, overflow into stealing, change wave and mixer while
// they sound, and end one by one; a reset cuts in, and slices of odd lengths cut the ticks.
std::vector<float> render_every_effect(SimdPath path) {
    using enum curves::ParamIndex;
    auto e = std::make_unique<PolyEngine>(48000.0, path);
    // Called before any render, so the renders compared below begin alike.
    PolyEngineProbe::fix_noise_seeds(*e, 48000.0);
    set_product_defaults(*e);
    // Chorus, delay, reverb and the limiter on, so every effect reaches the output.
    const std::pair<uint32_t, float> patch[] = {
        {SELECT, 0},   {BALANCE, 0.5f},        {RESO, 0.5f},   {CHORUS_ON, 1}, {CHORUS_HISS, 0.2f},
        {DELAY_ON, 1}, {DELAY_FEEDBACK, 0.6f}, {REVERB_ON, 1}, {LIMIT, 1},
    };
    for (const auto& [index, value] : patch) e->set_param(index, value);
    // Reset after the patch, as engine_with does.
    e->reset();

    struct ScriptStep {
        uint32_t frame;
        enum { On, Off, Set, Reset } kind;
        // Note number, or parameter index for Set; `b` is the velocity or the value.
        uint32_t a;
        float b;
    };
    std::vector<ScriptStep> script;
    // Twenty notes 700 frames apart, more than the sixteen voices, so the last four steal.
    for (uint32_t v = 0; v < 20; ++v) script.push_back({700 * v, ScriptStep::On, 36 + 3 * v, 0.9f});
    script.push_back({9000, ScriptStep::Set, WAVE, 1});
    script.push_back({11000, ScriptStep::Set, SELECT, 1});
    script.push_back({13000, ScriptStep::Set, WAVE, 3});
    script.push_back({15000, ScriptStep::Set, SELECT, 4});
    // Releases run 400 frames apart, from 17000 to 24600.
    for (uint32_t v = 0; v < 20; ++v)
        script.push_back({17000 + 400 * v, ScriptStep::Off, 36 + 3 * v, 0});
    script.push_back({27000, ScriptStep::Set, SELECT, 0});
    for (uint32_t v = 0; v < 6; ++v)
        script.push_back({28000 + 900 * v, ScriptStep::On, 50 + 2 * v, 0.7f});
    // The reset lands while the notes struck from 28000 still sound.
    script.push_back({31000, ScriptStep::Reset, 0, 0});
    for (uint32_t v = 0; v < 9; ++v)
        script.push_back({31000 + 300 * v, ScriptStep::On, 40 + 5 * v, 0.8f});
    for (uint32_t v = 0; v < 9; ++v)
        script.push_back({38000 + 700 * v, ScriptStep::Off, 40 + 5 * v, 0});
    // The sort is stable, so equal frames keep push order: at 31000 the Reset, pushed first, runs
    // before that frame's note on.
    std::stable_sort(script.begin(), script.end(),
                     [](const ScriptStep& x, const ScriptStep& y) { return x.frame < y.frame; });

    constexpr uint32_t FRAMES = 60000;
    // Every slice fits the 512-frame buffers; the cycle of odd lengths splits control ticks at
    // varying points.
    const uint32_t slices[] = {1, 37, 64, 300, 256, 5};
    std::vector<float> out;
    std::vector<float> left(512), right(512);
    float* channels[] = {left.data(), right.data()};
    std::size_t next = 0, slice = 0;
    for (uint32_t pos = 0; pos < FRAMES;) {
        // Every step due at or before `pos` is applied before the next render.
        for (; next < script.size() && script[next].frame <= pos; ++next) {
            const ScriptStep& s = script[next];
            switch (s.kind) {
                case ScriptStep::On:
                    e->handle_event(note_on_event(static_cast<uint8_t>(s.a), s.b));
                    break;
                case ScriptStep::Off:
                    e->handle_event(note_off_event(static_cast<uint8_t>(s.a)));
                    break;
                case ScriptStep::Set:
                    e->set_param(s.a, s.b);
                    break;
                case ScriptStep::Reset:
                    e->reset();
                    break;
            }
        }
        // A slice never crosses the next step. At pos 1 the cycle gives 37, and the step at 700
        // allows it; near 700 the distance to the step wins.
        const uint32_t until = next < script.size() ? script[next].frame : FRAMES;
        const uint32_t n =
            std::min({slices[slice++ % std::size(slices)], until - pos, FRAMES - pos});
        e->render(channels, 2, n);
        // Each slice appends left then right. The layout depends only on the slice lengths, which
        // are the same for every path.
        out.insert(out.end(), left.begin(), left.begin() + n);
        out.insert(out.end(), right.begin(), right.begin() + n);
        pos += n;
    }
    return out;
}

TEST(SimdPaths, EveryPathRendersTheSse2Bits) {
    const std::vector<float> sse2 = render_every_effect(SimdPath::Sse2);
    for (const SimdPath p : SIMD_PATHS) {
        // The SSE2 render is the reference, so that path is not compared with itself.
        if (p == SimdPath::Sse2) continue;
        if (!cpu_supports(p)) {
            // An unsupported path is reported and skipped, not failed.
            std::cout << "[ SKIPPED  ] this CPU has no " << simd_path_name(p) << " path\n";
            continue;
        }
        const std::vector<float> wide = render_every_effect(p);
        // Different sizes would make the index loop below read out of range, so this must stop the
        // test.
        ASSERT_EQ(wide.size(), sse2.size());
        std::size_t differ = 0;
        std::size_t first = wide.size();
        for (std::size_t i = 0; i < wide.size(); ++i) {
            // Bit patterns, not ==: −0 and +0 differ, and NaNs match only when identical.
            if (std::bit_cast<uint32_t>(wide[i]) != std::bit_cast<uint32_t>(sse2[i])) {
                // Keeps the first mismatch index; `first` stays at the size when none is found.
                if (differ++ == 0) first = i;
            }
        }
        EXPECT_EQ(differ, 0u) << simd_path_name(p) << ": first difference at sample " << first;
    }
}

}  // namespace
}  // namespace engine
