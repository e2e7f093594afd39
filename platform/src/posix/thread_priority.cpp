#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

// Enough that a ready GUI thread wins a processor against many of them at once; few enough
// that one holding a lock the GUI thread waits for still gets to run soon.
constexpr int kBackgroundNiceSteps = 10;
constexpr int kMaxNice = 19;

// Linux keeps a nice value per thread (PRIO_PROCESS with a thread id); new threads and
// child processes take their starter's.
pid_t this_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

int nice_of(pid_t id)
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    return errno == 0 ? nice : 0;
}

}  // namespace

void lower_this_thread_priority()
{
    const pid_t self = this_thread_id();
    // Counted from the main thread's, so a thread started by a lowered one is not lowered twice.
    const int wanted = std::min(nice_of(::getpid()) + kBackgroundNiceSteps, kMaxNice);
    if (nice_of(self) < wanted)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), wanted);
}

int this_thread_priority() { return -nice_of(this_thread_id()); }

}  // namespace platform
