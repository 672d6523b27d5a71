#pragma once

#include <array>
#include <cstdint>

namespace dsp {

// Keys held down, oldest first, for last-note priority. Audio thread.
class HeldKeys {
public:
    static constexpr uint32_t CAPACITY = 16;

    // Appends k (moving it to the end when already held, dropping the oldest when full).
    // Returns whether any key was held before.
    bool press(uint8_t k);
    // Removes k; when that empties the list, slot 0 keeps k so the last note stays readable.
    void release(uint8_t k);
    void clear();

    bool empty() const { return count_ == 0; }
    uint32_t count() const { return count_; }
    // The most recently pressed key still down; only meaningful when not empty.
    uint8_t last() const { return keys_[count_ == 0 ? 0 : count_ - 1]; }
    uint8_t slot(uint32_t i) const { return keys_[i]; }

private:
    int find(uint8_t k) const;
    void remove_at(uint32_t i);

    std::array<uint8_t, CAPACITY> keys_{};
    uint32_t count_ = 0;
};

}  // namespace dsp
