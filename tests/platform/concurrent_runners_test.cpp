// Runners on several threads at once: one runner's pipe must reach only its own child.

#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "test_support/fake_program.h"
#include "test_support/timing.h"

using namespace std::chrono_literals;
using platform::CommandLine;
using test_support::FakePrograms;
using test_support::fake_tool;
using test_support::ms_since;

namespace {

using Clock = std::chrono::steady_clock;

CommandLine fake_adb(const std::string& arguments) { return {fake_tool("adb.exe"), " " + arguments}; }

}  // namespace

// One thread keeps starting children that live on for seconds (as the memory server's adb
// shell does); another runs quick commands meanwhile. A quick command's pipe that leaked
// into a long-lived child would stay open until that child ends, and its runner would
// wait out the child instead of returning when its own child is done.
TEST(ConcurrentRunners, PipesDoNotLeakIntoChildrenOfOtherThreads)
{
    FakePrograms fake;
    fake.add_rule("adb hold", {"hold_seconds=4"});
    fake.add_rule("adb quick", {"stdout=done"});

    std::atomic<bool> quick_done{false};
    std::thread holder([&] {
        for (int i = 0; i < 40 && !quick_done; ++i)
            platform::run_captured(fake_adb("hold"), {20ms, 0ms});
    });

    long long slowest = 0;
    int answered = 0;
    for (int i = 0; i < 12; ++i) {
        const auto start = Clock::now();
        if (platform::run_captured(fake_adb("quick"), {6000ms, 5000ms}) == "done")
            ++answered;
        slowest = std::max(slowest, ms_since(start));
    }
    quick_done = true;
    holder.join();

    EXPECT_EQ(answered, 12);
    EXPECT_LT(slowest, 2500) << "a quick runner waited for another thread's child";
}

TEST(ConcurrentRunners, StreamedRunnerEndsWithItsOwnChild)
{
    FakePrograms fake;
    fake.add_rule("adb hold", {"hold_seconds=4"});
    fake.add_rule("adb push", {"stdout=pushed\\n"});

    std::atomic<bool> pushes_done{false};
    std::thread holder([&] {
        for (int i = 0; i < 40 && !pushes_done; ++i)
            platform::run_captured(fake_adb("hold"), {20ms, 0ms});
    });

    long long slowest = 0;
    for (int i = 0; i < 8; ++i) {
        const auto start = Clock::now();
        std::string out;
        const auto code = platform::run_streamed(fake_adb("push"),
                                                 [&](std::string_view c) { out += c; }, nullptr);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(out, "pushed\n");
        slowest = std::max(slowest, ms_since(start));
    }
    pushes_done = true;
    holder.join();

    EXPECT_LT(slowest, 2500) << "a streamed runner waited for another thread's child";
}
