#pragma once

#include <bit>
#include <cstdint>
#include <tuple>

namespace engine {

// The last value of a pure function, kept while its argument keeps the same bits. Control ticks
// mostly see the same arguments again, and libm calls are their costliest part.
struct Memo {
    uint64_t key = 0;
    double value = 0.0;
    bool valid = false;

    // Any thread, one owner.
    template <typename F>
    double operator()(double x, F f) {
        const uint64_t bits = std::bit_cast<uint64_t>(x);
        if (!valid || bits != key) {
            key = bits;
            value = f(x);
            valid = true;
        }
        return value;
    }

    auto bit_fields() const { return std::tie(key, value, valid); }
};

}  // namespace engine
