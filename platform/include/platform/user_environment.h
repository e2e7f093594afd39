#pragma once
// The current user's environment variables, which programs started later inherit.

#include <string>

namespace platform {

// Stores the variable (name and value in UTF-8) for the current user and tells running
// programs that the environment changed. True when the value was stored. A name that is
// empty or holds '=' is refused: false, and nothing is stored or announced.
//
// Windows: RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_SET_VALUE), then
// RegSetValueExW as REG_EXPAND_SZ (size: characters plus the terminating zero, two bytes
// each), RegCloseKey; in every case, a failed open or store included, broadcast
// WM_SETTINGCHANGE with lParam L"Environment" through SendMessageTimeoutW(HWND_BROADCAST,
// ..., SMTO_ABORTIFHUNG, 5000). True only when the open and the store succeeded.
//
// Linux: there is no user-wide store that running programs re-read; the variable is set
// in this process's environment, which every child started afterwards inherits.
bool set_user_environment_variable(const std::string& name, const std::string& value);

}  // namespace platform
