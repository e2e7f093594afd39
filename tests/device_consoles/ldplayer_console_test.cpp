/*
 * Tests LdPlayerConsole against fake dnconsole, adb and netstat programs that record their
 * arguments and answer from files named by rules, inside a temporary LDPlayer folder of the test's
 * own. Each test adds only the answers it needs, calls the console, then checks the returned
 * value, the recorded calls, the instance's config file and the captured log. The fixture's scopes
 * point the process-wide dnconsole_path at the copied console and put the fake tools first on
 * PATH. Both are undone in reverse order when the fixture ends.
 */
#include "device/ldplayer_console.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <csignal>
#include <filesystem>

#include "console_fixtures.h"
#include "console_test_support.h"
#include "device/process_paths.h"
#include "test_support/fake_program.h"
#include "test_support/log_recorder.h"

using consoles_test::EnvScope;
using consoles_test::PathScope;
using test_support::fake_tools_dir;
using test_support::FakePrograms;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* kPathSeparator = ";";
#else
constexpr const char* kPathSeparator = ":";
#endif

// An LDPlayer folder of the test's own, whose name holds the console's name as well:
// the fake console and adb copied into it, and its vms/config folder.
class LdPlayerTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, so dir_ exists before folder_ is named inside it,
    // and console_ is built last, after both overrides are in place; on teardown console_ goes
    // first, then PATH and the console path are restored.
    LdPlayerTest()
        : folder_(dir_.file("dnconsole (x86)")),
          console_path_(dnconsole_path, folder_ + "/dnconsole.exe"),
          path_(("PATH"), fake_tools_dir() + kPathSeparator + std::getenv("PATH"))
    {
        // The config folder must exist before a test writes leidian<index>.config files into it.
        fs::create_directories(folder_ + "/vms/config");
        consoles_test::copy_executable(fake_tools_dir() + "/dnconsole.exe", folder_ + "/dnconsole.exe");
        consoles_test::copy_executable(fake_tools_dir() + "/adb.exe", folder_ + "/adb.exe");
        // Registering a file only makes it available; a program answers from it only after the
        // matching answer_* rule is added.
        fake_.add_file("list2.txt", consoles_test::kList2);
        fake_.add_file("netstat.txt", consoles_test::kNetstat);
    }

    std::string config_file(int index) const
    {
        // For index 1 this gives folder_/vms/config/leidian1.config.
        return folder_ + "/vms/config/leidian" + std::to_string(index) + ".config";
    }

    void answer_list2() { fake_.add_rule("dnconsole list2", {"stdout_file=list2.txt"}); }
    void answer_netstat() { fake_.add_rule("netstat -ano", {"stdout_file=netstat.txt"}); }
    void answer_devices(const std::string& rows)
    {
        // The header line and the CR LF line ends copy the shape of adb's own listing, so parsing
        // has to cope with both.
        fake_.add_file("devices.txt", "List of devices attached\r\n" + rows + "\r\n");
        fake_.add_rule("adb devices", {"stdout_file=devices.txt"});
    }

    TempDir dir_;
    std::string folder_;
    FakePrograms fake_;
    PathScope console_path_;
    EnvScope path_;
    LdPlayerConsole console_;
};

}  // namespace

// A negative fps is forwarded unchanged, and a name with a space stays one argument rather than
// being split.
TEST_F(LdPlayerTest, ConsoleCommandsReachTheConsoleAsArguments)
{
    console_.quit_instance("Wexa(1)");
    console_.launch_instance("Wexa(12)");
    console_.set_global_fps(30);
    console_.set_global_fps(-5);
    console_.quit_instance("Wexa 3");
    const std::vector<std::vector<std::string>> expected = {
        {"dnconsole", "quit", "--name", "Wexa(1)"},
        {"dnconsole", "launch", "--name", "Wexa(12)"},
        {"dnconsole", "globalsetting", "--fps", "30", "--audio", "0"},
        {"dnconsole", "globalsetting", "--fps", "-5", "--audio", "0"},
        {"dnconsole", "quit", "--name", "Wexa 3"},
    };
    EXPECT_EQ(fake_.calls(), expected);
}

