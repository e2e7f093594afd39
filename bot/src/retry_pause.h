#pragma once
// How long to wait before trying again after failures in a row: 2 s, doubling up to half a
// minute. The attach and the game-data download follow it.

#include <algorithm>
#include <cstdint>

inline int64_t retry_pause_ms(int failures_in_a_row)
{
    constexpr int64_t kFirstMs = 2000;
    constexpr int64_t kLongestMs = 30000;
    constexpr int kDoublings = 4;
    const int doublings = std::clamp(failures_in_a_row - 1, 0, kDoublings);
    return std::min(kFirstMs << doublings, kLongestMs);
}
