#include "platform/thread_priority.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
// Free memory at the top of a heap beyond this goes back to the system: a thread that
// freed a large block does not keep it for good. Blocks below the mapping size stay in
// the heaps, whose shrinking takes the memory-map lock only to read.
constexpr int kGiveBackFreeBytes = 1 << 20;
constexpr int kOwnMappingBytes = 32 << 20;
// Kept for the calling thread (the window's): its large buffers come and go without
// growing or shrinking its heap. Just below the size that would get a mapping of its own.
constexpr std::size_t kCallerReserveBytes = kOwnMappingBytes - 4096;
constexpr std::size_t kReserveHolderBytes = 256 << 10;
void* volatile reserve_holder = nullptr;

}  // namespace

void separate_thread_heaps()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, kArenas);
    mallopt(M_TRIM_THRESHOLD, kGiveBackFreeBytes);
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    // Growth past a block's need stays the library's small default: every arena's heap
    // counts towards the commit charge as far as it ever grew.
    //
    // The reserve is freed below a block that stays, so it never becomes the top of the
    // heap and is never given back; until a buffer uses its pages they take no memory. The
    // block is larger than anything freed this early, so it comes from the top, after the
    // reserve; if not, there is no reserve.
    void* volatile reserve = std::malloc(kCallerReserveBytes);  // kept in by volatile
    void* const above = std::malloc(kReserveHolderBytes);
    if (reinterpret_cast<std::uintptr_t>(above) > reinterpret_cast<std::uintptr_t>(reserve))
        reserve_holder = above;  // never freed
    else
        std::free(above);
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
