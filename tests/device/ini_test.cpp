/*
 * Tests the INI helpers on files inside a TempDir: splitting off a path's folder, writing that
 * creates missing folders and logs each one through LogRecorder, reads that ignore case and fall
 * back to defaults, writes that keep existing content, cutting of long values, folder creation,
 * and UTF-8 to wide-string conversion.
 */
#include "device/ini.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/filesystem.h"
#include "test_support/fake_program.h"
#include "test_support/log_recorder.h"

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(Ini, GetDirectoryOf)
{
    // The initial text shows out is overwritten; the folder keeps its trailing slash, and a bare
    // file name gives an empty folder while still returning true.
    std::string out = "unchanged";
    EXPECT_TRUE(get_directory_of("settings/settings.ini", out));
    EXPECT_EQ(out, "settings/");
    EXPECT_TRUE(get_directory_of("settings.ini", out));
    EXPECT_EQ(out, "");
}

TEST(Ini, WriteCreatesFolderAndFileThenTheKey)
{
    TempDir dir;
    const std::string file = dir.path() + "/settings/settings.ini";
    test_support::LogRecorder log;
    ASSERT_TRUE(ini_write(file, "version", "version", "1.0.2.3"));
    const std::string printed = log.text();
    // Exactly one log line: only the missing settings folder is reported, not the new file.
    EXPECT_EQ(printed, "Created directory: " + dir.path() + "/settings/\n");
    EXPECT_EQ(ini_read(file, "version", "version", ""), "1.0.2.3");
    // Section and key lookups ignore case.
    EXPECT_EQ(ini_read(file, "VERSION", "Version", ""), "1.0.2.3");
    EXPECT_EQ(ini_read(file, "version", "missing", "the default"), "the default");
    EXPECT_EQ(ini_section_names(file), std::vector<std::string>{"version"});
}

TEST(Ini, WriteKeepsWhatAnExistingFileHolds)
{
    TempDir dir;
    const std::string file = dir.file("settings.ini");
    write_file(file, "[settings]\r\nrunned=5\r\n");
    ASSERT_TRUE(ini_write(file, "settings", "last_status_update", "1700000000"));
    // The existing CRLF line endings are kept and the new key is appended to the end of its
    // section.
    EXPECT_EQ(read_file(file), "[settings]\r\nrunned=5\r\nlast_status_update=1700000000\r\n");
}

TEST(Ini, MissingFileGivesDefaultsAndCreatesNothing)
{
    TempDir dir;
    const std::string file = dir.file("none/settings.ini");
    EXPECT_EQ(ini_read(file, "a", "b", "dflt"), "dflt");
    EXPECT_TRUE(ini_section_names(file).empty());
    // Reading a missing file must not create its folder.
    EXPECT_FALSE(platform::path_exists(dir.file("none")));
}

TEST(Ini, LongValuesAreCutToTheBuffer)
{
    TempDir dir;
    const std::string file = dir.file("long.ini");
    ASSERT_TRUE(ini_write(file, "g", "k", std::string(70000, 'v')));
    // A 70000-character value reads back cut to 65534 characters.
    EXPECT_EQ(ini_read(file, "g", "k", "").size(), 65534u);
}

TEST(Ini, CreateDirectory)
{
    TempDir dir;
    auto log = std::make_unique<test_support::LogRecorder>();
    // Nested folders are created in one call, with or without a trailing separator, and the new
    // parent level is logged.
    EXPECT_TRUE(create_directory(dir.file("a/b")));
    EXPECT_TRUE(create_directory(dir.file("c/d/")));
    const std::string printed = log->text();
    EXPECT_TRUE(platform::is_directory(dir.file("a/b")));
    EXPECT_TRUE(platform::is_directory(dir.file("c/d")));
    EXPECT_NE(printed.find("Created directory: " + dir.file("a")), std::string::npos);

    log = std::make_unique<test_support::LogRecorder>();
    // A folder that already exists counts as success and logs nothing.
    EXPECT_TRUE(create_directory(dir.file("a")));
    EXPECT_EQ(log->text(), "");

    write_file(dir.file("plain"), "x");
    log = std::make_unique<test_support::LogRecorder>();
    // A plain file at the path makes creation fail, reported on the error stream.
    EXPECT_FALSE(create_directory(dir.file("plain")));
    EXPECT_EQ(log->errors(), "Failed to create directory: " + dir.file("plain") + "\n");
}

TEST(Ini, Utf8ToWide)
{
    EXPECT_EQ(utf8_to_wide("adb"), L"adb");
    EXPECT_EQ(utf8_to_wide("Vi\xE1\xBB\x87t"), L"Vi\u1EC7t");
    // An invalid byte becomes U+FFFD, and a four-byte sequence gives the same wide string as the
    // literal, whatever the width of wchar_t.
    EXPECT_EQ(utf8_to_wide("a\xFF" "b"), L"a\uFFFDb");
    EXPECT_EQ(utf8_to_wide("\xF0\x9F\x98\x80"), std::wstring(L"\U0001F600"));
}