// Only the last path component is replaced, whether the separators are slashes or backslashes, and
// an empty console path yields an empty adb path.
TEST_F(LdPlayerTest, AdbPathChangesOnlyTheFileName)
{
    EXPECT_EQ(console_.get_adb_path(), folder_ + "/adb.exe");
    PathScope windows_path(dnconsole_path, "D:\\LDPlayer\\dnconsole\\LDPlayer9\\dnconsole.exe");
    EXPECT_EQ(console_.get_adb_path(), "D:\\LDPlayer\\dnconsole\\LDPlayer9\\adb.exe");
    PathScope empty(dnconsole_path, "");
    EXPECT_EQ(console_.get_adb_path(), "");
}

// The serial is found in three steps: list2 gives the instance's pid, netstat gives the port that
// pid listens on, and adb devices must list that address; the expected call order pins down that
// sequence.
TEST_F(LdPlayerTest, SerialIsTheListedAddressOfTheInstancesListeningPort)
{
    answer_list2();
    answer_netstat();
    answer_devices("127.0.0.1:5559\tdevice\r\nemulator-5558\tdevice");
    EXPECT_EQ(console_.get_adb_serial("Wexa(1)"), "127.0.0.1:5559");
    const std::vector<std::string> expected = {
        "dnconsole list2",
        "netstat -ano",
        "adb devices",
    };
    EXPECT_EQ(fake_.call_lines(), expected);
}

// The port must match in full: 55590 begins with 5559 but is not taken, so the emulator-style name
// is used instead.
TEST_F(LdPlayerTest, SerialFallsBackToTheEmulatorName)
{
    answer_list2();
    answer_netstat();
    // 127.0.0.1:55590 is another device; 127.0.0.1:5559 itself is not attached.
    answer_devices("127.0.0.1:55590\tdevice\r\nemulator-5558\tdevice");
    EXPECT_EQ(console_.get_adb_serial("Wexa(1)"), "emulator-5558");
}

// Only rows in the "device" state count. Both candidate names are checked against a fresh adb
// listing, which is why there are four calls.
TEST_F(LdPlayerTest, SerialIsEmptyWhenAdbDoesNotListTheInstance)
{
    answer_list2();
    answer_netstat();
    answer_devices("127.0.0.1:5559\toffline\r\nemulator-5558\tunauthorized");
    EXPECT_EQ(console_.get_adb_serial("Wexa(1)"), "");
    EXPECT_EQ(fake_.call_lines().size(), 4u);  // list2, netstat and adb for both names
}

// An unknown name gives the marker "vm_not_exist", while an empty name gives an empty string.
TEST_F(LdPlayerTest, SerialOfUnknownStoppedOrShortListedInstances)
{
    answer_list2();
    answer_netstat();
    answer_devices("127.0.0.1:5559\tdevice");
    EXPECT_EQ(console_.get_adb_serial("Wexa(9)"), "vm_not_exist");
    EXPECT_EQ(console_.get_adb_serial("Wexa(3)"), "vm_not_exist");  // 6 fields
    EXPECT_EQ(console_.get_adb_serial(""), "");
    // The earlier lookups' calls are cleared, so the assertion below sees only the calls made by
    // the pid -1 lookup.
    fake_.clear_calls();
    EXPECT_EQ(console_.get_adb_serial("Wexa(2)"), "");  // pid -1: nothing to look for
    EXPECT_EQ(fake_.call_lines(), std::vector<std::string>{"dnconsole list2"});
}

// With no console at the path, every query returns its failure value: an empty string, -1 or
// false.
TEST_F(LdPlayerTest, NothingIsKnownWithoutTheConsole)
{
    PathScope missing(dnconsole_path, dir_.file("nowhere/dnconsole.exe"));
    EXPECT_EQ(console_.get_adb_serial("Wexa(1)"), "");
    EXPECT_EQ(console_.get_config_path("Wexa(1)"), "");
    EXPECT_EQ(console_.is_adb_debug_enabled("Wexa(1)"), -1);
    EXPECT_FALSE(console_.is_device_listed("127.0.0.1:5559"));
}

