#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tessiline::text {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the character at text[i] and moves i past it. A malformed sequence decodes as U+FFFD
// and is skipped by its longest well-formed start (at least one byte), as the Unicode
// standard recommends. i must be below text.size(). Any thread.
char32_t next_code_point(std::string_view text, size_t& i);

// Whether c is a Unicode scalar value (no surrogate, nothing above U+10FFFF). Any thread.
constexpr bool is_scalar_value(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// Appends the UTF-8 form of a scalar value (U+FFFD for anything else). Any thread.
void append_utf8(std::string& out, char32_t c);

}  // namespace tessiline::text
