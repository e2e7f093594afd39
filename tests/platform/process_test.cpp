#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#ifndef _WIN32
#include <dirent.h>
#include <unistd.h>
#endif

#include "test_support/fake_program.h"
#include "test_support/log_recorder.h"
#include "test_support/timing.h"

using namespace std::chrono_literals;
using platform::CaptureLimits;
using platform::CommandLine;
using test_support::FakePrograms;
using test_support::fake_tool;
using test_support::ms_since;

namespace {

using Clock = std::chrono::steady_clock;

// "At once" means well before a budget that is far beyond this bound; the bound itself
// only guards against a hang.
constexpr long long kHangGuardMs = 20000;
constexpr std::chrono::milliseconds kBeyondGuard{60000};

CommandLine fake_adb(const std::string& arguments) { return {fake_tool("adb.exe"), " " + arguments}; }

// A fake program's marker file: it sets one when it gets that far.
bool has_file(const FakePrograms& fake, const std::string& name)
{
    return std::ifstream(fake.dir() + "/" + name).good();
}

#ifndef _WIN32
// Children of this process: all of them, or only those that have ended but were never
// collected.
int children(bool only_zombies)
{
    int count = 0;
    DIR* proc = opendir("/proc");
    while (dirent* e = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const size_t close = line.rfind(')');
        char state = 0;
        long ppid = 0;
        if (close != std::string::npos &&
            sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 &&
            ppid == getpid() && (state == 'Z' || !only_zombies))
            ++count;
    }
    closedir(proc);
    return count;
}
#endif

}  // namespace

TEST(RunCaptured, ReturnsEverythingAChildWritesBeforeItEnds)
{
    FakePrograms fake;
    fake.add_rule("adb big", {"write_bytes=10000"});
    fake.add_rule("adb both", {"stdout=out\\n", "stderr=err\\n", "exit=3"});
    EXPECT_EQ(platform::run_captured(fake_adb("big"), {2000ms, 2000ms}), std::string(10000, 'x'));
    EXPECT_EQ(platform::run_captured(fake_adb("both"), {2000ms, 2000ms}), "out\nerr\n");
}

TEST(RunCaptured, TellsWhetherAndHowTheChildEnded)
{
    FakePrograms fake;
    fake.add_rule("adb fine", {"stdout=ok"});
    fake.add_rule("adb both", {"stdout=out\\n", "stderr=err\\n", "exit=3"});
    fake.add_rule("adb silent", {"hold_seconds=6"});
    const auto fine = platform::run_captured_with_status(fake_adb("fine"), {60000ms, 60000ms});
    EXPECT_TRUE(fine.started);
    EXPECT_EQ(fine.exit_code, 0);
    EXPECT_TRUE(fine.succeeded());
    const auto failed = platform::run_captured_with_status(fake_adb("both"), {60000ms, 60000ms});
    EXPECT_EQ(failed.output, "out\nerr\n");
    EXPECT_EQ(failed.exit_code, 3);
    EXPECT_FALSE(failed.succeeded());
    const auto running = platform::run_captured_with_status(fake_adb("silent"), {200ms, 100ms});
    EXPECT_TRUE(running.started);
    EXPECT_FALSE(running.exit_code);
    const auto missing = platform::run_captured_with_status(
        {fake_tool("adb.exe") + ".missing", " fine"}, {60000ms, 60000ms});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.succeeded());
}

TEST(RunCaptured, ChildThatEndsEarlyDoesNotWaitOutTheBudget)
{
    FakePrograms fake;
    fake.add_rule("adb quick", {"stdout=done"});
    const auto start = Clock::now();
    EXPECT_EQ(platform::run_captured(fake_adb("quick"), {kBeyondGuard, kBeyondGuard}), "done");
    EXPECT_LT(ms_since(start), kHangGuardMs);
}

TEST(RunCaptured, BudgetHoldsWhileASilentChildKeepsItsOutputOpen)
{
    FakePrograms fake;
    fake.add_rule("adb silent", {"stdout=first", "wait_file=silent-may-end", "set_file=silent-ended:1"});
    // The budget leaves room for a slow process start (wine).
    EXPECT_EQ(platform::run_captured(fake_adb("silent"), {2000ms, 200ms}), "first");
    EXPECT_FALSE(has_file(fake, "silent-ended")) << "the read waited for the child's end";
    fake.add_file("silent-may-end", "");
    // It ends before its fixtures go (the limit only guards against a hang).
    const auto start = Clock::now();
    while (!has_file(fake, "silent-ended") && ms_since(start) < kHangGuardMs)
        std::this_thread::sleep_for(5ms);
}