// A path is returned only when the index is numeric and the file exists on disk.
TEST_F(LdPlayerTest, ConfigPathNeedsANumericIndexAndAnExistingFile)
{
    answer_list2();
    EXPECT_EQ(console_.get_config_path("Wexa(1)"), "");  // no file yet
    write_file(config_file(1), "{}");
    EXPECT_EQ(console_.get_config_path("Wexa(1)"), config_file(1));
    write_file(config_file(3), "{}");
    EXPECT_EQ(console_.get_config_path("Wexa(3)"), config_file(3));  // 6 fields are enough
    // An index that is not a number never becomes part of a path, not even where the
    // path it makes ("leidian../../evil.config") leads to a real file.
    fs::create_directories(folder_ + "/vms/config/leidian..");
    write_file(folder_ + "/vms/config/evil.config", "{}");
    EXPECT_EQ(console_.get_config_path("Wexa(4)"), "");
    EXPECT_EQ(console_.get_config_path(""), "");
}

// Each row gives the config members and the expected results. For example, adbDebug 2 reads as 1
// and rootMode false reads as 0. A non-numeric adbDebug reads as 0, while a non-boolean or missing
// rootMode reads as -1.
TEST_F(LdPlayerTest, ReadsAdbDebugAndRootFromTheInstancesConfiguration)
{
    answer_list2();
    struct Case {
        const char* members;
        int adb;
        int root;
    };
    const Case cases[] = {
        {R"j("basicSettings.adbDebug": 1, "basicSettings.rootMode": true)j", 1, 1},
        {R"j("basicSettings.adbDebug": 2, "basicSettings.rootMode": false)j", 1, 0},
        {R"j("basicSettings.adbDebug": 1.0, "basicSettings.rootMode": true)j", 1, 1},
        {R"j("basicSettings.adbDebug": 0, "basicSettings.rootMode": true)j", 0, 1},
        {R"j("basicSettings.adbDebug": 3, "basicSettings.rootMode": true)j", 0, 1},
        {R"j("basicSettings.adbDebug": true, "basicSettings.rootMode": 1)j", 0, -1},
        {R"j("basicSettings.adbDebug": "1", "basicSettings.rootMode": "true")j", 0, -1},
        {R"j("other": 1)j", 0, -1},
    };
    for (const Case& c : cases) {
        // The playerName member is written first with CR LF, so each case is a file that belongs
        // to Wexa(1) and differs only in the members under test.
        write_file(config_file(1),
                   std::string("{\r\n\"statusSettings.playerName\": \"Wexa(1)\", ") + c.members + "}");
        EXPECT_EQ(console_.is_adb_debug_enabled("Wexa(1)"), c.adb) << c.members;
        EXPECT_EQ(console_.is_root_enabled("Wexa(1)"), c.root) << c.members;
    }
}

// Covers a file naming another instance, a missing name, a non-object, truncated JSON and an empty
// file; each reads as unknown and is left byte for byte as it was.
TEST_F(LdPlayerTest, ConfigurationOfAnotherInstanceOrNotJsonReadsAsUnknown)
{
    answer_list2();
    for (const char* text : {
             R"j({"statusSettings.playerName": "Wexa(2)", "basicSettings.adbDebug": 1})j",
             R"j({"basicSettings.adbDebug": 1})j",
             R"j(["statusSettings.playerName", "Wexa(1)"])j",
             R"j({"statusSettings.playerName": "Wexa(1)", "basicSettings.adbDebug": 1)j",
             "",
         }) {
        write_file(config_file(1), text);
        EXPECT_EQ(console_.is_adb_debug_enabled("Wexa(1)"), -1) << text;
        EXPECT_EQ(console_.is_root_enabled("Wexa(1)"), -1) << text;
        EXPECT_FALSE(console_.enable_adb_debug("Wexa(1)")) << text;
        EXPECT_EQ(read_file(config_file(1)), text);
    }
    EXPECT_EQ(console_.is_adb_debug_enabled(""), -1);
}

