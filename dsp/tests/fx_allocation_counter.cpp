// Replaces the global operator new of the test program so tests can count allocations. In a file
// of its own, so no caller sees the replacement's body.
#include <cstdlib>
#include <new>

#include "dsp/tests/fx_test_support.hpp"

namespace dsp::fx::testing {
std::atomic<bool> counting_allocations{false};
std::atomic<int> allocations{0};
}  // namespace dsp::fx::testing

void* operator new(std::size_t size) {
    if (dsp::fx::testing::counting_allocations.load()) ++dsp::fx::testing::allocations;
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
