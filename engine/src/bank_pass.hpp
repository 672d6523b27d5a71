#pragma once

// The per-sample pass of the banks, written once for every lane type: one bank's four lanes
// (Lanes, SSE2) or two or four banks side by side (lanes_avx2.hpp, lanes_avx512.hpp). Each lane
// sees the same floating-point operations in the same order whichever type carries it, so every
// renderer gives the same bits. Everything here is inlined into the renderers of the source
// that includes it; those sources are compiled with their own target flags and
// -ffp-contract=off (a contracted multiply-add would round differently).

#include <array>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <type_traits>
#include <utility>

#include "dsp/src/tpt_one_pole.hpp"
#include "engine/src/bank.hpp"
#include "engine/src/bank_groups.hpp"
#include "engine/src/fir.hpp"
#include "engine/src/lanes.hpp"
#include "engine/src/path.hpp"

namespace engine {

namespace pass {

enum Mix { DUET = 0, RING = 1, PITCHED_NOISE = 2, WHITE_NOISE = 3 };
enum WaveRow { TRIANGLE = 0, SQUARE = 1, SAWTOOTH = 2, CHORUS = 3 };
inline constexpr int MIX_COUNT = 4;
inline constexpr int WAVE_ROW_COUNT = 4;

inline constexpr float PHASE_UNIT = 2.3283064365386963e-10f;  // 2^-32
inline constexpr float HALF_CYCLE = 4.656612873077393e-10f;   // 2^-31 per phase unit, as 2p - 1

template <typename L>
struct Streams {
    L o1, s2, sh;
};

// Fade toward the fundamental above a quarter cycle per step, complete at 0.45.
template <typename L>
ENGINE_ALWAYS_INLINE L fade_amount(L delta) {
    return clamp((delta - L::splat(0.25f)) * L::splat(5.0f), L::zero(), L::splat(1.0f));
}

// wave + (fundamental - wave) x k, the fundamental worked out only where some lane fades. A bank
// none of whose lanes fades keeps its wave untouched, as when it renders alone.
template <typename L, typename Fundamental>
ENGINE_ALWAYS_INLINE L faded(L wave, L k, Fundamental fundamental) {
    const auto fading = k > L::zero();
    if (!any(fading)) return wave;
    const L mixed = wave + (fundamental() - wave) * k;
    if constexpr (L::BANKS == 1) {
        return mixed;
    } else {
        return select(group_any(fading), mixed, wave);
    }
}

// Whether some lane is within two steps of the edge; a margin keeps it on the safe side of the
// exact distance test, so skipping the residual elsewhere changes nothing.
template <typename I, typename L>
ENGINE_ALWAYS_INLINE bool near_edge(I from_edge, L inc) {
    return any(abs(from_edge.to_float_signed()) < L::splat(2.5f) * inc);
}

template <typename I, typename L>
ENGINE_ALWAYS_INLINE L residual_at(I from_edge, L inc) {
    if (!near_edge(from_edge, inc)) return L::zero();
    const EdgeDistance<L> e = edge_distance(from_edge, inc);
    return step_residual(e.d) & e.active;
}

template <typename I, typename L>
ENGINE_ALWAYS_INLINE L corner_at(I from_edge, L inc) {
    if (!near_edge(from_edge, inc)) return L::zero();
    const EdgeDistance<L> e = edge_distance(from_edge, inc);
    return corner_residual(e.d) & e.active;
}

template <int WAVE, typename I, typename L>
ENGINE_ALWAYS_INLINE L oscillator1(I phase, L inc, I lfo_phase, L depth) {
    const L delta = inc * L::splat(PHASE_UNIT);
    const L k = fade_amount(delta);
    const I half = I::splat(0x80000000u);
    if constexpr (WAVE == TRIANGLE) {
        const L naive = L::splat(2.0f) * abs(bipolar_phase(phase)) - L::splat(1.0f);
        const L scale = L::splat(8.0f) * delta;
        const L wave = naive - scale * corner_at(phase, inc) + scale * corner_at(phase - half, inc);
        return faded(wave, k, [&] {
            return L::splat(static_cast<float>(8.0 / (std::numbers::pi * std::numbers::pi))) *
                   cos_cycle(phase);
        });
    } else if constexpr (WAVE == SAWTOOTH) {
        const L wave = bipolar_phase(phase) + residual_at(phase, inc);
        return faded(wave, k, [&] {
            return L::splat(static_cast<float>(-2.0 / std::numbers::pi)) * sin_cycle(phase);
        });
    } else if constexpr (WAVE == SQUARE) {
        const L naive = select(bipolar_phase(phase) < L::zero(), L::splat(-1.0f), L::splat(1.0f));
        const L wave = naive + residual_at(phase, inc) - residual_at(phase - half, inc);
        return faded(wave, k, [&] {
            return L::splat(static_cast<float>(-4.0 / std::numbers::pi)) * sin_cycle(phase);
        });
    } else {
        // Pulse: low while |p - 1/2| < w/2, the width swept by the lane LFO.
        const L v = abs(bipolar_phase(lfo_phase));
        const L m = min(L::splat(2.0f) * delta, L::splat(0.25f));
        const L w =
            clamp(L::splat(0.5f) + L::splat(0.5f) * depth * (L::splat(1.0f) - L::splat(2.0f) * v),
                  m, L::splat(1.0f) - m);
        const I half_width = truncate_to_ints(w * L::splat(2147483648.0f));  // w/2 cycles
        const I centred = phase ^ half;                                      // p - 1/2
        const L naive = select(abs(centred.to_float_signed()) * L::splat(HALF_CYCLE) < w,
                               L::splat(-1.0f), L::splat(1.0f));
        const L wave =
            naive + residual_at(centred + half_width, inc) - residual_at(centred - half_width, inc);
        return faded(wave, k, [&] {
            return L::splat(static_cast<float>(4.0 / std::numbers::pi)) * sin_cycle(half_width) *
                   cos_cycle(phase);
        });
    }
}

// How a pass filters and draws noise for lane type L: the generic FIRs and generators. A
// renderer may bring its own (a single bank on AVX2 filters both frames of a pair in one
// register), with the same operations per lane.
template <typename L>
struct GenericTools {
    using Noise = NoiseBits<L>;
    template <typename M>
    ENGINE_ALWAYS_INLINE static void filter_pair(FirRingT<L>& ring, L& first, L& second, M mask) {
        fir_filter_pair(ring, first, second, mask);
    }
    ENGINE_ALWAYS_INLINE static void push(FirRingT<L>& ring, L first, L second) {
        fir_push(ring, first, second);
    }
    ENGINE_ALWAYS_INLINE static L decimate(DecimationRingT<L>& ring, L first, L second) {
        return fir_decimate(ring, first, second);
    }
    ENGINE_ALWAYS_INLINE static void decimate_two(DecimationRingT<L>& ring,
                                                  const std::array<L, 2>& a,
                                                  const std::array<L, 2>& b, L& out_a, L& out_b) {
        fir_decimate_two(ring, a, b, out_a, out_b);
    }
};

// The running state of the banks a pass renders, held in registers and locals throughout.
template <typename L, typename Noise = NoiseBits<L>>
struct PassState {
    using I = typename L::Ints;
    OscillatorT<L> o1, o2;
    I lfo, lfo_inc;
    L depth;
    RampT<L> balance, vca, hp_g, lp_g;
    HighPassStateT<L> hp;
    LowPassStateT<L> lp;
    L osc2_mask, shaped_mask;
    Noise noise;
    L noise_gain, noise_s1, noise_s2, noise_c1, noise_c2;
};

}  // namespace pass

// Moves a pass's state between the banks and the lane type. banks[i] is the bank in slot i;
// on the way back a null slot (a lane group nobody uses) is skipped.
struct BankAccess {
    template <typename L, typename N>
    ENGINE_ALWAYS_INLINE static void load(pass::PassState<L, N>& s, Bank* const* banks) {
        visit(s, [&](auto& wide, auto field) {
            using Wide = std::remove_reference_t<decltype(wide)>;
            using Part = std::remove_reference_t<decltype(field(*banks[0]))>;
            std::array<Part, L::BANKS> parts;
            for (std::size_t i = 0; i < L::BANKS; ++i) parts[i] = field(*banks[i]);
            wide = Wide::from_parts(parts.data());
        });
        std::array<const RandomState*, L::BANKS> states;
        std::array<LaneInts, L::BANKS> inc_parts;
        std::array<Lanes, L::BANKS> depth_parts;
        for (std::size_t i = 0; i < L::BANKS; ++i) {
            states[i] = banks[i]->noise_state_.data();
            inc_parts[i] = LaneInts::splat(banks[i]->lfo_inc_);
            depth_parts[i] = Lanes::splat(banks[i]->pulse_depth_);
        }
        s.noise.load(states.data());
        s.lfo_inc = L::Ints::from_parts(inc_parts.data());
        s.depth = L::from_parts(depth_parts.data());
    }

