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

#ifdef HEAP_PROBE_PROGRAM
namespace {

// What heap_probe tells of its threads' heaps.
struct HeapFigures {
    int arenas;
    long resident_kib;   // while the threads run, after each freed its block
    long committed_kib;
    long resident_after_kib;  // after they ended
    long committed_after_kib;
};

HeapFigures probe_heap(const char* mode, int threads, int block_kib)
{
    std::istringstream out(platform::run_captured(
        {HEAP_PROBE_PROGRAM,
         std::string(" ") + mode + " " + std::to_string(threads) + " " + std::to_string(block_kib)},
        {60000ms, 60000ms}));
    HeapFigures figures{-1, -1, -1, -1, -1};
    out >> figures.arenas >> figures.resident_kib >> figures.committed_kib >>
        figures.resident_after_kib >> figures.committed_after_kib;
    return figures;
}

}  // namespace

// Past the C library's default number of heap arenas, threads share them, the GUI thread's
// too; after the program's heap set-up every thread has its own.
TEST(ThreadHeaps, EveryThreadGetsAnArenaOfItsOwn)
{
    const int threads = 8 * static_cast<int>(std::thread::hardware_concurrency()) + 16;
    EXPECT_GE(probe_heap("separate", threads, 0).arenas, threads + 1);  // and the main thread's
    EXPECT_LT(probe_heap("default", threads, 0).arenas, threads);
}

// Many threads, as accounts run them: arenas of their own add little to the commit charge
// of their stacks and shared arenas; and a large block a thread freed goes back to the
// system, while the threads run and after they ended.
TEST(ThreadHeaps, OwnArenasCostAboutWhatSharedOnesDo)
{
    constexpr int kThreads = 100;
    {
        SCOPED_TRACE("small blocks");
        const HeapFigures separate = probe_heap("separate", kThreads, 16);
        const HeapFigures shared = probe_heap("default", kThreads, 16);
        ASSERT_GE(separate.arenas, kThreads);
        ASSERT_GT(shared.committed_kib, 0);
        EXPECT_LE(separate.committed_kib, shared.committed_kib * 5 / 4);
    }
    {
        SCOPED_TRACE("large blocks");
        constexpr int kBlockKib = 2048;
        const HeapFigures separate = probe_heap("separate", kThreads, kBlockKib);
        const HeapFigures shared = probe_heap("default", kThreads, kBlockKib);
        ASSERT_GE(separate.arenas, kThreads);
        ASSERT_GT(shared.resident_kib, 0);
        EXPECT_LT(separate.resident_kib, kThreads * kBlockKib / 4);
        EXPECT_LT(separate.resident_after_kib, kThreads * kBlockKib / 4);
        EXPECT_LE(separate.resident_kib, shared.resident_kib * 5 / 4);
        EXPECT_LE(separate.resident_after_kib, shared.resident_after_kib * 5 / 4);
    }
}
#endif
