#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

using Clock = std::chrono::steady_clock;

// Milliseconds since `start` on the steady clock.
inline long long ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Far beyond anything a loaded machine needs: reaching it means something hangs.
constexpr std::chrono::milliseconds kHangGuard{60000};
// The same for Qt's QTRY_*_WITH_TIMEOUT, which takes milliseconds as an int.
constexpr int kHangGuardMs = static_cast<int>(kHangGuard.count());

// Waits until `done` holds, looking every few milliseconds. False only when `hang_guard`
// passed first: a hang, which the caller reports as one.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds hang_guard = kHangGuard)
{
    const auto limit = Clock::now() + hang_guard;
    while (!done()) {
        if (Clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace test_support
