#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tessiline::bridge {

// Outcome of Words::compare_exchange: on success `value` is the previous word,
// on failure the word actually found.
struct CompareExchange {
    bool success;
    uint32_t value;
};

// A shared block of 32-bit atomic words, any thread.
// Indices come from fixed layouts, so a bad one is a programming slip; it must
// not take down the audio thread: an index past the end reads as 0 (failure
// for compare_exchange) and writes nothing. Nothing here throws.
class Words {
public:
    virtual ~Words() = default;

    virtual size_t len() const = 0;
    virtual uint32_t load(size_t i) const = 0;
    virtual void store(size_t i, uint32_t v) = 0;
    virtual uint32_t swap(size_t i, uint32_t v) = 0;
    virtual uint32_t fetch_or(size_t i, uint32_t v) = 0;
    // Wraps on overflow.
    virtual uint32_t fetch_add(size_t i, uint32_t v) = 0;
    virtual CompareExchange compare_exchange(size_t i, uint32_t expected, uint32_t desired) = 0;
    virtual bool is_empty() const = 0;
    // Unsigned maximum; returns the old word.
    virtual uint32_t fetch_max(size_t i, uint32_t v) = 0;
    // destination.size() consecutive words from i; words past the end read as 0.
    virtual void read(size_t i, std::span<uint32_t> destination) const = 0;
};

// Loads acquire and stores release, so a writer can publish a buffer behind a
// sequence word without extra fences (plain moves on x86-64).
class AtomicWords final : public Words {
public:
    explicit AtomicWords(size_t len);  // all words 0

    size_t len() const override;
    uint32_t load(size_t i) const override;
    void store(size_t i, uint32_t v) override;
    uint32_t swap(size_t i, uint32_t v) override;
    uint32_t fetch_or(size_t i, uint32_t v) override;
    uint32_t fetch_add(size_t i, uint32_t v) override;
    CompareExchange compare_exchange(size_t i, uint32_t expected, uint32_t desired) override;
    bool is_empty() const override;
    uint32_t fetch_max(size_t i, uint32_t v) override;
    void read(size_t i, std::span<uint32_t> destination) const override;

private:
    size_t len_;
    std::unique_ptr<std::atomic<uint32_t>[]> words_;
};

}  // namespace tessiline::bridge
