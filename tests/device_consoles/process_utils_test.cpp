/*
 * Tests name-based process lookup, killing, directory discovery and listing on real child
 * processes started from copies of a sleep program under unique file names. It also covers pid
 * validation for termination, setting user environment variables, and the window table used on
 * non-Windows builds. Unique names keep tests that run side by side from seeing each other's
 * children.
 */
#include "device/process_utils.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>

#include "console_test_support.h"
#include "platform/process.h"
#include "platform/running_processes.h"
#include "test_support/fake_program.h"

using consoles_test::ChildProcess;
using consoles_test::EnvScope;
using consoles_test::unique_name;
using test_support::TempDir;

namespace fs = std::filesystem;

namespace {

// On Windows, a FakePrograms object is created once and never freed, so its catch-all rule telling
// every fake program to stay 60 seconds lasts for the whole test run.
std::string sleep_program()
{
#ifdef _WIN32
    // The fake program under any name, told to stay for as long as it is asked.
    static test_support::FakePrograms* const sleeping = [] {
        auto* fake = new test_support::FakePrograms;
        fake->add_rule("*", {"hold_seconds=60"});
        return fake;
    }();
    (void)sleeping;
    return test_support::fake_tool("adb.exe");
#else
    // Elsewhere the system sleep binary is used, with a bare "sleep" left to PATH lookup if
    // neither path exists.
    for (const char* p : {"/bin/sleep", "/usr/bin/sleep"}) {
        if (fs::exists(p))
            return p;
    }
    return "sleep";
#endif
}

// Whether the system lists `a` before `b`.
bool listed_before(uint32_t a, uint32_t b)
{
    // Returns whichever of a and b the listing meets first; it is false if neither appears or the
    // listing fails.
    const auto processes = platform::list_processes(platform::ImagePaths::Skip);
    for (const auto& p : processes.value_or(std::vector<platform::RunningProcess>{})) {
        if (p.id == a || p.id == b)
            return p.id == a;
    }
    return false;
}

// A long sleeper started from a copy of the sleep program with the given file name.
ChildProcess start_named(const std::string& folder, const std::string& file_name)
{
    fs::create_directories(folder);
    const std::string program = folder + "/" + file_name;
    // The program is copied only if it is not already there, and the child is given "60" so it
    // stays alive long enough for the test.
    if (!fs::exists(program))
        consoles_test::copy_executable(sleep_program(), program);
    return ChildProcess(program, {"60"});
}

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

}  // namespace

// Lookup and kill both ignore letter case, while a longer name does not match. The final kill
// returns false because no process of that name is left.
TEST(ProcessUtils, LookUpAndKillAgreeOnLetterCase)
{
    TempDir dir;
    const std::string name = unique_name("Cindermoss", ".exe");
    ChildProcess child = start_named(dir.path(), name);

    EXPECT_TRUE(is_process_running(name));
    EXPECT_TRUE(is_process_running(upper(name)));
    EXPECT_FALSE(is_process_running(name + "x"));

    ASSERT_TRUE(kill_process_by_name(wide(upper(name))));
    EXPECT_TRUE(child.wait_for_exit(5000));
    EXPECT_FALSE(is_process_running(name));
    EXPECT_FALSE(kill_process_by_name(wide(name)));
}

// Two processes share one file name in different folders. Which one counts as first depends on the
// system's listing order, so the test asks the listing rather than assuming a order.
TEST(ProcessUtils, KillEndsOneOfTwoAndDirectoryIsTheFirstOnes)
{
    TempDir dir;
    const std::string name = unique_name("dnplayer", ".exe");
    ChildProcess a = start_named(dir.file("Emu A"), name);
    ChildProcess b = start_named(dir.file("Emu B"), name);
    const bool a_first = listed_before(static_cast<uint32_t>(a.pid()), static_cast<uint32_t>(b.pid()));

    EXPECT_EQ(fs::path(find_process_directory(name)), fs::path(dir.file(a_first ? "Emu A" : "Emu B")));
    EXPECT_EQ(fs::path(find_process_directory(upper(name))), fs::path(dir.file(a_first ? "Emu A" : "Emu B")));

    ASSERT_TRUE(kill_process_by_name(wide(name)));
    ChildProcess& first = a_first ? a : b;
    ChildProcess& second = a_first ? b : a;
    EXPECT_TRUE(first.wait_for_exit(5000));
    EXPECT_TRUE(second.running());
    EXPECT_EQ(fs::path(find_process_directory(name)), fs::path(dir.file(a_first ? "Emu B" : "Emu A")));
}

TEST(ProcessUtils, DirectoryOfAnUnknownProgramIsEmpty)
{
    EXPECT_EQ(find_process_directory(unique_name("nothing", ".exe")), "");
    EXPECT_FALSE(is_process_running(unique_name("nothing", ".exe")));
    EXPECT_FALSE(kill_process_by_name(wide(unique_name("nothing", ".exe"))));
}

