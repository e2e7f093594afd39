#pragma once

#include <chrono>
#include <cstdint>

// Monotonic milliseconds other than the steady clock's: a test's simulated time.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual int64_t now_ms() const = 0;
};

// Monotonic millisecond stopwatch; every time limit of the system is measured with it.
class Stopwatch {
public:
    Stopwatch() : start_(now()) {}

    void restart() { start_ = now(); }

    int64_t elapsed_ms() const { return (now() - start_) / 1000000; }

    // Makes the elapsed time read `ms` more, so a timer can start as already run down.
    void backdate(int32_t ms) { start_ -= static_cast<int64_t>(ms) * 1000000; }

    // Reads `source` from now on (the steady clock when null), keeping the elapsed time.
    // The source must outlive the stopwatch or be replaced before it goes.
    void follow(const TimeSource* source)
    {
        const int64_t elapsed = now() - start_;
        source_ = source;
        start_ = now() - elapsed;
    }

private:
    int64_t now() const
    {
        if (source_)
            return source_->now_ms() * 1000000;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    const TimeSource* source_ = nullptr;  // before start_, which the constructor reads it for
    int64_t start_;  // nanoseconds of the steady clock, or of the source
};