    template <typename L, typename N>
    ENGINE_ALWAYS_INLINE static void store(pass::PassState<L, N>& s, Bank* const* banks) {
        visit(s, [&](auto& wide, auto field) {
            for (std::size_t i = 0; i < L::BANKS; ++i) {
                if (banks[i] != nullptr) field(*banks[i]) = wide.part(i);
            }
        });
        std::array<RandomState*, L::BANKS> states;
        for (std::size_t i = 0; i < L::BANKS; ++i)
            states[i] = banks[i] != nullptr ? banks[i]->noise_state_.data() : nullptr;
        s.noise.store(states.data());
    }

    ENGINE_ALWAYS_INLINE static BankRings& rings(Bank& bank) { return bank.rings_; }

private:
    // Every per-lane member a pass reads, with the bank member it comes from. The masks and the
    // noise constants are only read, but writing back what was read changes nothing.
    template <typename L, typename N, typename F>
    ENGINE_ALWAYS_INLINE static void visit(pass::PassState<L, N>& s, F f) {
        f(
            s.o1.phase, [](Bank & b) -> auto& { return b.osc1_.phase; });
        f(
            s.o1.inc, [](Bank & b) -> auto& { return b.osc1_.inc; });
        f(
            s.o1.inc_step, [](Bank & b) -> auto& { return b.osc1_.inc_step; });
        f(
            s.o1.finc, [](Bank & b) -> auto& { return b.osc1_.finc; });
        f(
            s.o1.finc_step, [](Bank & b) -> auto& { return b.osc1_.finc_step; });
        f(
            s.o2.phase, [](Bank & b) -> auto& { return b.osc2_.phase; });
        f(
            s.o2.inc, [](Bank & b) -> auto& { return b.osc2_.inc; });
        f(
            s.o2.inc_step, [](Bank & b) -> auto& { return b.osc2_.inc_step; });
        f(
            s.o2.finc, [](Bank & b) -> auto& { return b.osc2_.finc; });
        f(
            s.o2.finc_step, [](Bank & b) -> auto& { return b.osc2_.finc_step; });
        f(
            s.lfo, [](Bank & b) -> auto& { return b.lfo_phase_; });
        f(
            s.balance.current, [](Bank & b) -> auto& { return b.balance_.current; });
        f(
            s.balance.step, [](Bank & b) -> auto& { return b.balance_.step; });
        f(
            s.vca.current, [](Bank & b) -> auto& { return b.vca_.current; });
        f(
            s.vca.step, [](Bank & b) -> auto& { return b.vca_.step; });
        f(
            s.hp_g.current, [](Bank & b) -> auto& { return b.hp_g_.current; });
        f(
            s.hp_g.step, [](Bank & b) -> auto& { return b.hp_g_.step; });
        f(
            s.lp_g.current, [](Bank & b) -> auto& { return b.lp_g_.current; });
        f(
            s.lp_g.step, [](Bank & b) -> auto& { return b.lp_g_.step; });
        f(
            s.hp.k, [](Bank & b) -> auto& { return b.hp_.k; });
        f(
            s.hp.s1, [](Bank & b) -> auto& { return b.hp_.s1; });
        f(
            s.hp.s2, [](Bank & b) -> auto& { return b.hp_.s2; });
        f(
            s.hp.u, [](Bank & b) -> auto& { return b.hp_.u; });
        f(
            s.hp.h_prev, [](Bank & b) -> auto& { return b.hp_.h_prev; });
        f(
            s.hp.kh_prev, [](Bank & b) -> auto& { return b.hp_.kh_prev; });
        f(
            s.lp.k, [](Bank & b) -> auto& { return b.lp_.k; });
        f(
            s.lp.s1, [](Bank & b) -> auto& { return b.lp_.s1; });
        f(
            s.lp.s2, [](Bank & b) -> auto& { return b.lp_.s2; });
        f(
            s.lp.u, [](Bank & b) -> auto& { return b.lp_.u; });
        f(
            s.lp.v, [](Bank & b) -> auto& { return b.lp_.v; });
        f(
            s.lp.kh, [](Bank & b) -> auto& { return b.lp_.kh; });
        f(
            s.osc2_mask, [](Bank & b) -> auto& { return b.osc2_mask_; });
        f(
            s.shaped_mask, [](Bank & b) -> auto& { return b.shaped_mask_; });
        f(
            s.noise_gain, [](Bank & b) -> auto& { return b.noise_scaled_gain_; });
        f(
            s.noise_s1, [](Bank & b) -> auto& { return b.noise_s1_; });
        f(
            s.noise_s2, [](Bank & b) -> auto& { return b.noise_s2_; });
        f(
            s.noise_c1, [](Bank & b) -> auto& { return b.noise_c1_; });
        f(
            s.noise_c2, [](Bank & b) -> auto& { return b.noise_c2_; });
    }
};

namespace pass {

// Oscillator 2's sawtooth and shaped streams at one step.
template <typename L, typename I>
ENGINE_ALWAYS_INLINE L saw2(I phase, L finc, L wrap) {
    return faded(bipolar_phase(phase) + wrap, fade_amount(finc * L::splat(PHASE_UNIT)), [&] {
        return L::splat(static_cast<float>(-2.0 / std::numbers::pi)) * sin_cycle(phase);
    });
}
template <typename L, typename I>
ENGINE_ALWAYS_INLINE L shaped2(I phase, L wrap) {
    return wrap + tanh_approx(L::splat(8.0f) * bipolar_phase(phase));
}

// One pass of the banks over several samples.
template <typename L, int WAVE, int MIX, typename Tools>
class BankPass {
    using I = typename L::Ints;

public:
    ENGINE_ALWAYS_INLINE BankPass(Bank* const* load_from, BankRingsT<L>& rings) : rings_(rings) {
        BankAccess::load(s_, load_from);
        osc2_filtered_ = any(to_mask(s_.osc2_mask));
        shaped_filtered_ = any(to_mask(s_.shaped_mask));
        // While every lane's balance is a zero that stays zero, the mix is the first oscillator
        // itself, but for the sign of a -0 there (see mix), and oscillator 2's streams are made
        // only for the lanes that filter them.
        quiet_ = all_zero_bits(s_.balance.current) && all_zero_bits(s_.balance.step);
        make_saw_ = osc2_filtered_ || (MIX == DUET && !quiet_);
        make_shaped_ = shaped_filtered_ || ((MIX == RING || MIX == PITCHED_NOISE) && !quiet_);
        if (make_saw_ && !rings_.osc2_valid)
            rebuild(rings_.osc2, [](I p, L f, L w) { return saw2(p, f, w); });
        if (make_shaped_ && !rings_.shaped_valid)
            rebuild(rings_.shaped, [](I p, L, L w) { return shaped2(p, w); });
        rings_.osc2_valid = make_saw_;
        rings_.shaped_valid = make_shaped_;
    }

