/*
 * Decides on each render call which running banks share one wide SIMD register, and keeps those
 * banks' rings interleaved in per-group byte storage for as long as they stay grouped. render
 * picks the candidates and sizes up to two groups for the path. Through set_kernels, release and
 * take it moves each bank's rings into or out of its lane group, then calls the group kernels.
 * Banks outside every group render alone, on their own rings, with the path's single kernels. A
 * grouped bank gets its rings back only on release, so its own rings lag until release or
 * release_all runs.
 */
#include "engine/src/bank_groups.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/src/bank_pass.hpp"

namespace engine {

namespace {

// A bank's ring, frame j steps older than the newest, to and from lane group s of a wide ring.
// Both rings are mirrored; each copy keeps the frames' order from the ring's own position.
template <typename WideRing, typename Ring>
void ring_in(WideRing& wide, const Ring& ring, std::size_t s) {
    // Lane group s occupies floats 4s..4s+3 of each wide frame, and j counts frames from each
    // ring's own position. The source index ring.pos + j is not wrapped because the mirrored array
    // holds 2 x LEN frames. The wide index wraps, and each frame is written to both halves so the
    // wide ring stays mirrored.
    constexpr std::size_t LEN = Ring::LENGTH;
    for (std::size_t j = 0; j < LEN; ++j) {
        const std::size_t d = (wide.pos + j) % LEN;
        const Lanes f = ring.frames[ring.pos + j];
        f.store(&wide.frames[d].f[4 * s]);
        f.store(&wide.frames[d + LEN].f[4 * s]);
    }
}

template <typename WideRing, typename Ring>
void ring_out(const WideRing& wide, Ring& ring, std::size_t s) {
    constexpr std::size_t LEN = Ring::LENGTH;
    for (std::size_t j = 0; j < LEN; ++j) {
        // This is the reverse copy. The wide ring is read unwrapped from its mirrored array. The
        // bank's ring is written starting at its own pos, in both halves, so that pos needs no
        // change.
        const std::size_t d = (ring.pos + j) % LEN;
        const Lanes f = Lanes::load(&wide.frames[wide.pos + j].f[4 * s]);
        ring.frames[d] = f;
        ring.frames[d + LEN] = f;
    }
}

// Oscillator 2's history, which is not mirrored.
template <typename WideHistory>
void history_in(WideHistory& wide, const PhaseHistory& h, std::size_t s) {
    // Without mirroring, both indices wrap. Each entry keeps its offset j from its ring's
    // position, so neither pos changes. Each memcpy moves one bank's four lanes as raw bytes.
    constexpr std::size_t LEN = PhaseHistory::LENGTH;
    for (std::size_t j = 0; j < LEN; ++j) {
        const std::size_t d = (wide.pos + j) % LEN;
        const std::size_t from = (h.pos + j) % LEN;
        std::memcpy(&wide.phase[d].f[4 * s], &h.phase[from], sizeof(LaneInts));
        std::memcpy(&wide.finc[d].f[4 * s], &h.finc[from], sizeof(Lanes));
    }
}

template <typename WideHistory>
void history_out(const WideHistory& wide, PhaseHistory& h, std::size_t s) {
    constexpr std::size_t LEN = PhaseHistory::LENGTH;
    for (std::size_t j = 0; j < LEN; ++j) {
        const std::size_t from = (wide.pos + j) % LEN;
        const std::size_t d = (h.pos + j) % LEN;
        std::memcpy(&h.phase[d], &wide.phase[from].f[4 * s], sizeof(LaneInts));
        std::memcpy(&h.finc[d], &wide.finc[from].f[4 * s], sizeof(Lanes));
    }
}

template <std::size_t W>
BankRingsT<WideFrame<W>>& wide_rings(std::byte* storage) {
    // The bytes hold a BankRingsT of width W, built by placement new in set_kernels; launder lets
    // this pointer reach that object.
    return *std::launder(reinterpret_cast<BankRingsT<WideFrame<W>>*>(storage));
}

template <std::size_t W>
void rings_in(std::byte* storage, const BankRings& r, std::size_t s) {
    BankRingsT<WideFrame<W>>& w = wide_rings<W>(storage);
    ring_in(w.osc1, r.osc1, s);
    ring_in(w.osc2, r.osc2, s);
    ring_in(w.shaped, r.shaped, s);
    ring_in(w.decimation, r.decimation, s);
    history_in(w.osc2_history, r.osc2_history, s);
    // A ring is valid for the group only while it is for every bank in it.
    w.osc2_valid = w.osc2_valid && r.osc2_valid;
    w.shaped_valid = w.shaped_valid && r.shaped_valid;
}

template <std::size_t W>
void rings_out(std::byte* storage, BankRings& r, std::size_t s) {
    const BankRingsT<WideFrame<W>>& w = wide_rings<W>(storage);
    ring_out(w.osc1, r.osc1, s);
    ring_out(w.osc2, r.osc2, s);
    ring_out(w.shaped, r.shaped, s);
    ring_out(w.decimation, r.decimation, s);
    history_out(w.osc2_history, r.osc2_history, s);
    // The bank takes the group's flags as they stand, since its rings now hold the frames the
    // group's passes produced for its lanes.
    r.osc2_valid = w.osc2_valid;
    r.shaped_valid = w.shaped_valid;
}

}  // namespace

// The single-bank table follows the path, with SSE2 for any path other than AVX-512 or AVX2.
BankGroups::BankGroups(SimdPath path)
    : path_(path),
      single_(path == SimdPath::Avx512 ? &AVX512_SINGLE_KERNELS
              : path == SimdPath::Avx2 ? &AVX2_SINGLE_KERNELS
                                       : &SSE2_SINGLE_KERNELS) {}

// Every held slot is released before kernels changes, because release reads the old table's bank
// count to know the stored width. The storage is then rebuilt empty, so no frame carries over
// between widths. Passing the table already in use keeps the members and their rings.
void BankGroups::set_kernels(Bank* banks, std::size_t g, const GroupKernels* kernels) {
    Group& group = groups_[g];
    if (group.kernels == kernels) return;
    for (std::size_t s = 0; s < MAX_SLOTS; ++s) {
        if (group.bank[s] != EMPTY) release(banks, g, s);
    }
    group.kernels = kernels;
    if (kernels == nullptr) return;
    // The storage takes the rings of the new width, empty.
    if (kernels->banks == 4) {
        ::new (rings_[g].data()) BankRingsT<WideFrame<16>>{};
    } else {
        ::new (rings_[g].data()) BankRingsT<WideFrame<8>>{};
    }
}

// This copies lane group slot back into the bank that held it and frees the slot. The group must
// still have kernels at this point.
void BankGroups::release(Bank* banks, std::size_t g, std::size_t slot) {
    Group& group = groups_[g];
    BankRings& r = BankAccess::rings(banks[group.bank[slot]]);
    if (group.kernels->banks == 4) {
        rings_out<16>(rings_[g].data(), r, slot);
    } else {
        rings_out<8>(rings_[g].data(), r, slot);
    }
    group.bank[slot] = EMPTY;
}

// Bank b joins at slot with its rings copied into that lane group. The group's validity flags can
// only drop as a result.
void BankGroups::take(Bank* banks, std::size_t g, std::size_t slot, int8_t b) {
    Group& group = groups_[g];
    const BankRings& r = BankAccess::rings(banks[b]);
    if (group.kernels->banks == 4) {
        rings_in<16>(rings_[g].data(), r, slot);
    } else {
        rings_in<8>(rings_[g].data(), r, slot);
    }
    group.bank[slot] = b;
}

void BankGroups::release_all(Bank* banks) {
    for (std::size_t g = 0; g < MAX_GROUPS; ++g) set_kernels(banks, g, nullptr);
}

void BankGroups::render(Bank* banks, const uint32_t* running, uint32_t count, Lanes* const* outs,
                        uint32_t n) {
    // The plan: banks rendering with the first one's renderer go side by side, as many to a
    // register as the path holds (on AVX-512 three banks fill a 512-bit register, two a 256-bit
    // one: the faster choices measured here); a lone bank renders on its own.
    std::array<int8_t, MAX_SLOTS * MAX_GROUPS> candidates{};
    std::size_t c = 0;
    // A group kernel runs one block, so only banks with the first running bank's block index can
    // group, and at most MAX_SLOTS x MAX_GROUPS are kept. With count zero, nothing becomes a
    // candidate.
    const uint8_t block = count > 0 ? banks[running[0]].block_index() : 0;
    for (uint32_t i = 0; i < count && c < candidates.size(); ++i) {
        if (banks[running[i]].block_index() == block)
            candidates[c++] = static_cast<int8_t>(running[i]);
    }
    std::array<const GroupKernels*, MAX_GROUPS> kernels{};
    std::array<std::size_t, MAX_GROUPS> first{}, size{};
    // Worked cases: on AVX2 with five candidates, group 0 takes candidates 0 and 1, group 1 takes
    // 2 and 3, and candidate 4 renders alone. On AVX-512, three candidates make one quad group
    // with a spare slot, and two fall to the pair kernels. A group given no kernels keeps size 0.
    if (path_ == SimdPath::Avx512 && c >= 3) {
        kernels[0] = &AVX512_QUAD_KERNELS;
        size[0] = std::min<std::size_t>(c, 4);
    } else if (path_ != SimdPath::Sse2 && c >= 2) {
        kernels[0] = &AVX2_PAIR_KERNELS;
        size[0] = 2;
        if (path_ == SimdPath::Avx2 && c >= 4) {
            kernels[1] = &AVX2_PAIR_KERNELS;
            first[1] = 2;
            size[1] = 2;
        }
    }
    // This is true when b lies in group g's share of the candidates, from first[g] up to first[g]
    // + size[g].
    const auto wanted = [&](std::size_t g, int8_t b) {
        const auto begin = candidates.begin() + static_cast<std::ptrdiff_t>(first[g]);
        return std::find(begin, begin + static_cast<std::ptrdiff_t>(size[g]), b) != begin + size[g];
    };

    // Banks leave the groups that no longer want them, then join those that do, keeping their
    // slots.
    for (std::size_t g = 0; g < MAX_GROUPS; ++g) {
        // A change of width has already freed every slot, so only a group whose table stays the
        // same reaches the release test.
        set_kernels(banks, g, kernels[g]);
        for (std::size_t s = 0; s < MAX_SLOTS; ++s) {
            if (groups_[g].bank[s] != EMPTY && !wanted(g, groups_[g].bank[s])) release(banks, g, s);
        }
    }
    std::array<bool, MAX_SLOTS * MAX_GROUPS> in_group{};
    for (std::size_t g = 0; g < MAX_GROUPS; ++g) {
        Group& group = groups_[g];
        // A candidate already holding a slot keeps it, so its rings stay in place. size[g] never
        // exceeds the table's bank count and unwanted members have left, so a free slot exists.
        for (std::size_t k = first[g]; k < first[g] + size[g]; ++k) {
            in_group[k] = true;
            const int8_t b = candidates[k];
            if (std::find(group.bank.begin(), group.bank.end(), b) != group.bank.end()) continue;
            const auto free =
                std::find(group.bank.begin(), group.bank.begin() + group.kernels->banks, EMPTY);
            take(banks, g, static_cast<std::size_t>(free - group.bank.begin()), b);
        }
    }

    std::array<Lanes*, MAX_SLOTS * MAX_GROUPS> out_of{};
    for (uint32_t i = 0; i < count; ++i) {
        // out_of maps a bank index to its output for the group pass below. An ungrouped bank
        // renders here at once, with the single kernel for its own block.
        out_of[running[i]] = outs[i];
        const auto k =
            std::find(candidates.begin(), candidates.begin() + c, static_cast<int8_t>(running[i]));
        const bool grouped = k != candidates.begin() + c &&
                             in_group[static_cast<std::size_t>(k - candidates.begin())];
        if (!grouped) (*single_)[banks[running[i]].block_index()](banks[running[i]], outs[i], n);
    }
    for (std::size_t g = 0; g < MAX_GROUPS; ++g) {
        const Group& group = groups_[g];
        if (group.kernels == nullptr) continue;
        // A slot nobody holds renders a copy of a member's state into scratch and keeps nothing.
        Bank* load_from[MAX_SLOTS];
        Bank* store_to[MAX_SLOTS];
        Lanes* slot_out[MAX_SLOTS];
        // Every plan gives a group with kernels two or more candidates, so this find reaches a
        // member. Its block index is the group's, because all candidates share it.
        const int8_t any_member = *std::find_if(group.bank.begin(), group.bank.end(),
                                                [](int8_t b) { return b != EMPTY; });
        for (std::size_t s = 0; s < group.kernels->banks; ++s) {
            const int8_t b = group.bank[s];
            load_from[s] = &banks[b != EMPTY ? b : any_member];
            store_to[s] = b != EMPTY ? &banks[b] : nullptr;
            // A spare slot writes into unused_out_, which holds MAX_SEGMENT samples, so n must not
            // exceed that.
            slot_out[s] = b != EMPTY ? out_of[b] : unused_out_.data();
        }
        // The kernel reinterprets rings_[g] as its lane type's rings, whose size and offsets are
        // asserted equal to the WideFrame rings built here.
        group.kernels->by_block[banks[any_member].block_index()](load_from, store_to,
                                                                 rings_[g].data(), slot_out, n);
    }
}

}  // namespace engine
