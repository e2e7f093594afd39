#pragma once

#include <chrono>
#include <cstdint>

// Monotonic millisecond stopwatch; every time limit of the system is measured with it.
class Stopwatch {
public:
    Stopwatch() : start_(now()) {}

    void restart() { start_ = now(); }

    int64_t elapsed_ms() const { return (now() - start_) / 1000000; }

    // Makes the elapsed time read `ms` more, so a timer can start as already run down.
    void backdate(int32_t ms) { start_ -= static_cast<int64_t>(ms) * 1000000; }

private:
    static int64_t now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    int64_t start_;  // nanoseconds of the steady clock
};
