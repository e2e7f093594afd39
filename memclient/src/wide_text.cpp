/*
 * Converts wide strings to UTF-8 in two steps: it first assembles each code point, joining UTF-16
 * surrogate pairs where wchar_t is 16 bits, and then encodes that code point in one to four bytes.
 * It also counts the UTF-16 units a wide string would take.
 */
#include "wide_text.h"

namespace memclient {
namespace {

void append_code_point(std::string& out, char32_t c)
{
    // Values past U+10FFFF and unpaired surrogates cannot be encoded and become U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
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
        // Example: U+1F600 gives F0 9F 98 80.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string to_utf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // The mask drops any sign bits. A high surrogate followed by a low one is joined: D83D
            // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c &= 0xFFFF;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        append_code_point(out, c);
    }
    return out;
}

std::size_t utf16_length(std::wstring_view text)
{
    if constexpr (sizeof(wchar_t) == 2)
        return text.size();
    std::size_t n = 0;
    for (wchar_t c : text)
        n += (static_cast<std::uint32_t>(c) >> 16) != 0 ? 2 : 1;
    return n;
}

}  // namespace memclient
