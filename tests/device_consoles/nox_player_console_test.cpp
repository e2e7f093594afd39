#include "device/nox_player_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "console_test_support.h"
#include "device/process_paths.h"
#include "test_support/fake_program.h"
#include "test_support/nox_profile.h"
#include "platform/profile.h"
#include "test_support/timing.h"

using consoles_test::PathScope;
using test_support::fake_tools_dir;
using test_support::FakePrograms;
using test_support::read_file;
using test_support::write_file;

namespace fs = std::filesystem;

namespace {

// multi.ini as Nox writes it (CR LF lines): Nox_1 and Nox_2 share a player pid, Nox_3 has
// none, Nox_4 a pid that is no number, and one section name would leave Nox's folder.
const char* const kMultiIni =
    "[nox]\r\npid=4100\r\nvmpid=4101\r\n"
    "[Nox_1]\r\npid=4200\r\nvmpid=4201\r\n"
    "[Nox_2]\r\npid=4200\r\nvmpid=4301\r\n"
    "[Nox_3]\r\nvmpid=9\r\n"
    "[Nox_4]\r\npid=4400x\r\nvmpid=4401\r\n"
    "[..\\..\\evil]\r\npid=4500\r\nvmpid=4501\r\n"
    "[Nox_6]\r\npid=4600\r\nvmpid=-1\r\n";

std::string instance_config(const std::string& port, const std::string& more = "")
{
    return "[setting]\r\nadb_port=" + port + "\r\nfixsize=true\r\n" + more;
}

// A user profile whose Nox folder the test fills.
class NoxTest : public ::testing::Test {
protected:
    NoxTest() : console_path_(nox_console_path, fake_tools_dir() + "/NoxConsole.exe") {}

    void SetUp() override
    {
        const std::string unavailable = test_support::NoxProfile::unavailable_reason();
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
        profile_ = std::make_unique<test_support::NoxProfile>();
        nox_ = profile_->nox_folder();
        write_file(nox_ + "multi.ini", kMultiIni);
        write_file(nox_ + "conf.ini", instance_config("62001"));
        write_file(nox_ + "clone_Nox_1_conf.ini", instance_config("62025"));
        write_file(nox_ + "clone_Nox_2_conf.ini", instance_config("62026"));
    }

    PathScope console_path_;
    std::unique_ptr<test_support::NoxProfile> profile_;
    std::string nox_;
    FakePrograms fake_;
    NoxPlayerConsole console_;
};

}  // namespace

TEST_F(NoxTest, ConsoleCommandsReachTheConsoleAsArguments)
{
    console_.quit_instance("Wexa(1)");
    console_.launch_instance("Wexa(2)");
    const std::vector<std::vector<std::string>> expected = {
        {"noxconsole", "quit", "-name:Wexa(1)"},
        {"noxconsole", "launch", "-name:Wexa(2)"},
    };
    EXPECT_EQ(fake_.calls(), expected);
}

TEST_F(NoxTest, AdbPathChangesOnlyTheFileName)
{
    PathScope path(nox_console_path, "C:\\Program Files\\NoxConsole\\bin\\NoxConsole.exe");
    EXPECT_EQ(console_.get_adb_path(), "C:\\Program Files\\NoxConsole\\bin\\adb.exe");
}

TEST_F(NoxTest, LookUpsByProcessIdAllTakeTheFirstMatchingSection)
{
    struct Case {
        uint32_t pid;
        const char* name;
        uint32_t vmpid;
        const char* port;
    };
    const Case cases[] = {
        {4100, "nox", 4101, "62001"},    // the first instance uses conf.ini
        {4200, "Nox_1", 4201, "62025"},  // Nox_2 has the same pid but comes later
        {4400, "", 0, ""},               // "4400x" is no number
        {9, "", 0, ""},
        {0, "", 0, ""},                  // Nox_3 has no pid, and 0 is never looked up
        {4600, "Nox_6", 0, ""},          // no vmpid number, no configuration file
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console_.instance_name_for_pid(c.pid), c.name) << c.pid;
        EXPECT_EQ(console_.vmpid_for_pid(c.pid), c.vmpid) << c.pid;
        EXPECT_EQ(console_.adb_port_for_pid(c.pid), c.port) << c.pid;
    }
}

TEST_F(NoxTest, AdbPortMustBeAPort)
{
    const std::pair<const char*, const char*> cases[] = {
        {"62025", "62025"}, {" 5555 ", "5555"}, {"0", ""}, {"65536", ""},
        {"62025 & calc", ""}, {"-62025", ""}, {"", ""},
    };
    for (const auto& [stored, port] : cases) {
        write_file(nox_ + "clone_Nox_1_conf.ini", instance_config(stored));
        EXPECT_EQ(console_.adb_port_for_pid(4200), port) << stored;
    }
}

