/*
 * Converts between UTF-8 and wide strings one code point at a time. decode_utf8 reads a code point
 * from UTF-8, append_wide writes it as UTF-16 or UTF-32 depending on the size of wchar_t, and
 * append_utf8 encodes it back. Bad input is never refused: each malformed byte, overlong form,
 * surrogate or out-of-range value becomes U+FFFD, so is_utf8 reuses the decoder to tell good text
 * from bad.
 */
#include "platform/text.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void append_utf8(std::string& out, char32_t c)
{
    if (!is_scalar(c))
        c = kReplacement;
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

void append_wide(std::wstring& out, char32_t c)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (c > 0xFFFF) {
            // For example, U+1F600 minus 0x10000 is 0xF600, which gives the units 0xD83D and
            // 0xDE00.
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(c);
}

// The code point at `i` and the number of bytes it takes; one byte for a bad sequence.
std::pair<char32_t, size_t> decode_utf8(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return {lead, 1};
    // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4. A
    // continuation byte or a byte of 0xF8 and above gives 0 and is refused.
    const size_t len = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > text.size())
        return {kReplacement, 1};
    // Keeps only the lead byte's payload bits; for len 3 the mask is 0xFF >> 4, which is 0x0F.
    char32_t c = lead & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return {kReplacement, 1};
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms: C0 80 decodes to 0, but a two-byte form must reach at least 0x80.
    static const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < shortest[len] || !is_scalar(c))
        return {kReplacement, 1};
    return {c, len};
}

}  // namespace

std::wstring utf8_to_wide(std::string_view text)
{
    std::wstring out;
    // Each input byte yields at most one wide unit, and a four-byte sequence yields two, so this
    // reserve is enough.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto [c, len] = decode_utf8(text, i);
        append_wide(out, c);
        i += len;
    }
    return out;
}

bool is_utf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto [c, len] = decode_utf8(text, i);
        // A bad sequence is one byte taken as U+FFFD; the character itself takes three.
        if (c == kReplacement && len == 1)
            return false;
        i += len;
    }
    return true;
}

std::string wide_to_utf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // An unpaired high or low surrogate is passed on alone, and append_utf8 turns it into
            // U+FFFD.
            c &= 0xFFFF;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        append_utf8(out, c);
    }
    return out;
}

}  // namespace platform