#ifndef _WIN32
// Skipped when /proc/1/exe is readable. Otherwise pid 1 is listed without an image path: it still
// counts as running, but it has no directory.
TEST(ProcessUtils, ProgramWhosePathCannotBeReadIsRunningButHasNoDirectory)
{
    std::error_code ec;
    (void)fs::read_symlink("/proc/1/exe", ec);
    if (!ec)
        GTEST_SKIP() << "every process's image can be read here";
    const auto processes = platform::list_processes(platform::ImagePaths::Read);
    ASSERT_TRUE(processes);
    const auto init = std::find_if(processes->begin(), processes->end(),
                                   [](const auto& p) { return p.id == 1; });
    ASSERT_NE(init, processes->end());
    EXPECT_FALSE(init->image_path);
    EXPECT_TRUE(is_process_running(init->exe_name));
    EXPECT_EQ(find_process_directory(init->exe_name), "");
}
#endif

// 1030 children exceed 1024, so a listing capped at that many entries would miss some of them.
TEST(ProcessUtils, ScanSeesBeyondTheFirst1024Processes)
{
#ifdef _WIN32
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "a thousand wine processes would take gigabytes";
#endif
    // Counted on the processes it starts itself: others of the machine come and go.
    TempDir dir;
    std::vector<ChildProcess> fillers;
    const std::string sleeper = sleep_program();
    while (fillers.size() < 1030)
        fillers.emplace_back(sleeper, std::vector<std::string>{"60"});
    const std::string name = unique_name("Nox", ".exe");
    ChildProcess target = start_named(dir.file("Nox folder"), name);

    const auto after = platform::list_processes(platform::ImagePaths::Read);
    ASSERT_TRUE(after);
    std::set<uint32_t> listed;
    for (const platform::RunningProcess& p : *after)
        listed.insert(p.id);
    std::size_t seen = 0;
    for (const ChildProcess& filler : fillers)
        seen += listed.count(static_cast<uint32_t>(filler.pid()));
    EXPECT_EQ(seen, fillers.size());
    EXPECT_EQ(fs::path(find_process_directory(name)), fs::path(dir.file("Nox folder")));
    EXPECT_TRUE(is_process_running(name));
}

TEST(ProcessUtils, TerminationRefusesIdsThatNameProcessGroups)
{
    EXPECT_FALSE(platform::terminate_process(0, 0));
    EXPECT_FALSE(platform::terminate_process(UINT32_MAX, 0));
    // As a signed pid these values become 0, -1 and INT_MIN, which process signalling treats as
    // groups rather than single processes.
    EXPECT_FALSE(platform::terminate_process(static_cast<uint32_t>(INT_MAX) + 1u, 0));
}

#ifndef _WIN32
// EnvScope removes the variable when the test ends. The echo runs in a child started afterwards,
// which shows the new value is inherited.
TEST(UserEnvironment, VariableReachesChildrenStartedAfterwards)
{
    const std::string name = unique_name("VELMORA_TEST_VAR_", "");
    EnvScope restore(name, std::nullopt);
    ASSERT_TRUE(set_user_environment_variable(wide(name), L"7000"));
    const platform::CaptureLimits limits{std::chrono::milliseconds(5000),
                                         std::chrono::milliseconds(5000)};
    const auto echo = platform::interpreter_command(platform::native_shell, "echo \"$" + name + "\"");
    EXPECT_EQ(platform::run_captured(echo, limits), "7000\n");
    ASSERT_TRUE(set_user_environment_variable(wide(name), L"Ti\u1ebfng Vi\u1ec7t"));
    // The wide value must reach the process environment as its UTF-8 bytes.
    EXPECT_STREQ(std::getenv(name.c_str()), "Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t");
}
#endif

// An empty name and a name containing '=' are both refused.
TEST(UserEnvironment, NamesThatCannotBeStoredAreRefused)
{
    EXPECT_FALSE(set_user_environment_variable(L"", L"1"));
    EXPECT_FALSE(set_user_environment_variable(L"A=B", L"1"));
}

#ifndef _WIN32
// Registers a window for this process, then finds it by class and title, with an empty class
// matching any class. After the window is unregistered, both lookups give 0 or nullptr, as does a
// null window.
TEST(Windows, ProcessOfAWindowFromTheWindowTable)
{
    const std::string title = unique_name("Wexa(", ")");
    const auto pid = static_cast<uint32_t>(::getpid());
    const auto window = platform::register_window("LDPlayerMainFrame", title, pid);
    EXPECT_EQ(platform::find_window("LDPlayerMainFrame", title), window);
    EXPECT_EQ(platform::find_window("", title), window);
    EXPECT_EQ(platform::find_window("RenderWindow", title), nullptr);
    EXPECT_EQ(window_process_id(window), pid);
    platform::unregister_window(window);
    EXPECT_EQ(window_process_id(window), 0u);
    EXPECT_EQ(platform::find_window("", title), nullptr);
    EXPECT_EQ(window_process_id(nullptr), 0u);
}
#endif
