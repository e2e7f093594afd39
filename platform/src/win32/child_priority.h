#pragma once

#include <windows.h>

namespace platform::win32 {

// The priority class flag for a child started by the calling thread: below normal when
// the thread was lowered, otherwise none (the child takes the process's class).
DWORD child_priority_class();

}  // namespace platform::win32
