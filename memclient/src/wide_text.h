#pragma once
// Wide text of the exported functions, turned into the UTF-8 the rest of the program uses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace memclient {

// UTF-16 on Windows, UTF-32 elsewhere; invalid units become U+FFFD.
std::string to_utf8(std::wstring_view text);

// The length of the text in UTF-16 code units (what Windows counts).
std::size_t utf16_length(std::wstring_view text);

}  // namespace memclient
