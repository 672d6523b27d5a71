/*
 * Converts between UTF-8 bytes and code points. Decoding reads the lead byte, then checks each
 * continuation byte against a range; for the second byte that range is narrowed to reject overlong
 * forms, surrogates and values above U+10FFFF. Encoding writes one to four bytes, chosen by the
 * value's range.
 */
#include "tessiline-text/src/utf8.hpp"

#include <cstdint>

namespace tessiline::text {

Utf8Sequence decode_utf8(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t b0 = byte(i);
    size_t len;
    // For example, a lead byte of 0xE0 needs a second byte of at least 0xA0, since anything lower
    // would be an overlong form.
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t cp;
    if (b0 < 0x80) {
        return {b0, 1, true};
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // Bytes 0x80..0xC1 and 0xF5..0xFF cannot start a sequence, so each one alone is one
        // replacement.
        return {REPLACEMENT_CHARACTER, 1, false};
    }
    size_t k = 1;
    for (; k < len; ++k) {
        if (i + k >= text.size()) break;
        const uint8_t b = byte(i + k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
        cp = cp << 6 | (b & 0x3F);
    }
    // k counts the bytes accepted. For example, ED A0 80 stops at k = 1, so only the lead byte is
    // consumed, and the two later bytes each decode as a stray, giving three replacements.
    if (k != len) return {REPLACEMENT_CHARACTER, k, false};
    return {cp, len, true};
}

void append_utf8(std::string& out, char32_t c) {
    if (!is_scalar_value(c)) c = REPLACEMENT_CHARACTER;
    const auto put = [&](uint32_t b) { out += static_cast<char>(static_cast<uint8_t>(b)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

}  // namespace tessiline::text
