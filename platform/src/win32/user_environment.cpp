/*
 * Stores a per-user environment variable under the current user's registry key and broadcasts the
 * change to open top-level windows.
 */
#include "platform/user_environment.h"

#include <windows.h>

#include "win_text.h"

namespace platform {
namespace {

// Owns one registry key and closes it on destruction; out() hands its slot to an opening call.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey()
    {
        if (key_)
            ::RegCloseKey(key_);
    }
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

bool set_user_environment_variable(const std::string& name, const std::string& value)
{
    // An empty name would set the key's default value.
    if (name.empty() || name.find('=') != std::string::npos ||
        name.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
        return false;
    const std::wstring wide_name = win32::widen(name);
    const std::wstring wide_value = win32::widen(value);

    bool stored = false;
    {
        // Scoped so that the key is closed before the broadcast, which can block.
        RegistryKey key;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_SET_VALUE, key.out()) ==
            ERROR_SUCCESS) {
            // Size in bytes including the closing null: "abc" takes (3 + 1) * 2 = 8.
            const DWORD bytes = static_cast<DWORD>((wide_value.size() + 1) * sizeof(wchar_t));
            // REG_EXPAND_SZ lets %NAME% references in the value be expanded when it is read.
            stored = ::RegSetValueExW(key.get(), wide_name.c_str(), 0, REG_EXPAND_SZ,
                                      reinterpret_cast<const BYTE*>(wide_value.c_str()),
                                      bytes) == ERROR_SUCCESS;
        }
    }
    // Running programs learn of the change even when the store failed.
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                          reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG, 5000,
                          &answer);
    return stored;
}

}  // namespace platform
