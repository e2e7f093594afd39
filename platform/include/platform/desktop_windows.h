#pragma once
// Top-level windows of other programs, found by class and title.

#include <cstdint>
#include <optional>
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

// A rectangle of the screen in pixels, (0, 0) being the primary screen's top-left corner.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

// True while the handle names an existing window. Windows: IsWindow.
bool is_window(WindowHandle window);

// The window's outer rectangle; none when it cannot be read. Windows: GetWindowRect.
std::optional<ScreenRect> window_rect(WindowHandle window);

// Moves and sizes the window and has it repainted, without waiting for a hung owner.
// False when the system refuses. Windows: SetWindowPos with SWP_ASYNCWINDOWPOS.
bool move_window(WindowHandle window, const ScreenRect& rect);

// The primary screen less the task bar. Windows: SystemParametersInfo(SPI_GETWORKAREA).
ScreenRect primary_work_area();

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
    ScreenRect rect{0, 0, 1067, 630};
    int moves = 0;  // successful move_window calls
};
void set_window_state(WindowHandle window, const TableWindowState& state);
TableWindowState window_state(WindowHandle window);  // default state for an unknown handle

// The work area primary_work_area() reports; 1920 by 1040 at the origin until set.
void set_primary_work_area(const ScreenRect& area);

// Windows registered in another process: that process publishes its table to a file, and
// a process started with this variable naming the file lists those windows beside its own.
// What the calls above do to a published window stays in the reading process.
constexpr const char* kSharedWindowsVariable = "VELMORA_SHARED_WINDOWS";

// From now on the file is rewritten whenever this process registers or removes a window;
// a publishing process lists no shared windows itself. False when the file cannot be
// written.
bool publish_windows(const std::string& file);
#endif

}  // namespace platform
