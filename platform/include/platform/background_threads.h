#pragma once
// Threads that run on by themselves, never joined by their starter: a memory server's adb
// shell lasts as long as the server does.

#include <chrono>
#include <functional>

namespace platform {

// Runs `body` on a new thread that nobody joins. Throws std::system_error when no thread
// could be started.
void start_background_thread(std::function<void()> body);

// Waits until every background thread has ended, at most `bound`; false when some still
// run. A process cut off by its own end while a thread of it is starting a child or a
// thread can hang in that end (a lock the killed thread held), so test programs, which
// end right after their work, wait here first.
bool wait_for_background_threads(std::chrono::milliseconds bound);

}  // namespace platform
