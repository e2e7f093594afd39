#pragma once
// Byte strings of the seam and the wide strings of the Windows calls.

#include <string>

namespace platform::win32 {

// Paths and command lines: UTF-8 when the bytes are UTF-8, otherwise each byte becomes
// the unit of the same value. ASCII comes out unchanged either way.
std::wstring widen(const std::string& bytes);

// A wide path or name back to UTF-8.
std::string narrow(const std::wstring& text);

// INI contents travel in the ANSI code page, as the byte variants of the profile calls
// carry them.
std::wstring from_ansi(const std::string& bytes);
std::string to_ansi(const std::wstring& text);

}  // namespace platform::win32
