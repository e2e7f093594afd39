#pragma once
// Pieces of the console drivers' command lines that come from names and paths.

#include <optional>
#include <string>

#include "platform/process.h"

// `word` written so that the console program receives it as one argument (or, after a
// prefix such as "-name:", as the end of one): unchanged when it holds nothing the
// command line would split or interpret, otherwise quoted the dialect's way. Nothing when
// it cannot be written safely (quotation marks or control characters for Cmd).
std::optional<std::string> console_word(platform::ShellDialect dialect, const std::string& word);

// The path with `from` replaced by `to` in its file name only; the folders stay as they are.
std::string replace_in_file_name(const std::string& path, const std::string& from,
                                 const std::string& to);

// The folder of a path, ending with its separator; empty for a bare file name.
std::string folder_with_separator(const std::string& path);
