/*
 * Converts wide strings to UTF-8 by hand, without a locale. wide_to_utf8 assembles code points,
 * joining UTF-16 surrogate pairs when wchar_t is 16 bits, and append_utf8 writes each code point
 * as one to four bytes.
 */
#include "wide_text.h"

namespace {

void append_utf8(std::string& out, char32_t cp)
{
    // Expects a code point no higher than U+10FFFF that is not a surrogate, which wide_to_utf8
    // ensures. Example: U+20AC takes the three-byte branch and gives E2 82 AC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string wide_to_utf8(const std::wstring& text)
{
    std::string out;
    // One byte per unit is enough for ASCII text; longer output grows the string as needed.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = static_cast<char32_t>(text[i]);
        if (sizeof(wchar_t) == 2) {
            cp &= 0xFFFF;
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
                const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // U+1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        // A high surrogate with no low one after it, a lone low surrogate, or a 32-bit value above
        // U+10FFFF becomes U+FFFD.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = 0xFFFD;
        append_utf8(out, cp);
    }
    return out;
}
