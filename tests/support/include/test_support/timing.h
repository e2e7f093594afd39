#pragma once

#include <chrono>

namespace test_support {

using Clock = std::chrono::steady_clock;

// Milliseconds since `start` on the steady clock.
inline long long ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace test_support
