#pragma once
// The subset of /bin/sh command texts that can be started without a shell.

#include <optional>
#include <string>
#include <vector>

namespace platform::posix {

// Words of `text` when it holds only plain words, single-quoted and double-quoted parts
// (without expansions) and optionally a final "2>&1"; nullopt when only a shell can run it.
// `merges_stderr` tells whether the final "2>&1" was there.
std::optional<std::vector<std::string>> split_simple_command(const std::string& text,
                                                             bool* merges_stderr = nullptr);

}  // namespace platform::posix
