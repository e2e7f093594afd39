#pragma once
// Taking a lock with a time bound, for the threads that must not wait long.

#include <chrono>
#include <thread>

// Locks `m` when it comes free within `bound`. Polls try_lock instead of a timed lock:
// the C library's timed lock escapes ThreadSanitizer on this toolchain, which then
// reports every later unlock as a fault and hides real ones.
template <class Mutex>
bool try_lock_within(Mutex& m, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!m.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
