#pragma once
// Unicode text rules for names and preset lines, through ICU: never an ASCII shortcut.
// All of it is pure and runs on any thread.
#include <string>
#include <string_view>

namespace tessiline {

// Without the Unicode White_Space code points at both ends.
std::string_view trim_white_space(std::string_view text);
// Without the Unicode White_Space code points at the end.
std::string_view trim_white_space_end(std::string_view text);

// The full Unicode lower-case mapping (root locale). Invalid UTF-8 maps to U+FFFD first.
std::string unicode_lower(std::string_view text);

// Whether any code point is a control character (general category Cc: below 32, 127 to 159).
bool has_control_char(std::string_view text);

// The bytes equal after mapping the letters A to Z to a to z; every other byte as it is.
bool equals_ascii_case(std::string_view a, std::string_view b);

}  // namespace tessiline