TEST_F(NoxTest, SectionNamesThatWouldLeaveNoxsFolderBuildNoPath)
{
    // "clone_../../../evil_conf.ini" leads through a folder clone_.. to a real file
    // outside Nox's folder, whose port is a port and whose values fix_instance_config
    // would change.
    fs::create_directories(nox_ + "clone_..");
    const std::string outside = profile_->profile() + "/AppData/Local/evil_conf.ini";
    const std::string wrong =
        instance_config("1234", "graphic_engine_type=2\r\nexit_option=0\r\nlanguage=nox_vi\r\n");
    write_file(outside, wrong);
    write_file(nox_ + "multi.ini", std::string(kMultiIni) + "[../../../evil]\r\npid=4700\r\n");
    EXPECT_EQ(console_.instance_name_for_pid(4700), "../../../evil");
    EXPECT_EQ(console_.adb_port_for_pid(4700), "");
    EXPECT_EQ(console_.instance_name_for_pid(4500), "..\\..\\evil");
    EXPECT_EQ(console_.adb_port_for_pid(4500), "");
    console_.fix_instance_config("../../../evil");
    for (const char* name : {"../../evil", "..", "a/b", "Nox 1", "Nox_1:x"}) {
        console_.fix_instance_config(name);
        EXPECT_FALSE(fs::exists(nox_ + "clone_" + name + "_conf.ini")) << name;
    }
    EXPECT_EQ(read_file(outside), wrong);
    fs::remove(outside);
}

TEST_F(NoxTest, FixingTheConfigurationChangesOnlyWhatDiffers)
{
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"[setting]\r\ngraphic_engine_type=2\r\nfixsize=false\r\nexit_option=0\r\nlanguage=nox_vi\r\n",
         "[setting]\r\ngraphic_engine_type=1\r\nfixsize=true\r\nexit_option=1\r\nlanguage=nox_en\r\n"},
        {"[setting]\r\ngraphic_engine_type=3\r\nfixsize=FALSE\r\nexit_option=2\r\nlanguage=NOX_EN\r\n",
         "[setting]\r\ngraphic_engine_type=3\r\nfixsize=FALSE\r\nexit_option=1\r\nlanguage=nox_en\r\n"},
        // Missing keys read as their defaults and are not added.
        {"[setting]\r\nadb_port=62025\r\n", "[setting]\r\nadb_port=62025\r\n"},
    };
    for (const Case& c : cases) {
        write_file(nox_ + "clone_Nox_1_conf.ini", c.before);
        console_.fix_instance_config("Nox_1");
        EXPECT_EQ(read_file(nox_ + "clone_Nox_1_conf.ini"), c.after) << c.before;
    }
    write_file(nox_ + "conf.ini", cases[0].before);
    console_.fix_instance_config("nox");
    EXPECT_EQ(read_file(nox_ + "conf.ini"), cases[0].after);
}

TEST_F(NoxTest, ConfigurationThatIsAlreadyRightIsNotWritten)
{
    const std::string file = nox_ + "clone_Nox_2_conf.ini";
    write_file(file,
               "[setting]\r\ngraphic_engine_type=1\r\nfixsize=true\r\nexit_option=1\r\n"
               "language=nox_en\r\n");
    // Dated back, so that a rewrite shows even within the file system's time resolution.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(24));
    const fs::file_time_type before = fs::last_write_time(file);
    console_.fix_instance_config("Nox_2");
    console_.fix_instance_config("Nox_9");  // no file: nothing is created
    EXPECT_EQ(fs::last_write_time(file), before);
    EXPECT_FALSE(fs::exists(nox_ + "clone_Nox_9_conf.ini"));
    console_.fix_instance_config("");
}

TEST_F(NoxTest, MissingMultiIniFindsNothing)
{
    fs::remove(nox_ + "multi.ini");
    EXPECT_EQ(console_.instance_name_for_pid(4100), "");
    EXPECT_EQ(console_.vmpid_for_pid(4100), 0u);
    EXPECT_EQ(console_.adb_port_for_pid(4100), "");
}

// The bot looks up three values per connect; each reads multi.ini once, however many
// instances it lists (it was read again for every section, and names were compared in
// pairs).
TEST_F(NoxTest, LookUpsInAMultiIniWithThousandsOfSectionsReadItOnce)
{
    std::string multi;
    for (int i = 0; i < 5000; ++i)
        multi += "[Nox_" + std::to_string(i) + "]\r\npid=" + std::to_string(10000 + i) +
                 "\r\nvmpid=" + std::to_string(20000 + i) + "\r\n";
    write_file(nox_ + "multi.ini", multi);
    write_file(nox_ + "clone_Nox_4999_conf.ini", instance_config("62999"));
    const std::uint64_t parsed_before = platform::profile::parse_count(nox_ + "multi.ini");
    EXPECT_EQ(console_.instance_name_for_pid(14999), "Nox_4999");
    EXPECT_EQ(console_.vmpid_for_pid(14999), 24999u);
    EXPECT_EQ(console_.adb_port_for_pid(14999), "62999");
    EXPECT_EQ(console_.instance_name_for_pid(1), "");
    // Counted, not timed: the file stays the same, so its parsed text is kept (Windows'
    // own functions read it there, and count nothing).
    EXPECT_LE(platform::profile::parse_count(nox_ + "multi.ini") - parsed_before, 1u);
}
