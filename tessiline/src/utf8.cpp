#include "tessiline/src/utf8.hpp"

#include <cstdint>

namespace tessiline {
namespace {

struct Lead {
    size_t len;      // 0 when the byte cannot start a sequence
    uint8_t lo, hi;  // allowed range of the second byte
};

Lead lead_of(uint8_t b0) {
    if (b0 < 0x80) return {1, 0, 0};
    if (b0 >= 0xC2 && b0 <= 0xDF) return {2, 0x80, 0xBF};
    if (b0 == 0xE0) return {3, 0xA0, 0xBF};
    if (b0 == 0xED) return {3, 0x80, 0x9F};
    if (b0 >= 0xE1 && b0 <= 0xEF) return {3, 0x80, 0xBF};
    if (b0 == 0xF0) return {4, 0x90, 0xBF};
    if (b0 >= 0xF1 && b0 <= 0xF3) return {4, 0x80, 0xBF};
    if (b0 == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Bytes of the sequence at text[i] that are well-formed so far; valid is set when it is complete.
size_t scan(std::string_view text, size_t i, bool& valid) {
    const Lead lead = lead_of(static_cast<uint8_t>(text[i]));
    valid = false;
    if (lead.len == 0) return 1;
    if (lead.len == 1) {
        valid = true;
        return 1;
    }
    size_t k = 1;
    for (; k < lead.len && i + k < text.size(); ++k) {
        const uint8_t b = static_cast<uint8_t>(text[i + k]);
        const uint8_t lo = k == 1 ? lead.lo : 0x80;
        const uint8_t hi = k == 1 ? lead.hi : 0xBF;
        if (b < lo || b > hi) return k;
    }
    valid = k == lead.len;
    return k;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        bool valid;
        i += scan(text, i, valid);
        if (!valid) return false;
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
        bool valid;
        const size_t len = scan(text, i, valid);
        if (valid)
            out.append(text.substr(i, len));
        else
            out += "\xEF\xBF\xBD";
        i += len;
    }
    return out;
}

}  // namespace tessiline
