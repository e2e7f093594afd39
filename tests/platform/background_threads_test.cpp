// Threads that nobody joins, and the wait for them before a program ends.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/background_threads.h"
#include "test_support/timing.h"

using namespace std::chrono_literals;

TEST(BackgroundThreads, TheWaitEndsOnlyWhenEveryBodyHasReturned)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<int> returned{0};
    for (int i = 0; i < 3; ++i) {
        platform::start_background_thread([&] {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return released; });
            ++returned;
        });
    }
    // The bodies are held, so the bound decides, whatever the machine's speed.
    EXPECT_FALSE(platform::wait_for_background_threads(20ms));
    EXPECT_EQ(returned, 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_TRUE(platform::wait_for_background_threads(test_support::kHangGuard));
    EXPECT_EQ(returned, 3);
    EXPECT_TRUE(platform::wait_for_background_threads(0ms)) << "nothing left to wait for";
}

TEST(BackgroundThreads, ThreadsStartedOneAfterTheOtherAreAllWaitedFor)
{
    // Threads that ended before the next start are joined on the way; the count stays right.
    std::atomic<int> returned{0};
    for (int i = 0; i < 50; ++i)
        platform::start_background_thread([&] { ++returned; });
    EXPECT_TRUE(platform::wait_for_background_threads(test_support::kHangGuard));
    EXPECT_EQ(returned, 50);
}
