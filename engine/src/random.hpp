#pragma once

#include <cstdint>
#include <tuple>

namespace engine {

// xorshift64*: the engine's one generator, for the note draws (53-bit uniforms in [0, 1)) and
// the banks' noise (the raw 64-bit output).
struct RandomState {
    uint64_t x;

    // Audio thread.
    uint64_t next_bits() {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        return x * 0x2545F4914F6CDD1DULL;
    }
    double next_unit() { return static_cast<double>(next_bits() >> 11) * 0x1p-53; }

    auto bit_fields() const { return std::tie(x); }
};

}  // namespace engine
