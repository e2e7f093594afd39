#include "platform/thread_priority.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "test_support/fake_program.h"

using namespace std::chrono_literals;
using platform::CommandLine;
using test_support::FakePrograms;
using test_support::fake_tool;

namespace {

struct StartPath {
    const char* name;
    std::function<void(const CommandLine&)> start;
};

const StartPath kStartPaths[] = {
    {"captured", [](const CommandLine& c) { platform::run_captured(c, {10000ms, 10000ms}); }},
    {"streamed", [](const CommandLine& c) { platform::run_streamed(c, nullptr, nullptr); }},
    {"waited", [](const CommandLine& c) { platform::run_and_wait(c); }},
};

// The priority the fake adb logged for its call `adb <path>`; a value no priority has when
// it logged none.
int child_priority(const FakePrograms& fake, const std::string& path)
{
    std::istringstream line(test_support::read_file(fake.dir() + "/" + path + ".log"));
    std::string name;
    int priority = -1000;
    line >> name >> priority;
    return priority;
}

}  // namespace

// A lowered thread runs behind the main thread and passes that on to the children it starts
// by every path; the main thread and the children it starts keep the main priority.
TEST(ThreadPriority, ALoweredThreadAndItsChildrenRunBehindTheMainThread)
{
    const int main_priority = platform::this_thread_priority();
    for (const StartPath& path : kStartPaths) {
        SCOPED_TRACE(path.name);
        for (const bool lowered : {false, true}) {
            FakePrograms fake;
            fake.add_rule(std::string("adb ") + path.name,
                          {std::string("priority_log=") + path.name + ".log"});
            const CommandLine call{fake_tool("adb.exe"), std::string(" ") + path.name};
            int thread_priority = 0;
            int after_second_call = 0;
            std::thread starter([&] {
                if (lowered) {
                    platform::lower_this_thread_priority();
                    thread_priority = platform::this_thread_priority();
                    platform::lower_this_thread_priority();
                    after_second_call = platform::this_thread_priority();
                }
                path.start(call);
            });
            starter.join();
            if (lowered) {
                EXPECT_LT(thread_priority, main_priority);
                EXPECT_EQ(after_second_call, thread_priority) << "lowered once only";
                EXPECT_LT(child_priority(fake, path.name), main_priority);
            } else {
                EXPECT_EQ(child_priority(fake, path.name), main_priority);
            }
            EXPECT_EQ(platform::this_thread_priority(), main_priority);
        }
    }
}

#ifdef HEAP_ARENAS_PROGRAM
// Past the C library's default number of heap arenas, threads share them, the GUI thread's
// too; after the program's heap set-up every thread has its own.
TEST(ThreadHeaps, EveryThreadGetsAnArenaOfItsOwn)
{
    const int threads = 8 * static_cast<int>(std::thread::hardware_concurrency()) + 16;
    const auto arenas = [&](const char* mode) {
        return std::stoi(platform::run_captured(
            {HEAP_ARENAS_PROGRAM, std::string(" ") + mode + " " + std::to_string(threads)},
            {60000ms, 60000ms}));
    };
    EXPECT_GE(arenas("separate"), threads + 1);  // and the main thread's
    EXPECT_LT(arenas("default"), threads);
}
#endif
