// The bank renderers for four banks side by side, compiled with the AVX-512 flags and
// -ffp-contract=off.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start some results from an undefined register it then warns about.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "engine/src/bank_groups.hpp"
#include "engine/src/bank_pass.hpp"
#include "engine/src/one_bank_avx.hpp"
#include "engine/src/lanes_avx512.hpp"

namespace engine {

namespace {

static_assert(sizeof(BankRingsT<Lanes16>) == sizeof(BankRingsT<WideFrame<16>>) &&
              alignof(BankRingsT<Lanes16>) == alignof(BankRingsT<WideFrame<16>>) &&
              offsetof(BankRingsT<Lanes16>, decimation) == offsetof(BankRingsT<WideFrame<16>>, decimation));

template <int WAVE, int MIX>
struct QuadRenderer {
  static void run(Bank* const* load_from, Bank* const* store_to, std::byte* rings, Lanes* const* outs, uint32_t n) {
    pass::render<Lanes16, WAVE, MIX>(load_from, store_to, *reinterpret_cast<BankRingsT<Lanes16>*>(rings), outs, n);
  }
};

template <int WAVE, int MIX>
struct SingleRenderer {
  static void run(Bank& bank, Lanes* out, uint32_t n) {
    Bank* const banks[1] = {&bank};
    Lanes* const outs[1] = {out};
    pass::render<Lanes, WAVE, MIX, OneBankTools>(banks, banks, BankAccess::rings(bank), outs, n);
  }
};

}  // namespace

constinit const SingleKernels AVX512_SINGLE_KERNELS = pass::block_table<SingleRenderer, BlockFn>();
constinit const GroupKernels AVX512_QUAD_KERNELS = {4, pass::block_table<QuadRenderer, GroupFn>()};

}  // namespace engine
