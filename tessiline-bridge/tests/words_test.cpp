/*
 * Tests AtomicWords, a Words block of 32-bit words. A new block starts at zero, and the
 * read-modify-write calls return the value found before the change. A run read fills its whole
 * destination, with zeros past the end. Any index past the end returns 0 and changes nothing,
 * whichever operation uses it.
 */
#include "tessiline-bridge/src/words.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tessiline::bridge {
namespace {

TEST(AtomicWords, StartsAtZeroAndReportsItsLength) {
    // A new block of 5 words is all zero.
    AtomicWords words(5);
    EXPECT_EQ(words.len(), 5u);
    EXPECT_FALSE(words.is_empty());
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(words.load(i), 0u);
    EXPECT_TRUE(AtomicWords(0).is_empty());
}

TEST(AtomicWords, ReadWriteModifyOperations) {
    AtomicWords words(4);
    words.store(0, 7);
    EXPECT_EQ(words.swap(0, 9), 7u);
    EXPECT_EQ(words.load(0), 9u);

    EXPECT_EQ(words.fetch_or(1, 0b0101), 0u);
    EXPECT_EQ(words.fetch_or(1, 0b0010), 0b0101u);
    EXPECT_EQ(words.load(1), 0b0111u);

    words.store(2, 0xFFFFFFFFu);
    // 0xFFFFFFFF + 2 wraps round to 1; the call returns the value before the add.
    EXPECT_EQ(words.fetch_add(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(words.load(2), 1u) << "fetch_add wraps";

    // compare_exchange reports whether it stored the new value, and the value it found.
    CompareExchange hit = words.compare_exchange(3, 0, 42);
    EXPECT_TRUE(hit.success);
    EXPECT_EQ(hit.value, 0u);
    CompareExchange miss = words.compare_exchange(3, 0, 43);
    EXPECT_FALSE(miss.success);
    EXPECT_EQ(miss.value, 42u) << "a failed exchange reports the word found";
    EXPECT_EQ(words.load(3), 42u);
}

TEST(AtomicWords, FetchMaxIsUnsigned) {
    AtomicWords words(1);
    EXPECT_EQ(words.fetch_max(0, 5), 0u);
    EXPECT_EQ(words.fetch_max(0, 3), 5u);
    EXPECT_EQ(words.load(0), 5u);
    // The comparison is unsigned, so 0x80000000 is larger than 5 and replaces it.
    EXPECT_EQ(words.fetch_max(0, 0x80000000u), 5u);
    EXPECT_EQ(words.load(0), 0x80000000u) << "a set top bit is large, not negative";
}

TEST(AtomicWords, ReadCopiesARunAndZeroFillsPastTheEnd) {
    AtomicWords words(4);
    for (uint32_t i = 0; i < 4; ++i) words.store(i, 10 + i);
    std::array<uint32_t, 3> run{};
    // Copies as many words as the destination holds, starting at the given index.
    words.read(1, run);
    EXPECT_EQ(run, (std::array<uint32_t, 3>{11, 12, 13}));

    std::array<uint32_t, 3> tail{9, 9, 9};
    // From index 2 only two words exist, so the third slot is overwritten with 0 rather than left
    // at 9.
    words.read(2, tail);
    EXPECT_EQ(tail, (std::array<uint32_t, 3>{12, 13, 0}));

    std::array<uint32_t, 2> beyond{9, 9};
    // A start index wholly past the end fills the destination with zeros.
    words.read(100, beyond);
    EXPECT_EQ(beyond, (std::array<uint32_t, 2>{0, 0}));
}

// Every operation with an index past the end answers 0 (or failure) and leaves
// the block untouched.
TEST(AtomicWords, IndicesPastTheEndChangeNothing) {
    struct Case {
        std::string name;
        std::function<uint32_t(Words&, size_t)> op;
    };
    // Each case returns one number, so a single check covers every operation; compare_exchange
    // maps success to 1, so a wrongly successful exchange fails the check.
    const std::vector<Case> cases = {
        {"load", [](Words& w, size_t i) { return w.load(i); }},
        {"store",
         [](Words& w, size_t i) {
             w.store(i, 5);
             return 0u;
         }},
        {"swap", [](Words& w, size_t i) { return w.swap(i, 5); }},
        {"fetch_or", [](Words& w, size_t i) { return w.fetch_or(i, 5); }},
        {"fetch_add", [](Words& w, size_t i) { return w.fetch_add(i, 5); }},
        {"fetch_max", [](Words& w, size_t i) { return w.fetch_max(i, 5); }},
        {"compare_exchange",
         [](Words& w, size_t i) {
             CompareExchange r = w.compare_exchange(i, 0, 5);
             return r.success ? 1u : r.value;
         }},
    };
    for (const Case& c : cases) {
        // Indices just past the end, one further, and 2^40, which no 32-bit index could reach.
        for (size_t index : {size_t{3}, size_t{4}, size_t{1} << 40}) {
            AtomicWords words(3);
            // Distinct values 100 to 102, so a write to any word would show.
            for (uint32_t i = 0; i < 3; ++i) words.store(i, 100 + i);
            EXPECT_EQ(c.op(words, index), 0u) << c.name << " at " << index;
            for (uint32_t i = 0; i < 3; ++i)
                EXPECT_EQ(words.load(i), 100 + i) << c.name << " at " << index;
        }
    }
}

}  // namespace
}  // namespace tessiline::bridge
