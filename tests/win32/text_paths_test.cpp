// Byte-string paths of the seam on Windows: UTF-8 names and names without a folder.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/filesystem.h"
#include "platform/profile.h"
#include "test_support/fake_program.h"

using test_support::TempDir;

namespace {

// Two passes: the first call, given no buffer, returns the number of UTF-16 units, and the second
// fills a string of exactly that size. An empty input gives 0 and an empty result.
std::wstring wide_of(const std::string& utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// Any attributes count, so a folder and a file both exist.
bool exists_w(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Switches the process's working folder for one scope and puts the saved folder back in its
// destructor.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& dir)
    {
        GetCurrentDirectoryW(MAX_PATH, saved_);
        SetCurrentDirectoryW(wide_of(dir).c_str());
    }
    ~CurrentFolder() { SetCurrentDirectoryW(saved_); }

private:
    wchar_t saved_[MAX_PATH] = {};
};

}  // namespace

TEST(Win32Paths, Utf8FolderAndFileNamesReachTheSystemAsTheirCharacters)
{
    TempDir dir;
    // The folder name holds non-ASCII UTF-8. The check below builds the same characters as UTF-16,
    // so it passes only if make_directory converted from UTF-8.
    const std::string folder = dir.path() + "/Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t";
    EXPECT_EQ(platform::make_directory(folder), platform::MakeDirResult::Created);
    EXPECT_TRUE(exists_w(wide_of(dir.path()) + L"/Ti\u1ebfng Vi\u1ec7t"));
    EXPECT_TRUE(platform::is_directory(folder));

    const std::string file = folder + "/c\xc3\xa0i \xc4\x91\xe1\xba\xb7t.ini";
    ASSERT_TRUE(platform::profile::write(file, "setting", "name", "v"));
    EXPECT_TRUE(exists_w(wide_of(folder) + L"/c\u00e0i \u0111\u1eb7t.ini"));
    EXPECT_EQ(platform::profile::read(file, "setting", "name"), "v");
    EXPECT_EQ(platform::profile::section_names(file), std::vector<std::string>{"setting"});
    // A wildcard pattern matches the file, and creating a file that already exists fails.
    EXPECT_TRUE(platform::path_exists(folder + "/c*.ini"));
    EXPECT_FALSE(platform::create_new_file(file));
}

TEST(Win32Paths, ProfileFileWithoutAFolderIsTheWorkingFolders)
{
    TempDir dir;
    CurrentFolder here(dir.path());
    // The process id in the name keeps test runs that share a working folder apart.
    const std::string name = "velmora-bare-" + std::to_string(GetCurrentProcessId()) + ".ini";
    ASSERT_TRUE(platform::profile::write(name, "g", "k", "1"));
    EXPECT_TRUE(exists_w(wide_of(dir.path() + "/" + name)));
    EXPECT_EQ(platform::profile::read(name, "g", "k"), "1");
    wchar_t windows_dir[MAX_PATH];
    GetWindowsDirectoryW(windows_dir, MAX_PATH);
    // A name without a folder must end up in the working folder, not in the Windows folder.
    EXPECT_FALSE(exists_w(std::wstring(windows_dir) + L"\\" + wide_of(name)));
}