// A file of the instance that is valid JSON but far from LDPlayer's own shape is refused
// before its rewrite could grow without bound (indentation grows with depth).
TEST_F(LdPlayerTest, ConfigurationBeyondItsSizeAndNestingBoundsIsNotRewritten)
{
    // Both the size bound and the nesting bound are checked below.
    answer_list2();
    auto config = [](const std::string& member) {
        return R"j({"statusSettings.playerName": "Wexa(1)", "basicSettings.rootMode": true, "x": )j" +
               member + "}";
    };
    auto nested = [](int depth, const std::string& inner) {
        // nested(2, "0") gives "[[0]]"; inside the object's "x" member, depth 7 is accepted and
        // depth 8 is refused.
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    std::string many_values;
    // This builds 300000 zeros separated by commas, 599999 characters in all.
    for (int i = 0; i < 300000; ++i)
        many_values += i ? ",0" : "0";
    struct Case {
        std::string text;
        int read;       // what the readers give
        bool written;   // whether enable_adb_debug rewrites it
    };
    const Case cases[] = {
        {config(nested(7, "0")), 1, true},
        {config(nested(8, "0")), -1, false},
        {config(nested(16384, "")), -1, false},
        {config("\"" + std::string(1100000, 'p') + "\""), -1, false},
        // Readable, but its rewrite would be several megabytes.
        {config(nested(7, many_values)), 1, false},
    };
    for (const Case& c : cases) {
        write_file(config_file(1), c.text);
        EXPECT_EQ(console_.is_root_enabled("Wexa(1)"), c.read) << c.text.size();
        EXPECT_EQ(console_.enable_adb_debug("Wexa(1)"), c.written) << c.text.size();
        if (!c.written) {
            EXPECT_EQ(read_file(config_file(1)), c.text) << c.text.size();
        }
        // Exactly one file remaining shows that no temporary or partial file is left behind,
        // whether or not the rewrite happened.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_ + "/vms/config"),
                                fs::directory_iterator()), 1);
    }
}

// The rewrite sorts keys at every level, indents by four spaces, ends lines with CR LF, adds
// closeOption 1, sets adbDebug to 1 and keeps non-ASCII text and escaped backslashes unchanged.
TEST_F(LdPlayerTest, EnablingAdbRewritesTheFileSortedWithEveryMember)
{
    answer_list2();
    write_file(config_file(1),
               "{\r\n  \"statusSettings.playerName\": \"Wexa(1)\",\r\n"
               "  \"basicSettings.rootMode\": true,\r\n"
               "  \"basicSettings.adbDebug\": 0,\r\n"
               "  \"advancedSettings.resolution\": {\"width\": 1067, \"height\": 600},\r\n"
               "  \"statusSettings.sharedPictures\": \"C:\\\\Users\\\\Bảo\\\\Pictures\"\r\n}");
    EXPECT_TRUE(console_.enable_adb_debug("Wexa(1)"));
    EXPECT_EQ(read_file(config_file(1)),
              "{\r\n"
              "    \"advancedSettings.resolution\": {\r\n"
              "        \"height\": 600,\r\n"
              "        \"width\": 1067\r\n"
              "    },\r\n"
              "    \"basicSettings.adbDebug\": 1,\r\n"
              "    \"basicSettings.rootMode\": true,\r\n"
              "    \"statusSettings.closeOption\": 1,\r\n"
              "    \"statusSettings.playerName\": \"Wexa(1)\",\r\n"
              "    \"statusSettings.sharedPictures\": \"C:\\\\Users\\\\Bảo\\\\Pictures\"\r\n"
              "}");
    EXPECT_EQ(console_.is_adb_debug_enabled("Wexa(1)"), 1);
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ + "/vms/config"), fs::directory_iterator()), 1);
}

