#pragma once
// The time source of the bot's waits and login stopwatches. The real one follows the
// steady clock; tests and benchmarks may put in one whose sleeps only move its time on.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// Wakes threads that sleep until a flag changes (a pause ends, a stop comes).
class PauseSignal {
public:
    // Call after changing the flags the sleepers test.
    void notify();
    // Sleeps until `done` is true (tested under the signal's lock) or `ms` have passed.
    void wait(const std::function<bool()>& done, int ms);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

class WaitClock {
public:
    virtual ~WaitClock() = default;
    virtual int64_t now_ms() const;
    virtual void sleep_ms(int ms);
    // Sleeps until `done` or at most `ms`; the real clock sleeps on the signal, so a held
    // thread costs nothing until it is woken.
    virtual void sleep_until(PauseSignal& signal, const std::function<bool()>& done, int ms);
};
