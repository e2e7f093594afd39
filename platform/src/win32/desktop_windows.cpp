/*
 * Wraps Win32 window calls, casting the portable WindowHandle to an HWND and converting UTF-8
 * strings to and from wide text. Several functions check the handle first and give an empty, zero
 * or no-op result for a missing or dead window.
 */
#include "platform/desktop_windows.h"

#include <windows.h>

#include "win_text.h"

namespace platform {

WindowHandle find_window(const std::string& class_name, const std::string& title)
{
    const std::wstring wide_class = win32::widen(class_name);
    const std::wstring wide_title = win32::widen(title);
    // An empty class name becomes null, so only the title is matched.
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
    // The callback reaches the vector through the LPARAM and returns TRUE to keep going, so every
    // top-level window is collected.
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
    // Titles longer than 255 characters come back cut short.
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
    // A minimized or hidden window is restored first, so that it can be seen once it is brought
    // forward.
    if (::IsIconic(hwnd) || !::IsWindowVisible(hwnd))
        ::ShowWindow(hwnd, SW_RESTORE);
    ::SetActiveWindow(hwnd);
    ::SetForegroundWindow(hwnd);
}

bool is_window(WindowHandle window)
{
    return window && ::IsWindow(static_cast<HWND>(window)) != FALSE;
}

std::optional<ScreenRect> window_rect(WindowHandle window)
{
    RECT r{};
    if (!window || !::GetWindowRect(static_cast<HWND>(window), &r))
        return std::nullopt;
    // RECT holds edges while ScreenRect holds an origin and a size; for example, left 10 and right
    // 110 give a width of 100.
    return ScreenRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

bool move_window(WindowHandle window, const ScreenRect& rect)
{
    // Posted to the window's own thread, so a hung emulator cannot hold the caller.
    return ::SetWindowPos(static_cast<HWND>(window), nullptr, rect.x, rect.y, rect.width,
                          rect.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS) != FALSE;
}

ScreenRect primary_work_area()
{
    RECT r{};
    // If the work area cannot be read, the whole primary screen is used instead.
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0))
        return ScreenRect{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    return ScreenRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace platform
