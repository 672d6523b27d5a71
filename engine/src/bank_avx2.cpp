// The bank renderers for two banks side by side, compiled with -mavx2 -ffp-contract=off.
#include "engine/src/bank_groups.hpp"
#include "engine/src/bank_pass.hpp"
#include "engine/src/lanes_avx2.hpp"
#include "engine/src/one_bank_avx.hpp"

namespace engine {

namespace {
struct Here {};
}  // namespace

constinit const SingleKernels AVX2_SINGLE_KERNELS =
    pass::Renderers<Here, Lanes, OneBankTools>::single_kernels();
constinit const GroupKernels AVX2_PAIR_KERNELS = pass::Renderers<Here, Lanes8>::group_kernels();

}  // namespace engine
