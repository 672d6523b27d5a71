// The bank renderers for two banks side by side, compiled with -mavx2 -ffp-contract=off.
#include "engine/src/bank_groups.hpp"
#include "engine/src/bank_pass.hpp"
#include "engine/src/one_bank_avx.hpp"
#include "engine/src/lanes_avx2.hpp"

namespace engine {

namespace {

static_assert(sizeof(BankRingsT<Lanes8>) == sizeof(BankRingsT<WideFrame<8>>) &&
              alignof(BankRingsT<Lanes8>) == alignof(BankRingsT<WideFrame<8>>) &&
              offsetof(BankRingsT<Lanes8>, decimation) == offsetof(BankRingsT<WideFrame<8>>, decimation));

template <int WAVE, int MIX>
struct PairRenderer {
  static void run(Bank* const* load_from, Bank* const* store_to, std::byte* rings, Lanes* const* outs, uint32_t n) {
    pass::render<Lanes8, WAVE, MIX>(load_from, store_to, *reinterpret_cast<BankRingsT<Lanes8>*>(rings), outs, n);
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

constinit const SingleKernels AVX2_SINGLE_KERNELS = pass::block_table<SingleRenderer, BlockFn>();
constinit const GroupKernels AVX2_PAIR_KERNELS = {2, pass::block_table<PairRenderer, GroupFn>()};

}  // namespace engine
