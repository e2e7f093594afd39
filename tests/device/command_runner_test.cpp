/*
 * Tests the process runners against fake programs that FakePrograms scripts by rules. Each rule
 * matches a command line and tells the fake what to print, how long to stream, which marker file
 * to wait for and which to create. The adb tests point the process-wide adb_dir at the fake tools
 * folder through AdbDirScope, then check both the returned output and the argument vectors the
 * fake recorded. Timing tests bracket each run with steady-clock readings and use marker files to
 * tell whether a read returned before the child ended. The command-list tests check that commands
 * keep their order, that a failure does not stop later ones, and that the detached form returns at
 * once.
 */
#include "device/command_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "device/process_paths.h"
#include "test_support/environment.h"
#include "test_support/fake_program.h"
#include "test_support/timing.h"

using platform::ShellDialect;
using test_support::fake_tools_dir;
using test_support::FakePrograms;
using test_support::ms_since;

namespace {

// Sets the process-wide adb folder for one test.
class AdbDirScope {
public:
    // Saves the current adb_dir before replacing it, so the destructor can put it back even when a
    // failed ASSERT returns from the test early.
    explicit AdbDirScope(const std::string& dir) : saved_(adb_dir) { adb_dir = dir; }
    ~AdbDirScope() { adb_dir = saved_; }

private:
    std::string saved_;
};

// A fake program's marker file: it sets one when it gets that far.
bool has_file(const FakePrograms& fake, const std::string& name)
{
    // Opening for reading succeeds only if the file exists and can be read; its contents are
    // ignored, so an empty marker counts.
    return std::ifstream(fake.dir() + "/" + name).good();
}

// Waits for the marker; the limit only guards against a hang.
bool file_appears(const FakePrograms& fake, const std::string& name)
{
    // Polls every 5 ms for up to 30000 ms; the final check after the loop decides the result, so a
    // marker that appears right at the limit still counts.
    const auto start = std::chrono::steady_clock::now();
    while (!has_file(fake, name) && ms_since(start) < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return has_file(fake, name);
}

}  // namespace

TEST(AdbRunner, StartsTheAdbOfAFolderWithBlanksAndParentheses)
{
    FakePrograms fake;
    // The rule holds an escaped \n, yet the expected output ends in a real newline, so the fake
    // decodes the escape before writing.
    fake.add_rule("adb -s 127.0.0.1:5555 shell wm size", {"stdout=Physical size: 1600x900\\n"});
    // adb_program() is expected to resolve to the fake adb inside this folder; the single recorded
    // call shows the arguments, including the blank inside "wm size", arrived as separate words
    // unchanged.
    AdbDirScope scope(fake_tools_dir() + "/");
    EXPECT_EQ(run_arguments(adb_program(), {"-s", "127.0.0.1:5555", "shell", "wm size"}),
              "Physical size: 1600x900\n");
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.calls()[0],
              (std::vector<std::string>{"adb", "-s", "127.0.0.1:5555", "shell", "wm size"}));
}

TEST(AdbRunner, MergesErrorsIntoTheOutput)
{
    FakePrograms fake;
    // The fake writes to stderr before stdout, and the expected text keeps that order in one
    // string, so both streams are captured together.
    fake.add_rule("adb devices", {"stderr=* daemon started successfully\\n", "stdout=List of devices attached\\n"});
    AdbDirScope scope(fake_tools_dir() + "/");
    EXPECT_EQ(run_arguments(adb_program(), {"devices"}),
              "* daemon started successfully\nList of devices attached\n");
}

TEST(AdbRunner, WithoutAFolderFindsAdbOnTheSearchPath)
{
    FakePrograms fake;
    fake.add_rule("adb version", {"stdout=fake"});
    AdbDirScope scope("");
    test_support::ScopedEnv path("PATH", test_support::path_with_first(fake_tools_dir()));
    // With an empty folder adb_program() gives the bare name "adb", so the run depends on PATH,
    // which lists the fake tools folder first here.
    EXPECT_EQ(adb_program(), "adb");
    EXPECT_EQ(run_arguments(adb_program(), {"version"}), "fake");
}

TEST(AdbRunner, RefusesAnAdbFolderThatWouldChangeTheCommand)
{
    FakePrograms fake;
    // Each dialect gets a folder whose text would close the quoting and start a second command if
    // pasted into a command line; the runner must return empty output, report started as false and
    // leave the fake with no recorded call.
    AdbDirScope scope(platform::native_shell == ShellDialect::Cmd ? "C:\\x\" & calc & \"\\"
                                                                  : "/tmp/$(touch pwned)/");
    EXPECT_EQ(run_arguments(adb_program(), {"devices"}), "");
    EXPECT_FALSE(run_arguments_with_status(adb_program(), {"devices"}).started);
    EXPECT_TRUE(fake.calls().empty());
}

