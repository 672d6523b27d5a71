#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/src/bank.hpp"
#include "engine/src/simd.hpp"

namespace engine {

// A renderer of several banks side by side, one per lane group of a wide register: n samples of
// the banks load_from[i] into outs[i], their state written back to store_to[i] (null for a slot
// that only fills the register), with their rings side by side in rings.
using GroupFn = void (*)(Bank* const* load_from, Bank* const* store_to, std::byte* rings,
                         Lanes* const* outs, uint32_t n);

struct GroupKernels {
    std::size_t banks;                 // banks per register
    std::array<GroupFn, 16> by_block;  // by Bank::block_index()
};

// One bank alone, by Bank::block_index().
using SingleKernels = std::array<BlockFn, 16>;

extern const SingleKernels SSE2_SINGLE_KERNELS;
// Defined by the sources compiled for those instruction sets; called only where the CPU has them.
extern const SingleKernels AVX2_SINGLE_KERNELS;
extern const GroupKernels AVX2_PAIR_KERNELS;
extern const SingleKernels AVX512_SINGLE_KERNELS;
extern const GroupKernels AVX512_QUAD_KERNELS;

// Layout stand-in for a wide lane type of W floats: the same size and alignment.
template <std::size_t W>
struct alignas(4 * W) WideFrame {
    using Ints = WideFrame;
    float f[W];
};
inline constexpr std::size_t GROUP_RINGS_BYTES = sizeof(BankRingsT<WideFrame<16>>);

inline constexpr uint32_t MAX_SEGMENT = 32;

// Which running banks render together on a SIMD path, and the rings of those that do: a bank in
// a group keeps its rings in the group's storage, side by side with the others', until it
// leaves the group. Audio thread.
class BankGroups {
public:
    explicit BankGroups(SimdPath path);
    SimdPath path() const { return path_; }

    // n (at most MAX_SEGMENT) samples of banks[running[i]] into outs[i], for count running banks
    // in rising order.
    void render(Bank* banks, const uint32_t* running, uint32_t count, Lanes* const* outs,
                uint32_t n);
    // Gives every grouped bank its rings back: before anything but render reads or writes them.
    void release_all(Bank* banks);

private:
    static constexpr std::size_t MAX_GROUPS = 2;
    static constexpr std::size_t MAX_SLOTS = 4;
    static constexpr int8_t EMPTY = -1;
    using Slots = std::array<int8_t, MAX_SLOTS>;
    struct Group {
        const GroupKernels* kernels = nullptr;  // null: not in use
        Slots bank{EMPTY, EMPTY, EMPTY, EMPTY};
    };

    void set_kernels(Bank* banks, std::size_t g, const GroupKernels* kernels);
    void release(Bank* banks, std::size_t g, std::size_t slot);
    void take(Bank* banks, std::size_t g, std::size_t slot, int8_t b);

    SimdPath path_;
    const SingleKernels* single_;
    std::array<Group, MAX_GROUPS> groups_{};
    alignas(64) std::array<std::array<std::byte, GROUP_RINGS_BYTES>, MAX_GROUPS> rings_{};
    std::array<Lanes, MAX_SEGMENT> unused_out_{};
};

}  // namespace engine