    ENGINE_ALWAYS_INLINE void finish(Bank* const* store_to) { BankAccess::store(s_, store_to); }

    // The two oversampled steps of one base-rate sample, up to the VCA.
    ENGINE_ALWAYS_INLINE std::array<L, 2> sample() {
        std::array<Streams<L>, 2> streams;
        std::array<I, 2> phase2;
        std::array<L, 2> finc2;
        for (std::size_t k = 0; k < 2; ++k) {
            Streams<L>& st = streams[k];
            s_.o1.inc += s_.o1.inc_step;
            s_.o1.phase += s_.o1.inc;
            s_.o1.finc += s_.o1.finc_step;
            s_.o2.inc += s_.o2.inc_step;
            s_.o2.phase += s_.o2.inc;
            s_.o2.finc += s_.o2.finc_step;
            s_.lfo += s_.lfo_inc;

            st.o1 = oscillator1<WAVE>(s_.o1.phase, s_.o1.finc, s_.lfo, s_.depth);
            phase2[k] = s_.o2.phase;
            finc2[k] = s_.o2.finc;
            PhaseHistoryT<L>& h = rings_.osc2_history;
            h.pos = h.pos == 0 ? PhaseHistoryT<L>::LENGTH - 1 : h.pos - 1;
            h.phase[h.pos] = phase2[k];
            h.finc[h.pos] = finc2[k];
            if (make_saw_ || make_shaped_) {
                const L wrap2 = residual_at(phase2[k], finc2[k]);
                if (make_saw_) st.s2 = saw2(phase2[k], finc2[k], wrap2);
                if (make_shaped_) st.sh = shaped2(phase2[k], wrap2);
            }
        }

        Tools::filter_pair(rings_.osc1, streams[0].o1, streams[1].o1, EveryLane{});
        if (make_saw_) {
            if (osc2_filtered_)
                Tools::filter_pair(rings_.osc2, streams[0].s2, streams[1].s2,
                                   to_mask(s_.osc2_mask));
            else
                Tools::push(rings_.osc2, streams[0].s2, streams[1].s2);
        }
        if (make_shaped_) {
            if (shaped_filtered_)
                Tools::filter_pair(rings_.shaped, streams[0].sh, streams[1].sh,
                                   to_mask(s_.shaped_mask));
            else
                Tools::push(rings_.shaped, streams[0].sh, streams[1].sh);
        }

        std::array<L, 2> y;
        for (std::size_t i = 0; i < 2; ++i) {
            // The gain carries the 2^-52 scale: a power of two, so the product rounds as g x (u x
            // 2^-52) would.
            const L w = s_.noise_gain * s_.noise.next();
            const L y1 = dsp::tpt_one_pole_step(w, s_.noise_s1, s_.noise_c1);
            const L y2 = dsp::tpt_one_pole_step(w, s_.noise_s2, s_.noise_c2);
            s_.balance.current += s_.balance.step;
            s_.hp_g.current += s_.hp_g.step;
            s_.lp_g.current += s_.lp_g.step;
            s_.vca.current += s_.vca.step;
            Streams<L>& st = streams[i];
            L x;
            if (quiet_ && MIX != WHITE_NOISE) {
                // (1 - a) o1 + a other with a = +0 or -0 and other finite is o1 + (+-0): o1 itself
                // unless o1 is -0, whose sum takes the sign of a x other. Only then is the stream
                // needed.
                if (!any(is_negative_zero(st.o1))) {
                    x = st.o1;
                } else {
                    const L wrap2 = residual_at(phase2[i], finc2[i]);
                    if (!make_saw_) st.s2 = saw2(phase2[i], finc2[i], wrap2);
                    if (!make_shaped_) st.sh = shaped2(phase2[i], wrap2);
                    x = mix(st, s_.balance.current, w, y1, y2);
                }
            } else {
                x = mix(st, s_.balance.current, w, y1, y2);
            }
            const L h = highpass(s_.hp, x, s_.hp_g.current);
            y[i] = s_.vca.current * lowpass(s_.lp, h, s_.lp_g.current);
        }
        return y;
    }

private:
    ENGINE_ALWAYS_INLINE static L mix(const Streams<L>& st, L a, L w, L y1, L y2) {
        L other;
        if constexpr (MIX == DUET)
            other = st.s2;
        else if constexpr (MIX == RING)
            other = st.sh * st.o1;
        else if constexpr (MIX == PITCHED_NOISE)
            other = st.sh *
                    (L::splat(23.0f) * (L::splat(0.0021318092f) * w + L::splat(0.99786818f) * y2));
        else
            other = L::splat(0.3125f) * w + L::splat(0.6875f) * y1;
        return (L::splat(1.0f) - a) * st.o1 + a * other;
    }

