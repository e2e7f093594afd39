#pragma once
// Processes and windows of other programs, and the user's environment.
//
// Process file names are compared without regard to letter case everywhere, as Windows
// names files: a program that is_process_running finds, kill_process_by_name can end.

#include <cstdint>
#include <string>

#include "platform/desktop_windows.h"

// The id of the process that created the window; 0 when the window does not exist.
uint32_t window_process_id(platform::WindowHandle window);

// The folder (UTF-8, no trailing separator) of the first running process, in the system's
// order, whose image file is named `exe_name`; empty when none. Processes whose image path
// cannot be read are passed over.
std::string find_process_directory(const std::string& exe_name);

// Stores the variable in the current user's environment and announces the change. True
// when it was stored.
bool set_user_environment_variable(const std::wstring& name, const std::wstring& value);

bool is_process_running(const std::string& exe_name);

// Ends the first process of that file name that can be ended; others of the same name
// keep running. True when one was ended.
bool kill_process_by_name(const std::wstring& exe_name);
