/*
 * Checks the fingerprint code end to end. A builder fed uneven slices of a known signal must land
 * every window level and the peak on hand-worked dB values. A table of altered fingerprints must
 * then give the expected largest difference, its window, the first differing window, any() and the
 * exact text a maintainer reads.
 */
#include "engine/tests/golden_fingerprint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {
namespace {

// Two channels at half scale (one sample at 4) for 2,500 frames, then silence, in slices that
// straddle the window edges: full windows, a short last one, every level where it belongs.
TEST(GoldenFingerprint, MeasuresWindowsAcrossSlices) {
    std::vector<float> left(4000, 0.0f), right(4000, 0.0f);
    for (std::size_t t = 0; t < 2500; ++t) {
        left[t] = 0.5f;
        right[t] = t % 2 == 0 ? -0.5f : 0.5f;
    }
    // Window 0 holds 2,047 squared samples of 0.25 and one of 16, over 2,048 samples, so its RMS
    // is sqrt(527.75 / 2048) ≈ 0.5076, about -5.89 dB. The -4.0 sample also sets the peak at
    // 20·log10(4) ≈ 12.04 dB.
    right[700] = -4.0f;
    FingerprintBuilder builder;
    // Slice sizes run 1, 8, 57, 400, 801, 608 and on (each times 7 mod 1000, plus 1), so slices
    // start at uneven positions and cross window edges mid-slice. The min keeps the last slice to
    // the frames left.
    for (uint32_t pos = 0, slice = 1; pos < 4000; pos += slice, slice = slice * 7 % 1000 + 1) {
        const uint32_t n = std::min<uint32_t>(slice, 4000 - pos);
        const std::array<const float*, 2> channels{left.data() + pos, right.data() + pos};
        builder.add(channels, n);
    }
    const Fingerprint f = builder.finish();
    // 4,000 frames make three full windows and a short fourth of 928 frames, which only finish
    // closes.
    ASSERT_EQ(f.window_db.size(), 4u);
    EXPECT_DOUBLE_EQ(f.peak_db, 12.04);
    EXPECT_DOUBLE_EQ(f.window_db[0], -5.89);  // the one louder sample
    EXPECT_DOUBLE_EQ(f.window_db[1], -6.02);
    EXPECT_DOUBLE_EQ(f.window_db[2], -9.57);                 // 452 of 1,024 frames sound
    EXPECT_DOUBLE_EQ(f.window_db[3], FINGERPRINT_FLOOR_DB);  // 928 frames of silence
    EXPECT_EQ(fingerprint_source(f), "{12.04, {-5.89, -6.02, -9.57, -240.00}}");
    EXPECT_TRUE(builder.finish().window_db.empty()) << "finish starts a new fingerprint";
}

TEST(GoldenFingerprint, SaysHowFarAndWhere) {
    // Every case is compared against this table. The peak difference is counted first, so in "only
    // the peak" the largest difference stays at the peak and largest_window stays at -1.
    const Fingerprint recorded{-1.00, {-12.00, -12.00, -20.00, -240.00}};
    struct Case {
        const char* what;
        Fingerprint now;
        long largest;
        std::ptrdiff_t largest_window, first_window;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"the same", recorded, 0, -1, -1,
         "the peak and every window's RMS are within 0.01 dB of the recorded ones (the "
         "fingerprint's "
         "resolution: a rounding-sized change); peak -1.00 dB, recorded -1.00 dB"},
        {"a hundredth off",
         {-1.00, {-12.00, -11.99, -20.00, -240.00}},
         1,
         1,
         1,
         "largest difference 0.01 dB, in window 1 (frames 1024..2047): RMS -11.99 dB, recorded "
         "-12.00 dB (the fingerprint's resolution: a rounding-sized change); peak -1.00 dB, "
         "recorded "
         "-1.00 dB"},
        {"a voice lost",
         {-4.00, {-12.50, -12.00, -240.00, -240.00}},
         22000,
         2,
         0,
         "largest difference 220.00 dB, in window 2 (frames 2048..3071): RMS -240.00 dB, "
         "recorded -20.00 dB; first differing window 0 (frames 0..1023): RMS -12.50 dB, "
         "recorded -12.00 dB; peak -4.00 dB, recorded -1.00 dB"},
        {"only the peak",
         {-0.50, {-12.00, -12.00, -20.00, -240.00}},
         50,
         -1,
         -1,
         "largest difference 0.50 dB, at the peak; peak -0.50 dB, recorded -1.00 dB"},
        {"shorter",
         {-1.00, {-12.00, -12.00, -20.00}},
         0,
         -1,
         -1,
         "the peak and every window's RMS are within 0.01 dB of the recorded ones (the "
         "fingerprint's "
         "resolution: a rounding-sized change); peak -1.00 dB, recorded -1.00 dB; 3 windows, "
         "recorded 4"},
    };
    for (const Case& c : cases) {
        const FingerprintDifference d = compare_fingerprints(recorded, c.now);
        EXPECT_EQ(d.largest, c.largest) << c.what;
        EXPECT_EQ(d.largest_window, c.largest_window) << c.what;
        EXPECT_EQ(d.first_window, c.first_window) << c.what;
        // A shorter rendering with equal levels still counts as a difference through
        // counts_differ, so any() is expected true whenever the window count is not 4.
        EXPECT_EQ(d.any(), c.largest != 0 || c.now.window_db.size() != 4) << c.what;
        EXPECT_EQ(describe_fingerprint_difference(recorded, c.now), c.says) << c.what;
    }
}

}  // namespace
}  // namespace engine