// The 4000-byte padding makes the rewritten text larger than the 1 KiB limit used below.
TEST_F(LdPlayerTest, FailedRewriteKeepsTheOldFileAndReportsFailure)
{
    answer_list2();
    const std::string original =
        "{\"statusSettings.playerName\": \"Wexa(1)\", \"basicSettings.adbDebug\": 0, "
        "\"basicSettings.rootMode\": true, \"padding\": \"" + std::string(4000, 'p') + "\"}";
    write_file(config_file(1), original);
    test_support::LogRecorder log;

#ifdef _WIN32
    // Another program has the file open and lets nobody replace it: the rename fails.
    const std::string name = config_file(1);
    const std::wstring wide_name(name.begin(), name.end());
    // With share mode FILE_SHARE_READ only, no one else may open the file for writing or deletion
    // while this handle is open.
    const HANDLE held = CreateFileW(wide_name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const bool written = console_.enable_adb_debug("Wexa(1)");
    CloseHandle(held);
#else
    // Files may not grow past 1 KiB for a moment: the new text cannot be written.
    // (The tests run as root, which file permissions do not stop.)
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = console_.enable_adb_debug("Wexa(1)");
    // The limit is restored before the signal handler, undoing the two changes in reverse order.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

#endif
    EXPECT_FALSE(written);
    // Only this one error line may appear in the log.
    EXPECT_EQ(log.errors(), "Unable to open file for writing!\n");
    EXPECT_EQ(read_file(config_file(1)), original);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ + "/vms/config"), fs::directory_iterator()), 1);
    // The value still read as 0 confirms the old file is what remains.
    EXPECT_EQ(console_.is_adb_debug_enabled("Wexa(1)"), 0);
}

// The first query matches a listed serial. The second is a prefix of it and must not match, and
// each query runs adb once.
TEST_F(LdPlayerTest, DeviceListingAsksTheAdbBesideTheConsole)
{
    answer_devices("127.0.0.1:5559\tdevice");
    EXPECT_TRUE(console_.is_device_listed("127.0.0.1:5559"));
    EXPECT_FALSE(console_.is_device_listed("127.0.0.1:555"));
    ASSERT_EQ(fake_.calls().size(), 2u);
    EXPECT_EQ(fake_.calls()[0], (std::vector<std::string>{"adb", "devices"}));
}

TEST_F(LdPlayerTest, ConsoleLinesTellWhatHappened)
{
    answer_list2();
    answer_netstat();
    answer_devices("127.0.0.1:5559\tdevice");
    write_file(config_file(1), R"j({"statusSettings.playerName": "Wexa(1)"})j");
    write_file(config_file(2), R"j({"statusSettings.playerName": "Wexa(1)"})j");
    test_support::LogRecorder log;
    EXPECT_EQ(console_.get_adb_serial("Wexa(1)"), "127.0.0.1:5559");
    EXPECT_TRUE(console_.enable_adb_debug("Wexa(1)"));
    // Wexa(2)'s index resolves, but its file names Wexa(1), so the lookup reads it as unknown.
    EXPECT_EQ(console_.is_adb_debug_enabled("Wexa(2)"), -1);  // holds Wexa(1)'s name
    EXPECT_EQ(console_.is_adb_debug_enabled("Wexa(9)"), -1);  // not listed
    const std::string out = log.others();
    const std::string err = log.errors();
    // The command interpreter's "arguments: " lines come in between.
    size_t at = 0;
    for (const char* line : {"get adb port\n", "PID: 512\n", "LD adb Port: 127.0.0.1:5559\n",
                             "index: 1\n", "JSON file updated successfully!\n", "index: 2\n"}) {
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in:\n" << out;
        at = found + std::string(line).size();
    }
    // The two error lines come from the two -1 lookups above, in call order.
    EXPECT_EQ(err, "Wrong index file json!\nUnable to open file!\n");
}
