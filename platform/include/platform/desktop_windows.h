#pragma once
// Top-level windows of other programs, found by class and title.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// HWND on Windows; on Linux a key of the window table below. nullptr is no window.
using WindowHandle = void*;

// The first top-level window with exactly this title (UTF-8) and, when `class_name` is
// not empty, of exactly this class; nullptr when there is none. Windows: FindWindowW
// (a null class pointer for an empty class name).
WindowHandle find_window(const std::string& class_name, const std::string& title);

// The id of the process that created the window; 0 when the window does not exist.
// Windows: GetWindowThreadProcessId.
uint32_t window_process_id(WindowHandle window);

// Every top-level window, in the system's order. Windows: EnumWindows.
std::vector<WindowHandle> top_level_windows();

// The window's title (UTF-8, at most 255 characters); empty when the window is gone.
// Windows: GetWindowTextW.
std::string window_title(WindowHandle window);

// Asks the window to close and returns at once, so a hung program cannot hold the caller.
// False when the request could not be posted. Windows: PostMessageW(WM_CLOSE).
bool post_close_request(WindowHandle window);

// Restores the window when it is minimised or hidden, then makes it the active window in
// front of the others. Windows: IsIconic / IsWindowVisible, ShowWindow(SW_RESTORE),
// SetActiveWindow, SetForegroundWindow.
void bring_to_front(WindowHandle window);

#ifndef _WIN32
// Linux has no emulator windows: this table stands in for the desktop, and tests fill it.
// Handles are never reused while the process runs.
WindowHandle register_window(const std::string& class_name, const std::string& title,
                             uint32_t process_id);
void unregister_window(WindowHandle window);

// What the calls above did to a window of the table; tests set and read it.
struct TableWindowState {
    bool minimised = false;
    bool visible = true;
    bool in_front = false;
    int close_requests = 0;
};
void set_window_state(WindowHandle window, const TableWindowState& state);
TableWindowState window_state(WindowHandle window);  // default state for an unknown handle
#endif

}  // namespace platform
