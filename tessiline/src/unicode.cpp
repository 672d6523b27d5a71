/*
 * Unicode helpers built on ICU. Two local decoders step through UTF-8 forwards and backwards,
 * giving U+FFFD for ill-formed bytes. The trims use them to drop White_Space code points, and
 * has_control_char uses them to find Cc characters. unicode_lower converts the text to UTF-16,
 * lowers it and converts it back, returning the input unchanged if any ICU step fails.
 * equals_ascii_case works on bytes alone.
 */
#include "tessiline/src/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace tessiline {
namespace {

// The code point at i (U+FFFD for an ill-formed sequence), advancing i.
UChar32 next_code_point(std::string_view text, size_t& i) {
    UChar32 c = 0;
    int32_t at = static_cast<int32_t>(i);
    // The macro moves at past the sequence, even when that sequence is ill-formed.
    U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(text.data()), at,
                    static_cast<int32_t>(text.size()), c);
    i = static_cast<size_t>(at);
    return c;
}

// The code point that ends before `end`, moving end to its start.
UChar32 previous_code_point(std::string_view text, size_t& end) {
    // U8_PREV_OR_FFFD written out: the macro's C-style cast would land in this file.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t at = static_cast<int32_t>(end);
    // The byte before end is read unconditionally, so callers must pass an end above 0.
    UChar32 c = bytes[--at];
    // A multi-byte sequence is walked back from its last byte, not reading before offset 0.
    if (!U8_IS_SINGLE(c)) c = utf8_prevCharSafeBody(bytes, 0, &at, c, -3);
    end = static_cast<size_t>(at);
    return c;
}

bool is_white_space(UChar32 c) { return u_isUWhiteSpace(c) != 0; }

}  // namespace

std::string_view trim_white_space_end(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        size_t start = end;
        // start moves to the start of the code point ending at end, and only white space moves end
        // there.
        if (!is_white_space(previous_code_point(text, start))) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t next = begin;
        if (!is_white_space(next_code_point(text, next))) break;
        begin = next;
    }
    // Trims the start first, then trims the end of what remains.
    return trim_white_space_end(text.substr(begin));
}

std::string unicode_lower(std::string_view text) {
    if (text.empty()) return {};
    // UTF-8 to UTF-16, lower, and back; each step sized by a first pass when needed.
    UErrorCode status = U_ZERO_ERROR;
    int32_t wide_length = 0;
    // Each UTF-8 byte yields at most one UTF-16 unit (four bytes yield two, an ill-formed byte one
    // U+FFFD), so this size always suffices.
    std::vector<UChar> wide(text.size() + 1);
    u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wide_length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);

    // Lower-casing can lengthen the text, so there is some headroom. If it still overflows, ICU
    // reports the needed length and the call is repeated at that size.
    std::vector<UChar> lower(static_cast<size_t>(wide_length) + 16);
    status = U_ZERO_ERROR;
    int32_t lower_length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()),
                                        wide.data(), wide_length, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.resize(static_cast<size_t>(lower_length) + 1);
        status = U_ZERO_ERROR;
        lower_length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                    wide_length, "", &status);
    }
    if (U_FAILURE(status)) return std::string(text);

    // One UTF-16 unit needs at most 3 UTF-8 bytes, and a surrogate pair needs 4 for 2 units, so
    // this size is enough.
    std::string out(static_cast<size_t>(lower_length) * 3 + 1, '\0');
    int32_t out_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, lower.data(),
                lower_length, &status);
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<size_t>(out_length));
    return out;
}

bool has_control_char(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (u_charType(next_code_point(text, i)) == U_CONTROL_CHAR) return true;
    }
    return false;
}

// Only A to Z fold; other bytes must match exactly, so "Ä" and "ä" differ.
bool equals_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace tessiline
