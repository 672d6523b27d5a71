/*
 * UTF-8 texts are walked sequence by sequence through decode_utf8. Each step advances by the
 * reported length, whether or not the sequence was valid. So is_valid_utf8 stops at the first bad
 * sequence, and utf8_sanitize replaces each bad sequence with one U+FFFD.
 */
#include "tessiline/src/utf8.hpp"

#include <cstdint>

#include "tessiline-text/src/utf8.hpp"

namespace tessiline {

bool is_valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const text::Utf8Sequence sequence = text::decode_utf8(text, i);
        if (!sequence.valid) return false;
        i += sequence.length;
    }
    return true;
}

size_t utf8_prefix_length(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text.size();
    size_t end = max_bytes;
    // Step back over continuation bytes to the start of the cut sequence.
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

std::string utf8_sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const text::Utf8Sequence sequence = text::decode_utf8(text, i);
        if (sequence.valid)
            out.append(text.substr(i, sequence.length));
        else
            out += "\xEF\xBF\xBD";
        i += sequence.length;
    }
    return out;
}

}  // namespace tessiline
