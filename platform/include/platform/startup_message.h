#pragma once
// A message to the user before any window of the program exists.

#include <string>

namespace platform {

// Windows: MessageBoxW with no owner, an OK button and the error icon, waiting for the
// user. Linux: one line "<caption>: <text>" on standard error.
void show_startup_error(const std::string& text, const std::string& caption);

}  // namespace platform
