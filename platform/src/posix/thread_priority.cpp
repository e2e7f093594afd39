#include "platform/thread_priority.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

// Heap arenas: more than the threads of a few hundred accounts, so none is shared.
constexpr int kArenas = 4096;
// Freed memory kept at the top of a heap, and the size from which a block gets a mapping
// of its own: a window's paint buffers stay in the heap.
constexpr int kKeptFreeBytes = 64 << 20;
constexpr int kHeapGrowthBytes = 16 << 20;
constexpr int kOwnMappingBytes = 32 << 20;

}  // namespace

void separate_thread_heaps()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, kArenas);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
    mallopt(M_TOP_PAD, kHeapGrowthBytes);
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    // The calling thread's heap grown once, now, while no other thread maps memory: it
    // stays, and the window's allocations then seldom have to ask for more.
    void* volatile reserve = std::malloc(kOwnMappingBytes - 4096);  // kept in by volatile
    std::free(reserve);
#endif
}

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
