#include "dsp/src/page_touch.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace dsp {

namespace {

// The smallest page size of the platforms we build for: larger pages are only touched more
// than once.
constexpr uintptr_t PAGE_BYTES = 4096;

// The kernel populates the whole range in one call, without a trap per page: over ten times
// faster than touching where each fault is dear (virtual machines). Linux 5.14 on; false where
// the kernel lacks it or part of the range is not writable memory.
bool populate_writable(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = start - start % page;
    return madvise(reinterpret_cast<void*>(first), start + bytes - first, MADV_POPULATE_WRITE) == 0;
#else
    (void)data;
    (void)bytes;
    return false;
#endif
}

}  // namespace

void touch_pages(void* data, size_t bytes) {
    if (data == nullptr || bytes == 0) return;
    if (!populate_writable(data, bytes)) touch_each_page(data, bytes);
}

void touch_each_page(void* data, size_t bytes) {
    if (data == nullptr || bytes == 0) return;
    auto* const base = static_cast<volatile unsigned char*>(data);
    const auto start = reinterpret_cast<uintptr_t>(data);
    // The first byte, then the first byte of each later page the range reaches.
    for (size_t offset = 0; offset < bytes; offset += PAGE_BYTES - (start + offset) % PAGE_BYTES)
        base[offset] = base[offset];
}

}  // namespace dsp
