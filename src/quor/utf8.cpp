/*
 * Converts between 16-bit code units and UTF-8 bytes in both directions. Each function walks its
 * input once: it assembles a code point, checks it, substitutes U+FFFD when it is invalid, and
 * appends the encoded form to a local buffer from which the result is built. Lengths are explicit,
 * so a zero unit or byte is an ordinary character and does not end the text.
 */
#include "quor/utf8.h"

#include <string>

namespace Quor {

NarrowString EncodeUTF8(const String& s)
{
    std::string out;
    const unsigned short* d = s.GetData();
    const int n = s.Length();
    for (int i = 0; i < n; ++i) {
        uint32_t c = d[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && d[i + 1] >= 0xDC00 && d[i + 1] <= 0xDFFF) {
            // Each surrogate carries 10 bits of the value above 0x10000: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600. The extra step of i consumes the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (d[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return NarrowString(out.data(), static_cast<int>(out.size()));
}

String DecodeUTF8(const char* text, int length)
{
    std::basic_string<unsigned short> out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int i = 0;
    // A null text or a length of zero or less yields an empty result.
    while (text && i < length) {
        uint32_t c = p[i];
        int extra = 0;
        // Smallest code point that needs this many bytes; it rejects overlong forms such as C0 80,
        // which decodes to 0.
        uint32_t min = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, c &= 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, c &= 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, c &= 0x07, min = 0x10000;
        } else {
            out += 0xFFFD;
            ++i;
            continue;
        }
        // j counts the bytes consumed, lead byte included; j <= extra after the loop means the
        // sequence was cut short.
        int j = 1;
        for (; j <= extra; ++j) {
            if (i + j >= length || (p[i + j] & 0xC0) != 0x80)
                break;
            c = (c << 6) | (p[i + j] & 0x3F);
        }
        if (j <= extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += 0xFFFD;
            // The byte that broke the sequence is not skipped but read again as a lead byte: E2 41
            // gives U+FFFD, then 'A'.
            i += j;
            continue;
        }
        i += j;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<unsigned short>(0xD800 + (c >> 10));
            out += static_cast<unsigned short>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<unsigned short>(c);
        }
    }
    return String(out.data(), static_cast<int>(out.size()));
}

} // namespace Quor
