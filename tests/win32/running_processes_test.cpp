/*
 * Tests listing and ending processes. Rows are looked up by id, and names and paths are compared
 * in lower case, because Windows names ignore case. HeldChild starts the fake dnconsole.exe tool
 * with "hold" and no window, and terminates it in its destructor if the test has not already ended
 * it. The FakePrograms rule is added before the child is made, so it is in place when the tool
 * starts.
 */
#include "platform/running_processes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "test_support/fake_program.h"

using platform::ImagePaths;
using test_support::FakePrograms;
using test_support::fake_tool;

namespace {

std::string lower(std::string s)
{
    // Each byte goes through unsigned char, because tolower is undefined for negative char values
    // other than EOF.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string own_image_path()
{
    wchar_t path[MAX_PATH];
    // n counts the characters written without the terminating zero, so the loop copies the path
    // alone.
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string out;
    for (DWORD i = 0; i < n; ++i)
        out += static_cast<char>(path[i]);  // the build folder's name is ASCII
    return out;
}

const platform::RunningProcess* find_id(const std::vector<platform::RunningProcess>& list,
                                        uint32_t id)
{
    auto it = std::find_if(list.begin(), list.end(), [id](const auto& p) { return p.id == id; });
    // The pointer points into `list` and is valid only while that vector lives.
    return it == list.end() ? nullptr : &*it;
}

// A child of the test that stays until it is ended.
class HeldChild {
public:
    HeldChild()
    {
        // The path is quoted so that a space in it does not split the argument.
        std::wstring line = L"\"";
        for (char c : fake_tool("dnconsole.exe"))
            line += static_cast<wchar_t>(c);
        line += L"\" hold";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        // CreateProcessW may write into the command line, so it gets the non-const buffer of
        // `line`. When it fails, pi_ stays zero and the test's ASSERT_NE on process() stops the
        // test.
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                           nullptr, nullptr, &si, &pi_))
            CloseHandle(pi_.hThread);
    }
    ~HeldChild()
    {
        if (pi_.hProcess) {
            // When the test already ended the child, this call's result is not checked; the handle
            // is closed either way.
            TerminateProcess(pi_.hProcess, 1);
            CloseHandle(pi_.hProcess);
        }
    }
    HANDLE process() const { return pi_.hProcess; }
    uint32_t id() const { return pi_.dwProcessId; }

private:
    PROCESS_INFORMATION pi_{};
};

}  // namespace

TEST(RunningProcesses, ListsThisProcessWithItsNameAndImagePath)
{
    // Skip leaves image_path empty, and Read fills it.
    const auto without_paths = platform::list_processes(ImagePaths::Skip);
    ASSERT_TRUE(without_paths);
    const auto* self = find_id(*without_paths, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(lower(self->exe_name), "platform_win32_tests.exe");
    EXPECT_FALSE(self->image_path);

    const auto with_paths = platform::list_processes(ImagePaths::Read);
    ASSERT_TRUE(with_paths);
    self = find_id(*with_paths, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    ASSERT_TRUE(self->image_path);
    EXPECT_EQ(lower(*self->image_path), lower(own_image_path()));
}

TEST(RunningProcesses, TerminatesAChildWithTheChosenExitCode)
{
    FakePrograms fake;
    fake.add_rule("dnconsole hold", {"hold_seconds=30"});
    HeldChild child;
    ASSERT_NE(child.process(), nullptr);

    const auto list = platform::list_processes(ImagePaths::Read);
    ASSERT_TRUE(list);
    const auto* entry = find_id(*list, child.id());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(lower(entry->exe_name), "dnconsole.exe");

    EXPECT_TRUE(platform::terminate_process(child.id(), 7));
    // The wait makes sure the child has ended before its exit code is read, and before the later
    // listing, which must no longer show its id.
    ASSERT_EQ(WaitForSingleObject(child.process(), 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(child.process(), &code);
    EXPECT_EQ(code, 7u);

    const auto after = platform::list_processes(ImagePaths::Skip);
    ASSERT_TRUE(after);
    EXPECT_EQ(find_id(*after, child.id()), nullptr);
}

TEST(RunningProcesses, RefusesIdsThatNameNoSingleProcess)
{
    // Each of these ids must be refused with false.
    EXPECT_FALSE(platform::terminate_process(0, 0));
    EXPECT_FALSE(platform::terminate_process(0x80000000u, 0));
    EXPECT_FALSE(platform::terminate_process(0xFFFFFFFFu, 0));
}
