// Whole-text checks over the one decoder: what a preset, a state or a dropped file may hold.
#include "tessiline/src/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessiline {
namespace {

// Each case gives bytes, whether they are valid, and their repair; R is the three-byte replacement
// sequence that the repair writes. A sequence that can never become valid (overlong, surrogate,
// above the top, a byte that never leads) gives one R per byte. A correct start that is cut short
// gives a single R, so "ok" followed by a cut 3-byte sequence becomes "ok" + R.
TEST(Utf8Text, ValidatesAndRepairsEachMalformedSequenceOnce) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
        std::string sanitized;
    };
    const std::string R = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"empty", "", true, ""},
        {"every length", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9", true,
         "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9"},
        {"a literal U+FFFD", R, true, R},
        {"a NUL", std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"the highest scalar", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
        {"overlong 2-byte", "\xC0\x80", false, R + R},
        {"overlong 3-byte", "\xE0\x80\x80", false, R + R + R},
        {"overlong 4-byte", "\xF0\x80\x80\x80", false, R + R + R + R},
        {"a surrogate", "\xED\xA0\x80", false, R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, R + R + R + R},
        {"truncated at the end", "ok\xE2\x82", false, "ok" + R},
        {"truncated before ASCII",
         "\xF0\x9F\x8E"
         "A",
         false, R + "A"},
        {"a stray continuation",
         "a\x80"
         "b",
         false, "a" + R + "b"},
        {"never a lead byte", "\xFF\xFE", false, R + R},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.what;
        EXPECT_EQ(utf8_sanitize(c.bytes), c.sanitized) << c.what;
        // Whatever went in, the repaired text must itself pass validation.
        EXPECT_TRUE(is_valid_utf8(utf8_sanitize(c.bytes))) << c.what;
    }
}

TEST(Utf8Text, APrefixNeverSplitsASequence) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x8E\xB9";  // 1 + 2 + 4 bytes
    // want[max] is the longest prefix of at most max bytes that ends on a sequence boundary. For
    // example, max 5 gives 3, because the 4-byte sequence starting at byte 3 would end at 7.
    const size_t want[] = {0, 1, 1, 3, 3, 3, 3, 7, 7};
    for (size_t max = 0; max < std::size(want); ++max)
        EXPECT_EQ(utf8_prefix_length(text, max), want[max]) << max;
}

}  // namespace
}  // namespace tessiline
