/*
 * Time for the bot's waits: a steady millisecond clock, plain sleeps, and sleeps that a
 * PauseSignal ends early once their condition holds.
 */
#include "bot/wait_clock.h"

#include <chrono>
#include <thread>

void PauseSignal::notify()
{
    // Taking the lock orders the flag change before a sleeper's test of it.
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
}

void PauseSignal::wait(const std::function<bool()>& done, int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for tests `done` under the lock before sleeping and after every wake, returning at once
    // when it already holds and after `ms` at most otherwise.
    changed_.wait_for(lock, std::chrono::milliseconds(ms), done);
}

int64_t WaitClock::now_ms() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WaitClock::sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void WaitClock::sleep_until(PauseSignal& signal, const std::function<bool()>& done, int ms)
{
    signal.wait(done, ms);
}
