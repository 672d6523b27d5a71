#include "dsp/src/page_touch.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>

#include "dsp/src/fx/zeroed_buffer.hpp"

namespace dsp {
namespace {

constexpr size_t PAGE = 4096;

// AddressSanitizer's shadow of a range faults in on the first checked access after the range
// was populated without one (madvise), so a count of zero faults holds only without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SHADOW_FAULTS = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SHADOW_FAULTS = true;
#else
constexpr bool SHADOW_FAULTS = false;
#endif
#else
constexpr bool SHADOW_FAULTS = false;
#endif

constexpr size_t PAGES = 16;

uint64_t thread_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<uint64_t>(usage.ru_minflt) + static_cast<uint64_t>(usage.ru_majflt);
}

// Fresh anonymous pages, unmapped when done.
struct FreshPages {
    unsigned char* data = nullptr;

    FreshPages() {
        void* p =
            mmap(nullptr, PAGES * PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) data = static_cast<unsigned char*>(p);
    }
    ~FreshPages() {
        if (data) munmap(data, PAGES * PAGE);
    }
    FreshPages(const FreshPages&) = delete;
    FreshPages& operator=(const FreshPages&) = delete;

    // Faults taken writing one byte in every page.
    uint64_t write_faults() const {
        const uint64_t before = thread_faults();
        auto* v = static_cast<volatile unsigned char*>(data);
        for (size_t p = 0; p < PAGES; ++p) v[p * PAGE + 7] = static_cast<unsigned char>(p);
        return thread_faults() - before;
    }
};

TEST(PageTouch, TheCountSeesAFreshPageFaultIn) {
    FreshPages pages;
    ASSERT_NE(pages.data, nullptr);
    EXPECT_GE(pages.write_faults(), PAGES);
}

// Both ways, over a range that starts and ends inside a page, on pages fresh, read once (the
// shared zero page) and written: afterwards writing any page of the range faults nothing, and
// every byte holds what it held.
TEST(PageTouch, EveryPageOfTheRangeIsWritableAfterwardsAndKeepsItsBytes) {
    for (auto* touch : {&touch_pages, &touch_each_page}) {
        const char* way = touch == &touch_pages ? "touch_pages" : "touch_each_page";
        FreshPages pages;
        ASSERT_NE(pages.data, nullptr);
        std::memset(pages.data + 2 * PAGE, 0x5A, PAGE);  // written
        const volatile unsigned char* v = pages.data;
        EXPECT_EQ(v[5 * PAGE + 1], 0);  // read once
        touch(pages.data + 100, PAGES * PAGE - 200);
        const uint64_t faults = pages.write_faults();
        if (!SHADOW_FAULTS) {
            EXPECT_EQ(faults, 0u) << way;
        }
        for (size_t i = 0; i < PAGES * PAGE; ++i) {
            const unsigned char expected = i / PAGE == 2 ? 0x5A : 0;
            if (i % PAGE == 7) continue;  // written by write_faults
            ASSERT_EQ(pages.data[i], expected) << way << " at " << i;
        }
    }
}

TEST(PageTouch, ZeroedBufferPrefaultMapsEveryPage) {
    if (SHADOW_FAULTS) GTEST_SKIP() << "AddressSanitizer's shadow memory faults of its own";
    fx::ZeroedBuffer buffer(PAGES * PAGE / sizeof(float));
    buffer.prefault();
    const uint64_t before = thread_faults();
    for (size_t i = 0; i < buffer.size(); i += PAGE / sizeof(float)) buffer[i] = 1.0f;
    EXPECT_EQ(thread_faults() - before, 0u);
}

}  // namespace
}  // namespace dsp
