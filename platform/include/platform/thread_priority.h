#pragma once
// Who gets a processor first when there are not enough: the GUI thread before the
// accounts' background work.

namespace platform {

// Puts the calling thread behind the program's main thread: it runs at a lower priority,
// and so do the child processes it starts from then on. Calling it again changes nothing.
void lower_this_thread_priority();

// Sets the heap up so that the GUI thread does not wait on a lock that a background thread
// of lower priority holds while it is not running: every thread gets a heap arena of its
// own, and the calling thread keeps a reserve for its large buffers instead of asking the
// system again and again, each of which takes the whole process's memory-map lock. Large
// free memory of the other threads still goes back to the system. Call first in main,
// before any other thread starts.
void separate_thread_heaps();

// The calling thread's scheduling priority; a higher value is served first. Only values
// taken on one machine compare.
int this_thread_priority();

}  // namespace platform