TEST(RunCaptured, BudgetCutsOffAChildThatKeepsWriting)
{
    FakePrograms fake;
    fake.add_rule("adb stream", {"stream_seconds=60", "set_file=stream-ended:1"});
    const auto start = Clock::now();
    const std::string out = platform::run_captured(fake_adb("stream"), {1500ms, 200ms});
    EXPECT_FALSE(out.empty());
    EXPECT_GE(ms_since(start), 1500);
    EXPECT_FALSE(has_file(fake, "stream-ended")) << "the read went on to the child's end";
}

TEST(RunCaptured, OutputIsCutAtItsCapAndTheReadEndsThere)
{
    FakePrograms fake;
    fake.add_rule("adb flood", {"write_bytes=3000000"});
    fake.add_rule("adb stream", {"stream_seconds=60"});
    const std::string flood = platform::run_captured(fake_adb("flood"), {5000ms, 2000ms, 100000});
    EXPECT_EQ(flood, std::string(100000, 'x'));
    // A child that writes on is no longer read once the cap is reached, long before the
    // budget or the child's end.
    const auto start = Clock::now();
    EXPECT_EQ(platform::run_captured(fake_adb("stream"), {kBeyondGuard, 200ms, 4096}).size(), 4096u);
    EXPECT_LT(ms_since(start), kHangGuardMs);
    EXPECT_EQ(CaptureLimits({1ms, 1ms}).max_bytes, platform::kMaxCapturedBytes);
}

TEST(RunCaptured, ProgramThatCannotStartGivesEmptyOutputAtOnce)
{
    const auto start = Clock::now();
    EXPECT_EQ(platform::run_captured({fake_tool("missing.exe"), " x"}, {kBeyondGuard, kBeyondGuard}), "");
    EXPECT_LT(ms_since(start), kHangGuardMs);
}

#ifndef _WIN32
TEST(RunCaptured, LeavesNoZombieBehind)
{
    FakePrograms fake;
    fake.add_rule("adb quick", {"stdout=done"});
    fake.add_rule("adb slow", {"wait_file=slow-may-end", "set_file=slow-ended:1"});
    for (int i = 0; i < 5; ++i)
        platform::run_captured(fake_adb("quick"), {1000ms, 1000ms});
    // Outlives its final wait: it must be collected later, once it ends.
    platform::run_captured(fake_adb("slow"), {50ms, 50ms});
    const auto slow_ended = [&] { return std::ifstream(fake.dir() + "/slow-ended").good(); };
    ASSERT_FALSE(slow_ended());
    fake.add_file("slow-may-end", "");
    // Every child ends and is collected; the limit only guards against a hang.
    const auto start = Clock::now();
    while (children(false) > 0 && ms_since(start) < 20000)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(slow_ended());
    EXPECT_EQ(children(true), 0) << "ended children left uncollected";
    EXPECT_EQ(children(false), 0);
}
#endif

TEST(RunCaptured, InterpreterRunsTheTextOfItsDialect)
{
    FakePrograms fake;
    fake.add_rule("adb a b", {"stdout=ok"});
    const std::string text = "\"" + test_support::fake_tools_dir() + "/\"adb a b";
    const std::string out = platform::run_captured(
        platform::interpreter_command(platform::native_shell,
                                      platform::native_shell == platform::ShellDialect::Cmd
                                          ? "\"" + text + "\""
                                          : text),
        {5000ms, 5000ms});
    EXPECT_EQ(out, "ok");
}

#ifdef _WIN32
// cmd.exe that cannot start its program says so in its output only, in words that wine's
// cmd makes of the whole line: the log names the failure, as it names any failed start.
TEST(RunCaptured, CmdThatCannotStartItsProgramIsNamedInTheLog)
{
    test_support::LogRecorder log;
    const auto ran = platform::run_captured_with_status(
        platform::interpreter_command(platform::ShellDialect::Cmd,
                                      "\"\"" + fake_tool("missing.exe") + "\" focus\""),
        {kBeyondGuard, kBeyondGuard});
    EXPECT_EQ(ran.exit_code, 9009) << ran.output;
    EXPECT_NE(log.errors().find("cmd.exe could not start the program of its line"),
              std::string::npos)
        << log.text();
}
#endif

