/*
 * Copies text while turning control characters, DEL and bytes outside well-formed sequences into
 * \xNN escapes; without PRINTABLE_UTF8 every byte from 0x80 up is escaped too.
 */
#include "core/printable.h"

#include <cstdio>

namespace board {

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0; C1 controls count as
// not well-formed.
size_t utf8_length(const std::string& s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned min;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000;
    else return 0;
    if (i + n > s.size()) return 0;
    // Keeps the lead byte's payload bits: for C3 A9, n is 2, 0xC3 & 0x1F gives 3, and the loop
    // makes (3 << 6) | 0x29 = 0xE9.
    unsigned cp = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    // min rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp >= 0x80 && cp <= 0x9F) return 0;
    return n;
}

}  // namespace

std::string printable(const std::string& text, printable_t keep) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = keep == PRINTABLE_UTF8 ? utf8_length(text, i) : (c < 0x80 ? 1 : 0);
        if (n == 0 || c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
            // One byte only, so a valid sequence right after a bad byte is still kept.
            ++i;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out;
}

}  // namespace board
