#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "clap-abi/src/clap_abi.hpp"

namespace polymobbet::host {

inline constexpr uint64_t UNLIMITED_CHUNK = UINT64_MAX;

// A clap_ostream into memory that accepts at most `chunk` bytes per write call, like a host
// writing to a pipe. Main thread.
class MemoryOStream {
public:
    explicit MemoryOStream(uint64_t chunk = UNLIMITED_CHUNK);
    MemoryOStream(const MemoryOStream&) = delete;
    MemoryOStream& operator=(const MemoryOStream&) = delete;

    const clap_ostream_t* clap() const { return &stream_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Once `bytes` have been accepted, every later write reports an error.
    void fail_after(uint64_t bytes) { fail_after_ = bytes; }
    uint64_t write_calls() const { return calls_; }

private:
    static int64_t write(const clap_ostream_t* stream, const void* buffer, uint64_t size);

    uint64_t chunk_;
    uint64_t fail_after_ = UINT64_MAX;
    uint64_t calls_ = 0;
    std::vector<uint8_t> bytes_;
    clap_ostream_t stream_{};
};

// A clap_istream over bytes that hands out at most `chunk` bytes per read call. The bytes must
// outlive the stream. Main thread.
class MemoryIStream {
public:
    explicit MemoryIStream(std::span<const uint8_t> bytes, uint64_t chunk = UNLIMITED_CHUNK);
    MemoryIStream(const MemoryIStream&) = delete;
    MemoryIStream& operator=(const MemoryIStream&) = delete;

    const clap_istream_t* clap() const { return &stream_; }
    // Once `bytes` have been handed out, every later read reports an error.
    void fail_after(uint64_t bytes) { fail_after_ = bytes; }
    uint64_t read_calls() const { return calls_; }
    uint64_t position() const { return position_; }

private:
    static int64_t read(const clap_istream_t* stream, void* buffer, uint64_t size);

    std::span<const uint8_t> bytes_;
    uint64_t chunk_;
    uint64_t fail_after_ = UINT64_MAX;
    uint64_t calls_ = 0;
    uint64_t position_ = 0;
    clap_istream_t stream_{};
};

}  // namespace polymobbet::host
