#include "platform/thread_priority.h"

#include <windows.h>

#include "child_priority.h"

namespace platform {
namespace {

// The base priority of a thread of normal priority in a process of the given class.
int class_base(DWORD priority_class)
{
    switch (priority_class) {
    case IDLE_PRIORITY_CLASS: return 4;
    case BELOW_NORMAL_PRIORITY_CLASS: return 6;
    case ABOVE_NORMAL_PRIORITY_CLASS: return 10;
    case HIGH_PRIORITY_CLASS: return 13;
    case REALTIME_PRIORITY_CLASS: return 24;
    default: return 8;
    }
}

}  // namespace

// Only glibc's heap shares arenas between threads and hands freed memory back this
// eagerly; nothing to set here.
void separate_thread_heaps() {}

void lower_this_thread_priority()
{
    if (::GetThreadPriority(::GetCurrentThread()) > THREAD_PRIORITY_BELOW_NORMAL)
        ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

int this_thread_priority()
{
    return class_base(::GetPriorityClass(::GetCurrentProcess())) +
        ::GetThreadPriority(::GetCurrentThread());
}

namespace win32 {

DWORD child_priority_class()
{
    // A process's children take its class, not the starting thread's priority.
    const DWORD own = ::GetPriorityClass(::GetCurrentProcess());
    const bool own_class_above_below_normal =
        own == NORMAL_PRIORITY_CLASS || own == ABOVE_NORMAL_PRIORITY_CLASS ||
        own == HIGH_PRIORITY_CLASS || own == REALTIME_PRIORITY_CLASS;
    if (own_class_above_below_normal &&
        ::GetThreadPriority(::GetCurrentThread()) < THREAD_PRIORITY_NORMAL)
        return BELOW_NORMAL_PRIORITY_CLASS;
    return 0;
}

}  // namespace win32
}  // namespace platform
