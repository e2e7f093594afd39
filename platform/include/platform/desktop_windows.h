#pragma once
// Top-level windows of other programs, found by class and title.

#include <cstdint>
#include <string>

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

#ifndef _WIN32
// Linux has no emulator windows: this table stands in for the desktop, and tests fill it.
// Handles are never reused while the process runs.
WindowHandle register_window(const std::string& class_name, const std::string& title,
                             uint32_t process_id);
void unregister_window(WindowHandle window);
#endif

}  // namespace platform
