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

std::vector<WindowHandle> top_level_windows()
{
    std::vector<WindowHandle> handles;
    ::EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            reinterpret_cast<std::vector<WindowHandle>*>(param)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&handles));
    return handles;
}

std::string window_title(WindowHandle window)
{
    wchar_t buffer[256] = {};
    const int length = ::GetWindowTextW(static_cast<HWND>(window), buffer, 256);
    return length > 0 ? win32::narrow(std::wstring(buffer, static_cast<size_t>(length)))
                      : std::string();
}

bool post_close_request(WindowHandle window)
{
    return ::PostMessageW(static_cast<HWND>(window), WM_CLOSE, 0, 0) != FALSE;
}

void bring_to_front(WindowHandle window)
{
    const HWND hwnd = static_cast<HWND>(window);
    if (!hwnd || !::IsWindow(hwnd))
        return;
    if (::IsIconic(hwnd) || !::IsWindowVisible(hwnd))
        ::ShowWindow(hwnd, SW_RESTORE);
    ::SetActiveWindow(hwnd);
    ::SetForegroundWindow(hwnd);
}

}  // namespace platform
