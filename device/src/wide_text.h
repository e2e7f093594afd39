#pragma once

#include <string>

// Wide text (UTF-16 on Windows, UTF-32 elsewhere) as UTF-8; broken units become U+FFFD.
std::string wide_to_utf8(const std::wstring& text);
