#pragma once
// The time source of the bot's waits and login stopwatches. The real one follows the
// steady clock; tests and benchmarks may put in one whose sleeps only move its time on.

#include <cstdint>

class WaitClock {
public:
    virtual ~WaitClock() = default;
    virtual int64_t now_ms() const;
    virtual void sleep_ms(int ms);
};
