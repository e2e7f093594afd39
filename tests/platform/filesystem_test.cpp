/*
 * Tests the platform filesystem helpers inside a TempDir. They cover the outcomes make_directory
 * reports, the refusal of create_new_file to replace a file, how split_directory splits a path,
 * and that the user's profile folder exists.
 */
#include "platform/filesystem.h"

#include <gtest/gtest.h>

#include "test_support/fake_program.h"

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(Filesystem, MakeDirectoryTellsTheOutcomes)
{
    TempDir dir;
    using platform::MakeDirResult;
    EXPECT_EQ(platform::make_directory(dir.file("a")), MakeDirResult::Created);
    EXPECT_EQ(platform::make_directory(dir.file("a")), MakeDirResult::AlreadyExists);
    // Only the last level is created: the missing "x" makes "x/y" fail with ParentMissing.
    EXPECT_EQ(platform::make_directory(dir.file("x/y")), MakeDirResult::ParentMissing);
    write_file(dir.file("file"), "data");
    // A file already at that path gives Failed, not AlreadyExists.
    EXPECT_EQ(platform::make_directory(dir.file("file")), MakeDirResult::Failed);
    EXPECT_TRUE(platform::is_directory(dir.file("a")));
    EXPECT_FALSE(platform::is_directory(dir.file("file")));
}

TEST(Filesystem, CreateNewFileKeepsAnExistingFile)
{
    TempDir dir;
    EXPECT_TRUE(platform::create_new_file(dir.file("f.ini")));
    EXPECT_TRUE(platform::path_exists(dir.file("f.ini")));
    write_file(dir.file("f.ini"), "[kept]\n");
    // The second create fails, and the content written in between survives.
    EXPECT_FALSE(platform::create_new_file(dir.file("f.ini")));
    EXPECT_EQ(read_file(dir.file("f.ini")), "[kept]\n");
}

TEST(Filesystem, SplitDirectory)
{
    struct Case {
        std::string path;
        bool ok;
        std::string folder;
    };
    // The folder keeps its trailing separator, and a bare name gives an empty folder. A
    // 304-character name fails and leaves the folder as it was.
    const Case cases[] = {
        {"settings/settings.ini", true, "settings/"},
        {"settings.ini", true, ""},
        {"/a/b/c.txt", true, "/a/b/"},
        {std::string(300, 'n') + ".ini", false, "unchanged"},
    };
    for (const Case& c : cases) {
        // Preset so the check can see whether a failing call wrote the output.
        std::string folder = "unchanged";
        EXPECT_EQ(platform::split_directory(c.path, folder), c.ok) << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
    }
}

TEST(Filesystem, UserProfileDirIsAnExistingFolder)
{
    const std::string home = platform::user_profile_dir();
    ASSERT_FALSE(home.empty());
    EXPECT_TRUE(platform::is_directory(home));
}
