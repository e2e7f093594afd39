#include "platform/desktop_windows.h"

#include <windows.h>

#include "win_text.h"

namespace platform {

WindowHandle find_window(const std::string& class_name, const std::string& title)
{
    const std::wstring wide_class = win32::widen(class_name);
    const std::wstring wide_title = win32::widen(title);
    return ::FindWindowW(class_name.empty() ? nullptr : wide_class.c_str(), wide_title.c_str());
}

uint32_t window_process_id(WindowHandle window)
{
    const HWND hwnd = static_cast<HWND>(window);
    if (!hwnd || !::IsWindow(hwnd))
        return 0;
    DWORD id = 0;
    ::GetWindowThreadProcessId(hwnd, &id);
    return id;
}

}  // namespace platform
