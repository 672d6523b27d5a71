// The bank renderers for four banks side by side, compiled with the AVX-512 flags and
// -ffp-contract=off.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start some results from an undefined register it then warns about.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "engine/src/bank_groups.hpp"
#include "engine/src/bank_pass.hpp"
#include "engine/src/lanes_avx512.hpp"
#include "engine/src/one_bank_avx.hpp"

namespace engine {

namespace {
struct Here {};
}  // namespace

constinit const SingleKernels AVX512_SINGLE_KERNELS =
    pass::Renderers<Here, Lanes, OneBankTools>::single_kernels();
constinit const GroupKernels AVX512_QUAD_KERNELS = pass::Renderers<Here, Lanes16>::group_kernels();

}  // namespace engine
