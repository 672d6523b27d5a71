// The bank renderers for two banks side by side, compiled with -mavx2 -ffp-contract=off.
#include "engine/src/bank_groups.hpp"
#include "engine/src/bank_pass.hpp"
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

}  // namespace

constinit const GroupKernels AVX2_PAIR_KERNELS = {2, pass::block_table<PairRenderer, GroupFn>()};

}  // namespace engine
