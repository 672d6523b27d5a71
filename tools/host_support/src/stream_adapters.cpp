/*
 * Backs the clap_ostream and clap_istream callbacks with memory. Each callback finds its object
 * through ctx and caps each call by the chunk size and an optional failure point. This exercises
 * callers that must loop over short transfers and handle errors.
 */
#include "tools/host_support/src/stream_adapters.hpp"

#include <algorithm>
#include <cstring>

namespace polymobbet::host {

namespace {

// Keeps the count representable in the int64_t the stream calls return.
constexpr uint64_t MAX_CALL_BYTES = uint64_t{1} << 62;

}  // namespace

// A chunk of 0 becomes 1 so every non-empty call makes progress.
MemoryOStream::MemoryOStream(uint64_t chunk) : chunk_(chunk == 0 ? 1 : chunk) {
    stream_.ctx = this;
    stream_.write = &MemoryOStream::write;
}

int64_t MemoryOStream::write(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
    auto* self = static_cast<MemoryOStream*>(stream->ctx);
    ++self->calls_;
    // Calls are counted before any check, so failing and empty calls show up in write_calls too.
    if (self->bytes_.size() >= self->fail_after_) return -1;
    if (size == 0) return 0;
    if (buffer == nullptr) return -1;
    // With fail_after 10 and chunk 4, writing 12 bytes accepts 4, 4 and 2 bytes, then every call
    // returns -1.
    uint64_t n =
        std::min({size, self->chunk_, MAX_CALL_BYTES, self->fail_after_ - self->bytes_.size()});
    const auto* data = static_cast<const uint8_t*>(buffer);
    self->bytes_.insert(self->bytes_.end(), data, data + n);
    return static_cast<int64_t>(n);
}

MemoryIStream::MemoryIStream(std::span<const uint8_t> bytes, uint64_t chunk)
    : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {
    stream_.ctx = this;
    stream_.read = &MemoryIStream::read;
}

int64_t MemoryIStream::read(const clap_istream_t* stream, void* buffer, uint64_t size) {
    auto* self = static_cast<MemoryIStream*>(stream->ctx);
    ++self->calls_;
    if (self->position_ >= self->fail_after_) return -1;
    if (size == 0) return 0;
    if (buffer == nullptr) return -1;
    // At the end left is 0 and read returns 0, which a caller can tell apart from the -1 of a
    // failure.
    const uint64_t left = self->bytes_.size() - self->position_;
    uint64_t n =
        std::min({size, left, self->chunk_, MAX_CALL_BYTES, self->fail_after_ - self->position_});
    if (n > 0) std::memcpy(buffer, self->bytes_.data() + self->position_, n);
    self->position_ += n;
    return static_cast<int64_t>(n);
}

}  // namespace polymobbet::host
