/*
 * Tests the pixel-run image format. Sample images must encode and read back pixel for pixel.
 * Malformed byte strings must be refused with a specific reason. A ScaledImage built on run bytes
 * must decode them and turn a failure into a RuleError naming the variant. The malformed cases
 * patch a valid encoding in place with put_word, so they depend on the header offsets they write
 * to.
 */
#include "tessiline-core/src/pixel_runs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-core/src/raster.hpp"

namespace tessiline::core {
namespace {

using text::Pixmap;

// Rows of one colour whose runs cross the row ends, and rows half of one colour, half of distinct
// pixels.
Pixmap sample(int32_t w, int32_t h) {
    Pixmap p(w, h);
    // The rows are written directly, between flush and mark_dirty, as the cairo surface behind a
    // Pixmap needs for direct pixel access.
    p.flush();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // For y from 0 to 2 the flat colour is 0, and for y from 3 to 5 it is the other
            // colour. Runs of one colour therefore reach across row ends, and the right half of
            // each row with y % 3 == 1 breaks them.
            const bool flat = y % 3 != 1 || x < w / 2;
            p.row(y)[x] = flat ? 0x80402010u * (y / 3 % 2) : static_cast<uint32_t>(x) * 2654435761u;
        }
    p.mark_dirty();
    return p;
}

bool same_pixels(const Pixmap& a, const Pixmap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    a.flush();
    b.flush();
    for (int32_t y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<size_t>(a.width()) * 4) != 0) return false;
    return true;
}

// Overwrites four bytes in place, in host byte order.
void put_word(std::vector<unsigned char>& v, size_t at, uint32_t w) { std::memcpy(&v[at], &w, 4); }

TEST(PixelRuns, ImagesReadBackPixelForPixel) {
    for (auto [w, h] : {std::pair{1, 1}, {7, 5}, {58, 58}, {300, 9}}) {
        const Pixmap image = sample(w, h);
        const std::vector<unsigned char> runs = encode_pixel_runs(image);
        EXPECT_TRUE(is_pixel_runs(runs));
        std::string error;
        const Pixmap back = decode_pixel_runs(runs, &error);
        ASSERT_TRUE(back) << w << "x" << h << ": " << error;
        EXPECT_TRUE(same_pixels(back, image)) << w << "x" << h;
    }
    // Flat art is what the format is for: a whole plain image is one run.
    Pixmap plain(842, 448);
    plain.fill({32, 32, 36, 255});
    // The whole plain image fits in one run, so the encoding is the 12-byte header plus one 8-byte
    // run.
    EXPECT_EQ(encode_pixel_runs(plain).size(), 12u + 8u);
}

TEST(PixelRuns, MalformedRunsAreRefusedWithTheReason) {
    const std::vector<unsigned char> good = encode_pixel_runs(sample(7, 5));
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"a PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, "not pixel runs"});
    cases.push_back({"the header cut", {good.begin(), good.begin() + 10}, "not pixel runs"});
    auto zero_width = good;
    // From these cases: the width word sits at offset 4, the height word at 8, and the first run
    // word at 12. A word with the top bit set carries a run length in its low bits.
    put_word(zero_width, 4, 0);
    cases.push_back({"no width", zero_width, "bad image size"});
    auto huge = good;
    put_word(huge, 8, 1u << 20);
    cases.push_back({"too tall", huge, "bad image size"});
    // Dropping the last four bytes leaves the final run incomplete.
    cases.push_back({"the pixels cut", {good.begin(), good.end() - 4}, "the runs end early"});
    auto trailing = good;
    trailing.insert(trailing.end(), {0, 0, 0, 0});
    cases.push_back({"bytes after the image", trailing, "bytes after the last row"});
    auto beyond = good;
    put_word(beyond, 12, 36u | 0x80000000u);  // 36 of 35 pixels
    cases.push_back({"a run past the end", beyond, "runs beyond the image"});
    auto empty = good;
    put_word(empty, 12, 0x80000000u);
    cases.push_back({"an empty run", empty, "an empty run"});
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decode_pixel_runs(c.bytes, &error)) << c.what;
        EXPECT_EQ(error, c.reason) << c.what;
    }
}

TEST(PixelRuns, ScaledImagesDecodeThemAndReportBrokenOnes) {
    const Pixmap drawn = sample(29, 29);
    const std::vector<unsigned char> runs = encode_pixel_runs(drawn);
    ImageSpec spec;
    spec.width = spec.height = 29;
    spec.variants.push_back(ImageVariant{1.0f, runs, {}});
    ScaledImage image(&spec);
    EXPECT_TRUE(same_pixels(image.pixmap(1.0f), drawn));

    const std::vector<unsigned char> cut(runs.begin(), runs.end() - 4);
    spec.variants[0].bytes = cut;
    ScaledImage broken(&spec);
    try {
        // The message names the scale and the embedded source ahead of the decoder's own reason.
        broken.pixmap(1.0f);
        ADD_FAILURE() << "decoded broken runs";
    } catch (const base::RuleError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "faceplate image for scale 1 (embedded) is corrupt: the runs end early");
    }
}

}  // namespace
}  // namespace tessiline::core
