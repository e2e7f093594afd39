#include "device/stopwatch.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Stopwatch, MeasuresWallTimeAndCanBeBackdated)
{
    Stopwatch w;
    EXPECT_LT(w.elapsed_ms(), 100);
    w.backdate(3000);
    EXPECT_GE(w.elapsed_ms(), 3000);
    EXPECT_LT(w.elapsed_ms(), 3100);

    Stopwatch v;
    v.backdate(0);
    EXPECT_LT(v.elapsed_ms(), 100);

    // A sleep costs no CPU time, yet counts.
    Stopwatch s;
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_GE(s.elapsed_ms(), 120);
    s.restart();
    EXPECT_LT(s.elapsed_ms(), 100);
}

TEST(Stopwatch, BackdatesByLargeAmountsWithoutOverflow)
{
    Stopwatch w;
    w.backdate(2000000000);  // about 23 days
    EXPECT_GE(w.elapsed_ms(), 2000000000LL);
}
