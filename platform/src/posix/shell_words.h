#pragma once
// The subset of /bin/sh command texts that can be started without a shell.

#include <optional>
#include <string>
#include <vector>

namespace platform::posix {

// Words of `text` when it holds only plain words and single-quoted and double-quoted parts
// without expansions; nullopt when only a shell can run it. A final "2>&1" is accepted
// when `errors_join_output` (it changes nothing for a child whose output and errors
// already share one pipe).
std::optional<std::vector<std::string>> split_simple_command(const std::string& text,
                                                             bool errors_join_output);

}  // namespace platform::posix
