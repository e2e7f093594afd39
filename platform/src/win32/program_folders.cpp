/*
 * Finds the folder of the running executable and sets the folder searched for libraries.
 */
#include "platform/program_folders.h"

#include <windows.h>

#include <vector>

#include "win_text.h"

namespace platform {

std::string program_folder()
{
    // Starts at MAX_PATH and doubles while the name fills the buffer: 260, 520, ... 33280, then
    // gives up with an empty text.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(),
                                                  static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            const size_t sep = path.find_last_of(L"\\/");
            // A path with no separator gives an empty text; the folder never ends in a separator.
            return sep == std::wstring::npos ? std::string() : win32::narrow(path.substr(0, sep));
        }
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool set_library_folder(const std::string& folder)
{
    const std::wstring wide = win32::widen(folder);
    // The +1 leaves room for the closing null.
    if (wide.empty() || wide.size() + 1 > max_library_folder_chars)
        return false;
    return ::SetDllDirectoryW(wide.c_str()) != FALSE;
}

}  // namespace platform