TEST(RunStreamed, DeliversBothPipesAndTheExitCode)
{
    FakePrograms fake;
    fake.add_rule("adb fail", {"stdout=partial\\n", "stderr=error: device offline\\n", "exit=1"});
    fake.add_rule("adb ok", {"stderr=* daemon not running; starting now\\n", "stdout=pushed\\n"});
    for (auto [args, code, out_text, err_text] :
         {std::tuple{"fail", 1, "partial\n", "error: device offline\n"},
          std::tuple{"ok", 0, "pushed\n", "* daemon not running; starting now\n"}}) {
        std::string out, err;
        const auto exit_code = platform::run_streamed(
            fake_adb(args), [&](std::string_view c) { out += c; },
            [&](std::string_view c) { err += c; });
        ASSERT_TRUE(exit_code) << args;
        EXPECT_EQ(*exit_code, code) << args;
        EXPECT_EQ(out, out_text) << args;
        EXPECT_EQ(err, err_text) << args;
    }
}

TEST(RunStreamed, DrainsALargeErrorOutputWithoutStalling)
{
    FakePrograms fake;
    fake.add_file("big.txt", std::string(300000, 'e'));
    // Error output larger than a pipe buffer, written before the normal output ends.
    fake.add_rule("adb noisy", {"stdout=begin", "stderr_file=big.txt", "stdout=end"});
    std::string out, err;
    std::thread t([&] {
        platform::run_streamed(fake_adb("noisy"), [&](std::string_view c) { out += c; },
                               [&](std::string_view c) { err += c; });
    });
    t.join();
    EXPECT_EQ(out, "beginend");
    EXPECT_EQ(err.size(), 300000u);
}

TEST(RunStreamed, ReportsAProgramThatCannotStart)
{
    unsigned long error = 0;
    EXPECT_FALSE(platform::run_streamed({fake_tool("missing.exe"), " x"}, nullptr, nullptr, &error));
    EXPECT_NE(error, 0u);
}

TEST(RunAndWait, WaitsForTheChild)
{
    FakePrograms fake;
    fake.add_rule("adb wait", {"sleep_ms=300"});
    const std::string text = "\"" + test_support::fake_tools_dir() + "/\"adb wait";
    const auto start = Clock::now();
    EXPECT_EQ(platform::run_and_wait(platform::interpreter_command(
                  platform::native_shell, platform::native_shell == platform::ShellDialect::Cmd
                                              ? "\"" + text + "\""
                                              : text)),
              0u);
    EXPECT_GE(ms_since(start), 300);
    EXPECT_EQ(fake.call_lines(), std::vector<std::string>{"adb wait"});
}

// A child that leaves a helper of its own holding the output pipe, once ending by itself
// and once killed: the run ends at the child's end, not at the helper's.
TEST(RunTied, EndsWithTheChildWhileADescendantHoldsItsOutput)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "ended by itself");
        FakePrograms fake;
        fake.add_rule("adb helper", {"wait_file=helper-may-end", "set_file=helper-ended:1"});
        fake.add_rule("adb child", {"spawn=helper", "stdout=child started\\n",
                                    killed ? "wait_file=never" : "exit=3"});
        std::string output;
        const auto start = Clock::now();
        const platform::TiedRun run = platform::run_tied(
            {fake_tool("adb.exe"), "child"}, [&](std::string_view chunk) { output += chunk; },
            [&] { return killed && output.find('\n') != std::string::npos; });
        EXPECT_LT(ms_since(start), kHangGuardMs);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.stopped, killed);
        EXPECT_EQ(run.exited, !killed);
        if (!killed) {
            EXPECT_EQ(run.exit_code, 3);
        }
        EXPECT_EQ(output, "child started\n");
        EXPECT_FALSE(has_file(fake, "helper-ended")) << "the run waited for the helper";
        // On Windows the helper ends with the child's job; elsewhere it is still waiting.
        fake.add_file("helper-may-end", "");
#ifndef _WIN32
        const auto released = Clock::now();
        while (!has_file(fake, "helper-ended") && ms_since(released) < kHangGuardMs)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(has_file(fake, "helper-ended"));
#endif
    }
}
