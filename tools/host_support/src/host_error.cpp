/*
 * Escapes the bytes that would act as terminal controls, so that outside text can be printed in
 * error messages.
 */
#include "tools/host_support/src/host_error.hpp"

#include <cstdio>

namespace polymobbet::host {

std::string printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // C0 controls, DEL, and the C1 controls U+0080..U+009F (C2 80..C2 9F in UTF-8).
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // Bytes of 0x80 and above that are not part of a C1 pair pass through unchanged, so other
        // UTF-8 text stays readable.
        if (c < 0x20 || c == 0x7F || c1) {
            // For a C1 pair only the second byte is shown and the C2 is dropped: C2 85 becomes
            // "\x85", while a tab becomes "\x09".
            const unsigned char shown = c1 ? static_cast<unsigned char>(text[++i]) : c;
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", shown);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace polymobbet::host
