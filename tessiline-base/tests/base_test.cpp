// The conversions every floor relies on: defined for every input, and texts that read back; and
// the per-thread objects, one for each place that declares one.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "tessiline-base/src/convert.hpp"
#include "tessiline-base/src/number_text.hpp"
#include "tessiline-base/src/per_thread.hpp"

namespace tessiline::base {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(Convert, EveryInputHasAnIntegerAtTheRangeEnds) {
    struct Case {
        double x;
        int32_t round_i32, trunc_i32;
        uint32_t round_u32;
        int64_t round_i64;
    };
    constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();
    constexpr int32_t I32_MIN = std::numeric_limits<int32_t>::min();
    constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
    constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
    // Each row gives the expected result of every conversion. The double just below 0.5 rounds to
    // 0 because its fraction is taken exactly. 2147483647.5 rounds to 2^31, past the int32
    // maximum, so round_i32 holds at I32_MAX, while uint32 and int64 take 2147483648. The literal
    // 9223372036854775807.0 is 2^63, which meets ABOVE for int64 and saturates.
    const Case cases[] = {
        {NaN, 0, 0, 0, 0},
        {-NaN, 0, 0, 0, 0},
        {INF, I32_MAX, I32_MAX, UINT32_MAX, I64_MAX},
        {-INF, I32_MIN, I32_MIN, 0, I64_MIN},
        {0.5, 1, 0, 1, 1},
        {-0.5, -1, 0, 0, -1},
        {2.5, 3, 2, 3, 3},
        {-2.5, -3, -2, 0, -3},
        {0.49999999999999994, 0, 0, 0, 0},
        {2147483646.5, I32_MAX, 2147483646, 2147483647u, 2147483647},
        {2147483647.5, I32_MAX, I32_MAX, 2147483648u, 2147483648},
        {-2147483648.5, I32_MIN, I32_MIN, 0, -2147483649},
        {4294967295.4, I32_MAX, I32_MAX, UINT32_MAX, 4294967295},
        {4294967295.5, I32_MAX, I32_MAX, UINT32_MAX, 4294967296},
        {9223372036854775807.0, I32_MAX, I32_MAX, UINT32_MAX, I64_MAX},  // 2^63 as a double
        {-9223372036854775808.0, I32_MIN, I32_MIN, 0, I64_MIN},
        {1e300, I32_MAX, I32_MAX, UINT32_MAX, I64_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturating_round<int32_t>(c.x), c.round_i32) << c.x;
        EXPECT_EQ(round_i32(c.x), c.round_i32) << c.x;
        EXPECT_EQ(saturate<int32_t>(c.x), c.trunc_i32) << c.x;
        EXPECT_EQ(saturating_round<uint32_t>(c.x), c.round_u32) << c.x;
        EXPECT_EQ(round_u32(c.x), c.round_u32) << c.x;
        // int64 is wider than 4 bytes, so it goes through std::round and then saturate, not the
        // truncate-and-fraction path.
        EXPECT_EQ(saturating_round<int64_t>(c.x), c.round_i64) << c.x;
    }
    EXPECT_EQ(saturating_round<uint64_t>(1e300), std::numeric_limits<uint64_t>::max());
    // 255.5 is below ABOVE for uint8 (256), so the 64-bit path rounds it to 256, and the final
    // clamp brings it back to 255.
    EXPECT_EQ(saturating_round<uint8_t>(255.5), 255);
    EXPECT_EQ(floor_i32(-0.5), -1);
    EXPECT_EQ(ceil_i32(0.25), 1);
    // ceil keeps NaN as NaN, and saturate turns it into 0.
    EXPECT_EQ(ceil_i32(NaN), 0);
}

template <class Float>
Float read_back(const std::string& text) {
    Float v{};
    // A text passes only if from_chars succeeds and consumes every character.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    EXPECT_EQ(ec, std::errc{}) << text;
    EXPECT_EQ(end, text.data() + text.size()) << text;
    return v;
}

TEST(NumberText, ShortestAndPlainTextsReadBackBitForBit) {
    // The fixed seed repeats the same 20000 bit patterns on every run, covering all exponents,
    // subnormals included.
    std::mt19937_64 rng(7);
    for (int n = 0; n < 20000; ++n) {
        const uint64_t bits = rng();
        const double d = std::bit_cast<double>(bits);
        // The float is built from the low 32 bits of the same draw. Non-finite patterns are
        // skipped, because a NaN's payload cannot survive the text "nan".
        const float f = std::bit_cast<float>(static_cast<uint32_t>(bits));
        if (std::isfinite(d)) {
            EXPECT_EQ(std::bit_cast<uint64_t>(read_back<double>(shortest_text(d))), bits);
            EXPECT_EQ(std::bit_cast<uint64_t>(read_back<double>(plain_shortest_text(d))), bits);
        }
        if (std::isfinite(f)) {
            EXPECT_EQ(std::bit_cast<uint32_t>(read_back<float>(shortest_text(f))),
                      std::bit_cast<uint32_t>(f));
            EXPECT_EQ(std::bit_cast<uint32_t>(read_back<float>(plain_shortest_text(f))),
                      std::bit_cast<uint32_t>(f));
        }
    }
}

TEST(NumberText, SpellsTheEdgesAsCallersShowThem) {
    struct Case {
        double value;
        const char* shortest;
        const char* plain;
    };
    // "-nan" appears only in the shortest column: to_chars keeps the sign, while plain_text
    // returns "nan" before it reaches to_chars.
    const Case cases[] = {
        {0.0, "0", "0"},
        {-0.0, "-0", "-0"},
        {0.5, "0.5", "0.5"},
        {48000.0, "48000", "48000"},
        {500000.0, "5e+05", "500000"},
        {1e15, "1e+15", "1e+15"},
        {1e-4, "1e-04", "0.0001"},
        {1e-5, "1e-05", "1e-05"},
        {INF, "inf", "inf"},
        {-INF, "-inf", "-inf"},
        {NaN, "nan", "nan"},
        {-NaN, "-nan", "nan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortest_text(c.value), c.shortest) << c.shortest;
        EXPECT_EQ(plain_shortest_text(c.value), c.plain) << c.plain;
    }
    // A float shows its own shortest digits, not those of the double it widens to.
    EXPECT_EQ(shortest_text(0.1f), "0.1");
    // This goes through the float overload, so to_chars uses float precision.
    EXPECT_EQ(plain_shortest_text(0.1f), "0.1");
    EXPECT_EQ(shortest_text(1.25f), "1.25");
    EXPECT_EQ(shortest_text(-0.0f), "-0");
}

// Two places that want an int, made the same way.
std::unique_ptr<int> make_int() { return std::make_unique<int>(0); }
// Each function's own thread_local variable is the key, so first_place and second_place never
// share an int even though both make one the same way.
int& first_place() {
    thread_local PerThread<int> object;
    return object.get(make_int);
}
int& second_place() {
    thread_local PerThread<int> object;
    return object.get(make_int);
}

TEST(PerThread, EachPlaceHasItsOwnObjectOnEachThread) {
    EXPECT_EQ(&first_place(), &first_place());
    EXPECT_NE(&first_place(), &second_place());
    const int* elsewhere = nullptr;
    // The other thread's int is kept until unload after that thread ends, so its address stays
    // taken and cannot be reused for this thread's object; the comparison below therefore holds.
    std::thread([&] { elsewhere = &first_place(); }).join();
    EXPECT_NE(elsewhere, &first_place());
}

}  // namespace
}  // namespace tessiline::base
