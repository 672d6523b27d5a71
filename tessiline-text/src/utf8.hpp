#pragma once
#include <cstddef>
#include <string_view>

namespace tessiline::text {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the character at text[i] and moves i past it. A malformed sequence decodes as U+FFFD
// and is skipped by its longest well-formed start (at least one byte), as the Unicode
// standard recommends. i must be below text.size(). Any thread.
char32_t next_code_point(std::string_view text, size_t& i);

}  // namespace tessiline::text