    // The ring of a stream as it would be had the stream been made all along: each frame from
    // oscillator 2's phase and increment at its step, zeros where the lane was cleared.
    template <typename Stream>
    ENGINE_ALWAYS_INLINE void rebuild(FirRingT<L>& ring, Stream stream) {
        const PhaseHistoryT<L>& h = rings_.osc2_history;
        constexpr std::size_t LEN = FirRingT<L>::LENGTH;
        static_assert(PhaseHistoryT<L>::LENGTH == LEN);
        for (std::size_t j = 0; j < LEN; ++j) {
            const I p = h.phase[j];
            const L f = h.finc[j];
            const L frame = select(abs(f) >= L::zero(), stream(p, f, residual_at(p, f)), L::zero());
            ring.frames[j] = frame;
            ring.frames[j + LEN] = frame;
        }
        ring.pos = h.pos;
    }

    BankRingsT<L>& rings_;
    PassState<L, typename Tools::Noise> s_;
    bool osc2_filtered_ = false, shaped_filtered_ = false;
    bool quiet_ = false, make_saw_ = true, make_shaped_ = true;
};

// n base-rate samples of the banks in slots 0..BANKS-1 (null on the way back: a slot whose
// results nobody reads) into outs[i][0..n), with the rings of all of them.
template <typename L, int WAVE, int MIX, typename Tools = GenericTools<L>>
ENGINE_ALWAYS_INLINE void render(Bank* const* load_from, Bank* const* store_to,
                                 BankRingsT<L>& rings, Lanes* const* outs, uint32_t n) {
    BankPass<L, WAVE, MIX, Tools> p(load_from, rings);
    uint32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const std::array<L, 2> a = p.sample();
        const std::array<L, 2> b = p.sample();
        L out_a, out_b;
        Tools::decimate_two(rings.decimation, a, b, out_a, out_b);
        for (std::size_t g = 0; g < L::BANKS; ++g) {
            outs[g][i] = out_a.part(g);
            outs[g][i + 1] = out_b.part(g);
        }
    }
    if (i < n) {
        const std::array<L, 2> a = p.sample();
        const L out = Tools::decimate(rings.decimation, a[0], a[1]);
        for (std::size_t g = 0; g < L::BANKS; ++g) outs[g][i] = out.part(g);
    }
    p.finish(store_to);
}

// The renderers Entry<WAVE, MIX>::run of one lane type, by a bank's block index (wave row x
// MIX_COUNT + mixer).
template <template <int, int> class Entry, typename Fn>
constexpr std::array<Fn, WAVE_ROW_COUNT * MIX_COUNT> block_table() {
    return []<int... K>(std::integer_sequence<int, K...>) {
        return std::array<Fn, WAVE_ROW_COUNT * MIX_COUNT>{
            &Entry<K / MIX_COUNT, K % MIX_COUNT>::run...};
    }
    (std::make_integer_sequence<int, WAVE_ROW_COUNT * MIX_COUNT>{});
}

// A source's renderers for lane type L and its tools, as the kernel tables hold them. Here is a
// type of that source's unnamed namespace: the renderers are then the source's own, compiled for
// its target, whatever another source instantiates.
template <typename Here, typename L, typename Tools = GenericTools<L>>
struct Renderers {
    template <int WAVE, int MIX>
    struct Group {
        static void run(Bank* const* load_from, Bank* const* store_to, std::byte* rings,
                        Lanes* const* outs, uint32_t n) {
            render<L, WAVE, MIX, Tools>(load_from, store_to,
                                        *reinterpret_cast<BankRingsT<L>*>(rings), outs, n);
        }
    };
    template <int WAVE, int MIX>
    struct Single {
        static void run(Bank& bank, Lanes* out, uint32_t n) {
            Bank* const banks[1] = {&bank};
            Lanes* const outs[1] = {out};
            render<L, WAVE, MIX, Tools>(banks, banks, BankAccess::rings(bank), outs, n);
        }
    };

    // Several banks side by side, their rings in BankGroups' storage laid out as WideFrame's.
    static constexpr GroupKernels group_kernels() {
        using Stand_in = BankRingsT<WideFrame<L::WIDTH>>;
        static_assert(sizeof(BankRingsT<L>) == sizeof(Stand_in) &&
                      alignof(BankRingsT<L>) == alignof(Stand_in) &&
                      offsetof(BankRingsT<L>, osc2_history) == offsetof(Stand_in, osc2_history) &&
                      offsetof(BankRingsT<L>, osc2_valid) == offsetof(Stand_in, osc2_valid));
        static_assert(sizeof(BankRingsT<L>) <= GROUP_RINGS_BYTES);
        return {L::BANKS, block_table<Group, GroupFn>()};
    }
    // One bank with its own rings.
    static constexpr SingleKernels single_kernels() {
        static_assert(L::BANKS == 1);
        return block_table<Single, BlockFn>();
    }
};

}  // namespace pass

}  // namespace engine
