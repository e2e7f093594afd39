#pragma once
// UTF-8, the program's text, to and from the platform's wide text (UTF-16 on Windows,
// UTF-32 elsewhere). Invalid input becomes U+FFFD.

#include <string>
#include <string_view>

namespace platform {

std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);
// True when every byte belongs to a well-formed UTF-8 sequence (so nothing would become
// U+FFFD).
bool is_utf8(std::string_view text);

}  // namespace platform
