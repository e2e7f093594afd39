#pragma once
// The time source of the bot's waits, timers and login stopwatches. The real one follows
// the steady clock; tests and benchmarks put in simulated time, which moves only while
// every thread that takes part in it waits.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "device/stopwatch.h"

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

class WaitClock : public TimeSource {
public:
    int64_t now_ms() const override;
    virtual void sleep_ms(int ms);
    // Sleeps until `done` or at most `ms`; the real clock sleeps on the signal, so a held
    // thread costs nothing until it is woken.
    virtual void sleep_until(PauseSignal& signal, const std::function<bool()>& done, int ms);

    // The calling thread waits on this clock until it leaves; simulated time does not move
    // while such a thread runs. Nothing for the real clock.
    virtual void join() {}
    virtual void leave() {}
};

// A thread's part in a clock, for as long as it runs a bot.
class ClockMembership {
public:
    explicit ClockMembership(WaitClock& clock) : clock_(clock) { clock_.join(); }
    ~ClockMembership() { clock_.leave(); }
    ClockMembership(const ClockMembership&) = delete;
    ClockMembership& operator=(const ClockMembership&) = delete;

private:
    WaitClock& clock_;
};
