#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tessiline::text {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// One sequence of bytes as decoded: a malformed one (an overlong form, a surrogate, anything
// above U+10FFFF, a stray or missing continuation byte) has the code point U+FFFD and is as long
// as its longest well-formed start, at least one byte, as the Unicode standard recommends.
struct Utf8Sequence {
    char32_t code_point;
    size_t length;
    bool valid;
};

// The sequence that starts at text[i]; i must be below text.size(). The one UTF-8 decoder of
// the tree: every check and conversion of UTF-8 text goes through it. Any thread.
Utf8Sequence decode_utf8(std::string_view text, size_t i);

// Decodes the character at text[i] and moves i past it; U+FFFD for a malformed sequence. i must
// be below text.size(). Any thread.
inline char32_t next_code_point(std::string_view text, size_t& i) {
    const Utf8Sequence sequence = decode_utf8(text, i);
    i += sequence.length;
    return sequence.code_point;
}

// Whether c is a Unicode scalar value (no surrogate, nothing above U+10FFFF). Any thread.
constexpr bool is_scalar_value(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// Appends the UTF-8 form of a scalar value (U+FFFD for anything else). Any thread.
void append_utf8(std::string& out, char32_t c);

}  // namespace tessiline::text
