/*
 * Allocates a float array as a private anonymous mapping, which reads as zeros without a fill, and
 * frees it with munmap. Ownership moves with the pointer: a moved-from buffer is left with null
 * data and zero sizes, so its destructor unmaps nothing.
 */
#include "dsp/src/fx/zeroed_buffer.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

#include "dsp/src/page_touch.hpp"

namespace dsp::fx {

ZeroedBuffer::ZeroedBuffer(size_t count) : count_(count) {
    // A zero count maps nothing and leaves data_ null.
    if (count == 0) return;
    // Rejects counts whose byte size would overflow size_t.
    if (count > SIZE_MAX / sizeof(float)) throw std::bad_alloc();
    bytes_ = count * sizeof(float);
    // Anonymous private pages read as zero until written (calloc may hand back reused heap
    // memory and write the zeros itself).
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<float*>(p);
}

ZeroedBuffer::~ZeroedBuffer() { release(); }

void ZeroedBuffer::prefault() { touch_pages(data_, bytes_); }

ZeroedBuffer::ZeroedBuffer(ZeroedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      count_(std::exchange(other.count_, 0)),
      bytes_(std::exchange(other.bytes_, 0)) {}

ZeroedBuffer& ZeroedBuffer::operator=(ZeroedBuffer&& other) noexcept {
    if (this != &other) {
        // Unmaps the old pages before taking over the new ones; a self-move is skipped so it
        // cannot unmap its own data.
        release();
        data_ = std::exchange(other.data_, nullptr);
        count_ = std::exchange(other.count_, 0);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void ZeroedBuffer::release() noexcept {
    // Unmaps with the same byte length that was mapped.
    if (data_) munmap(data_, bytes_);
    data_ = nullptr;
    count_ = 0;
    bytes_ = 0;
}

}  // namespace dsp::fx
