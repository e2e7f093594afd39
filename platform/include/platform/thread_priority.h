#pragma once
// Who gets a processor first when there are not enough: the GUI thread before the
// accounts' background work.

namespace platform {

// Puts the calling thread behind the program's main thread: it runs at a lower priority,
// and so do the child processes it starts from then on. Calling it again changes nothing.
void lower_this_thread_priority();

// The calling thread's scheduling priority; a higher value is served first. Only values
// taken on one machine compare.
int this_thread_priority();

}  // namespace platform
