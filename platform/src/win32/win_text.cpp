/*
 * Converts between byte strings and wide strings: UTF-8 with a byte-per-unit fallback for paths,
 * and the ANSI code page for profile text.
 */
#include "win_text.h"

#include <windows.h>

#include "platform/text.h"

namespace platform::win32 {
namespace {

std::wstring convert_in(UINT code_page, DWORD flags, const std::string& bytes, bool& ok)
{
    ok = true;
    if (bytes.empty())
        return {};
    const int size = static_cast<int>(bytes.size());
    // The first call measures and the second fills. An empty input returns early because a zero
    // length makes the call fail.
    const int n = ::MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
    if (n <= 0) {
        ok = false;
        return {};
    }
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(code_page, flags, bytes.data(), size, out.data(), n);
    return out;
}

// The same two passes back to bytes; a failed measure gives an empty text.
std::string convert_out(UINT code_page, const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(code_page, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(code_page, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::wstring widen(const std::string& bytes)
{
    bool ok = false;
    // MB_ERR_INVALID_CHARS turns invalid UTF-8 into a failure instead of replacement characters.
    std::wstring out = convert_in(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, ok);
    if (ok)
        return out;
    out.clear();
    // Fallback: byte 0xE9 becomes unit 0x00E9.
    for (unsigned char c : bytes)
        out += static_cast<wchar_t>(c);
    return out;
}

std::string narrow(const std::wstring& text) { return wide_to_utf8(text); }

std::wstring from_ansi(const std::string& bytes)
{
    bool ok = false;
    // Failure is not reported: an unconvertible text comes back empty.
    return convert_in(CP_ACP, 0, bytes, ok);
}

std::string to_ansi(const std::wstring& text) { return convert_out(CP_ACP, text); }

}  // namespace platform::win32
