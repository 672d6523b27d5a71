#pragma once
// Checks and repairs of whole UTF-8 texts, read through the one decoder (tessiline-text).
#include <cstddef>
#include <string>
#include <string_view>

namespace tessiline {

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The longest prefix of at most max_bytes that does not split a UTF-8 sequence.
size_t utf8_prefix_length(std::string_view text, size_t max_bytes);

// A copy with every invalid sequence replaced by U+FFFD.
std::string utf8_sanitize(std::string_view text);

}  // namespace tessiline
