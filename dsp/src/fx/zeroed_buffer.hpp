#pragma once

#include <cstddef>

namespace dsp::fx {

// A fixed array of floats that starts as zeros without being written: fresh pages from the
// system, which stay unbacked until first written. The effect rings are megabytes long and
// their lazy clear never reads what was not written since, so making one costs no fill; prefault
// then maps every page before the audio thread writes them. Move-only.
class ZeroedBuffer {
public:
    ZeroedBuffer() = default;
    // Main thread. Throws std::bad_alloc when the system has no pages for it.
    explicit ZeroedBuffer(size_t count);
    ~ZeroedBuffer();
    ZeroedBuffer(ZeroedBuffer&& other) noexcept;
    ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept;
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;

    // Gives every page a frame, the contents unchanged. Main thread, while the audio thread does
    // not use the buffer.
    void prefault();

    size_t size() const { return count_; }
    float* data() { return data_; }
    const float* data() const { return data_; }
    float& operator[](size_t i) { return data_[i]; }
    const float& operator[](size_t i) const { return data_[i]; }

private:
    void release() noexcept;

    float* data_ = nullptr;
    size_t count_ = 0;
    size_t bytes_ = 0;  // mapped
};

}  // namespace dsp::fx
