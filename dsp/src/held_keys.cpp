/*
 * Holds keys oldest first in a fixed array; find scans linearly and remove_at shifts later keys
 * down, keeping that order.
 */
#include "dsp/src/held_keys.hpp"

namespace dsp {

int HeldKeys::find(uint8_t k) const {
    for (uint32_t i = 0; i < count_; ++i) {
        if (keys_[i] == k) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void HeldKeys::remove_at(uint32_t i) {
    for (uint32_t j = i + 1; j < count_; ++j) {
        keys_[j - 1] = keys_[j];
    }
    --count_;
}

bool HeldKeys::press(uint8_t k) {
    // Taken before any removal, so pressing again the only held key still returns true.
    const bool others = count_ > 0;
    const int at = find(k);
    if (at >= 0) {
        remove_at(static_cast<uint32_t>(at));
    } else if (count_ == CAPACITY) {
        // A new key, when all slots are full, evicts the oldest in slot 0.
        remove_at(0);
    }
    keys_[count_++] = k;
    return others;
}

void HeldKeys::release(uint8_t k) {
    const int at = find(k);
    if (at < 0) {
        return;
    }
    remove_at(static_cast<uint32_t>(at));
    if (count_ == 0) {
        keys_[0] = k;
    }
}

void HeldKeys::clear() {
    keys_.fill(0);
    count_ = 0;
}

}  // namespace dsp
