/*
 * Implements Words over a fixed array of 32-bit atomics, all starting at 0. Every operation checks
 * its index first and treats an index past the end as reading 0 and writing nothing.
 */
#include "tessiline-bridge/src/words.hpp"

#include <algorithm>

namespace tessiline::bridge {

// make_unique value-initialises, and value-initialised atomics hold 0.
AtomicWords::AtomicWords(size_t len)
    : len_(len), words_(std::make_unique<std::atomic<uint32_t>[]>(len)) {}

size_t AtomicWords::len() const { return len_; }

uint32_t AtomicWords::load(size_t i) const {
    if (i >= len_) return 0;
    return words_[i].load(std::memory_order_acquire);
}

void AtomicWords::store(size_t i, uint32_t v) {
    if (i >= len_) return;
    words_[i].store(v, std::memory_order_release);
}

uint32_t AtomicWords::swap(size_t i, uint32_t v) {
    if (i >= len_) return 0;
    return words_[i].exchange(v, std::memory_order_acq_rel);
}

uint32_t AtomicWords::fetch_or(size_t i, uint32_t v) {
    if (i >= len_) return 0;
    return words_[i].fetch_or(v, std::memory_order_acq_rel);
}

uint32_t AtomicWords::fetch_add(size_t i, uint32_t v) {
    if (i >= len_) return 0;
    return words_[i].fetch_add(v, std::memory_order_acq_rel);
}

CompareExchange AtomicWords::compare_exchange(size_t i, uint32_t expected, uint32_t desired) {
    if (i >= len_) return {false, 0};
    bool ok = words_[i].compare_exchange_strong(expected, desired, std::memory_order_acq_rel,
                                                std::memory_order_acquire);
    return {ok, expected};
}

bool AtomicWords::is_empty() const { return len_ == 0; }

uint32_t AtomicWords::fetch_max(size_t i, uint32_t v) {
    if (i >= len_) return 0;
    uint32_t old = words_[i].load(std::memory_order_relaxed);
    // Compare_exchange_weak reloads old on failure, so the loop ends once the word is at least v
    // or v is stored: word 5, v 9 stores 9 and returns 5; word 12, v 9 returns 12.
    while (old < v && !words_[i].compare_exchange_weak(old, v, std::memory_order_acq_rel,
                                                       std::memory_order_relaxed)) {
    }
    return old;
}

void AtomicWords::read(size_t i, std::span<uint32_t> destination) const {
    // Words past the end are zero-filled: length 10, i 8 and five slots copy two and zero three.
    size_t available = i < len_ ? len_ - i : 0;
    size_t n = std::min(available, destination.size());
    for (size_t k = 0; k < n; ++k) destination[k] = words_[i + k].load(std::memory_order_acquire);
    std::fill(destination.begin() + static_cast<std::ptrdiff_t>(n), destination.end(), 0u);
}

}  // namespace tessiline::bridge
