#include "device/stopwatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Time that moves only when the test says.
class SetTime : public TimeSource {
public:
    int64_t now_ms() const override { return now; }
    int64_t now = 5000;
};

// Whole milliseconds between two steady-clock readings.
int64_t ms_between(std::chrono::steady_clock::time_point from,
                   std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

TEST(Stopwatch, CountsItsClockAndCanBeBackdatedAndRestarted)
{
    SetTime time;
    Stopwatch w;
    w.follow(&time);
    const int64_t before = w.elapsed_ms();  // what the steady clock gave until now
    time.now += 250;
    EXPECT_EQ(w.elapsed_ms(), before + 250);
    w.restart();
    EXPECT_EQ(w.elapsed_ms(), 0);
    w.backdate(3000);
    EXPECT_EQ(w.elapsed_ms(), 3000);
    time.now += 40;
    EXPECT_EQ(w.elapsed_ms(), 3040);
    w.backdate(0);
    EXPECT_EQ(w.elapsed_ms(), 3040);
    w.restart();
    w.backdate(2000000000);  // about 23 days, beyond 32-bit milliseconds once in nanoseconds
    EXPECT_EQ(w.elapsed_ms(), 2000000000LL);

    // Back to the steady clock, the time counted so far is kept.
    w.follow(nullptr);
    EXPECT_GE(w.elapsed_ms(), 2000000000LL);
}

TEST(Stopwatch, ReadsTheSteadyClockWhichASleepMovesOn)
{
    // Bracketed by steady-clock readings, the stopwatch's time lies between them whatever
    // the load; a sleep costs no CPU time, so a CPU-time stopwatch would read below.
    using Steady = std::chrono::steady_clock;
    const Steady::time_point before_start = Steady::now();
    Stopwatch s;
    const Steady::time_point after_start = Steady::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const Steady::time_point before_read = Steady::now();
    const int64_t read = s.elapsed_ms();
    const Steady::time_point after_read = Steady::now();
    EXPECT_GE(read, ms_between(after_start, before_read));
    EXPECT_GE(read, 30);
    EXPECT_LE(read, ms_between(before_start, after_read));

    const Steady::time_point before_backdate = Steady::now();
    s.restart();
    s.backdate(3000);
    const int64_t backdated = s.elapsed_ms();
    const Steady::time_point after_second_read = Steady::now();
    EXPECT_GE(backdated, 3000);
    EXPECT_LE(backdated, 3000 + ms_between(before_backdate, after_second_read));
}