TEST(AdbRunner, CutsOffAChildThatWritesForeverAfterTenSeconds)
{
    FakePrograms fake;
    // The fake streams output for 60 seconds and only then creates logcat-ended.
    fake.add_rule("adb logcat", {"stream_seconds=60", "set_file=logcat-ended:1"});
    AdbDirScope scope(fake_tools_dir() + "/");
    const auto start = std::chrono::steady_clock::now();
    const std::string out = run_arguments(adb_program(), {"logcat"});
    EXPECT_FALSE(out.empty());
    // At least 10000 ms passed, yet the marker below is still absent, so the read stopped while
    // the child was still streaming.
    EXPECT_GE(ms_since(start), 10000);
    EXPECT_FALSE(has_file(fake, "logcat-ended")) << "the read went on to the child's end";
}

TEST(CommandTexts, TheInterpreterLineOfACommandText)
{
    // Cmd wraps the text in a cmd.exe /C invocation, while Posix passes it on unchanged.
    EXPECT_EQ(platform::interpreter_command(ShellDialect::Cmd, "copy a b").line, "cmd.exe /C copy a b");
    EXPECT_EQ(platform::interpreter_command(ShellDialect::Posix, "cp a b").line, "cp a b");
}

TEST(ConsoleRunner, FiveSecondBudgetAndMissingProgram)
{
    FakePrograms fake;
    // The fake prints at once, then blocks until list2-may-end exists before creating list2-ended,
    // so the child outlives the read.
    fake.add_rule("dnconsole list2", {"stdout=0,Wexa(1)\\r\\n", "wait_file=list2-may-end",
                                      "set_file=list2-ended:1"});
    const auto start = std::chrono::steady_clock::now();
    // The argument text keeps its leading blank; the output comes back after the 5000 ms budget
    // without waiting for the child to exit.
    EXPECT_EQ(run_console_program(test_support::fake_tool("dnconsole.exe"), " list2"), "0,Wexa(1)\r\n");
    EXPECT_GE(ms_since(start), 5000);
    EXPECT_FALSE(has_file(fake, "list2-ended")) << "the read waited for the child's end";
    // Releasing the child lets it end, so the test leaves no process behind.
    fake.add_file("list2-may-end", "");
    EXPECT_TRUE(file_appears(fake, "list2-ended"));

    // Nothing to wait for: well before the budget (the bound is half of it).
    const auto again = std::chrono::steady_clock::now();
    // An empty program path and a path to no file both give empty output at once; 2500 ms is half
    // the budget, so a runner that waited out the budget would fail here.
    EXPECT_EQ(run_console_program("", " list2"), "");
    EXPECT_EQ(run_console_program(fake_tools_dir() + "/nothing.exe", " list2"), "");
    EXPECT_LT(ms_since(again), 2500);
}

TEST(RunCommands, AFailingCommandDoesNotStopTheNext)
{
    FakePrograms fake;
    // The path is quoted so a blank in the fake tools folder stays inside one word.
    const std::string adb = "\"" + fake_tools_dir() + "/adb.exe\"";
    // cmd.exe drops the first and last quotation mark of a text that begins with one.
    const std::string outer = platform::native_shell == ShellDialect::Cmd ? "\"" : "";
    // The middle entry names no program; the fake records the first and second calls in order, so
    // the runner went on after the failure.
    run_commands({outer + adb + " first" + outer, "no-such-program-velmora",
                  outer + adb + " second" + outer});
    EXPECT_EQ(fake.call_lines(), (std::vector<std::string>{"adb first", "adb second"}));
}

TEST(RunCommands, DetachedRunnerReturnsAtOnceAndRunsInOrder)
{
    FakePrograms fake;
    // The first command blocks on one-may-end, while the second creates two-ended as soon as it
    // runs.
    fake.add_rule("adb one", {"wait_file=one-may-end", "set_file=one-ended:1"});
    fake.add_rule("adb two", {"set_file=two-ended:1"});
    const std::string adb = "\"" + fake_tools_dir() + "/adb.exe\"";
    const std::string outer = platform::native_shell == ShellDialect::Cmd ? "\"" : "";
    run_commands_detached({outer + adb + " one" + outer, outer + adb + " two" + outer});
    // An empty list is accepted and returns without running anything.
    run_commands_detached({});
    // Back while the first command cannot end yet.
    EXPECT_FALSE(has_file(fake, "one-ended"));
    fake.add_file("one-may-end", "");
    // two-ended appears only after the release, and the recorded calls keep the list order, so the
    // commands ran one after another.
    EXPECT_TRUE(file_appears(fake, "two-ended"));
    EXPECT_EQ(fake.call_lines(), (std::vector<std::string>{"adb one", "adb two"}));
}
