// The single-instance lock and the library folder, on whichever system builds the tests.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/program_folders.h"
#include "platform/single_instance.h"
#include "platform/filesystem.h"

namespace {

using platform::SingleInstance;

// A lock belongs to its object while the object lives: a second object with the same name
// meanwhile reports AlreadyRunning instead of taking it, and once both leave the inner scope a new
// object can hold it again.
TEST(SingleInstanceTest, SecondHolderIsToldAndTheLockFreesWithItsHolder)
{
    // Random, so test runs of other checkouts on this machine never share the lock.
    const std::string name = "Velmora test lock " + std::to_string(std::random_device{}());
    {
        SingleInstance first(name);
        ASSERT_EQ(first.state(), SingleInstance::State::Held);
        SingleInstance second(name);
        EXPECT_EQ(second.state(), SingleInstance::State::AlreadyRunning);
    }
    SingleInstance again(name);
    EXPECT_EQ(again.state(), SingleInstance::State::Held);
}

TEST(ProgramFoldersTest, ProgramFolderIsAnExistingFolder)
{
    const std::string folder = platform::program_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(platform::is_directory(folder));
}

TEST(ProgramFoldersTest, LibraryFolderMustFitWithItsTerminator)
{
    const std::string base = platform::program_folder();
    struct Case {
        size_t length;
        bool accepted;
    };
    // A 259-character folder is accepted and a 260-character one refused, so the length plus its
    // terminator must fit in 260 characters; 4000 lies far past that bound, and the empty string
    // below is refused as well.
    for (const Case c : {Case{259, true}, Case{260, false}, Case{4000, false}}) {
        std::string folder = base + "\\";
        // resize pads with 'd' after the separator, so each case is a name of exactly the case's
        // length under the program folder.
        folder.resize(c.length, 'd');
        EXPECT_EQ(platform::set_library_folder(folder), c.accepted) << c.length;
    }
    EXPECT_FALSE(platform::set_library_folder(""));
}

}  // namespace
