/*
 * Exercises AdbDevice against a fake adb program: each test gives a FakePrograms rules that map
 * adb command lines to canned output and exit codes, drives the device, then compares the recorded
 * calls. The fixture points the global adb_dir at the fake tools folder and restores it
 * afterwards. The device asks "shell wm size" before its first tap or swipe, keeps that size, and
 * scales fractional points by it. Input, proxy and game commands whose arguments could change the
 * command are refused before any adb call, and failures come back as an AdbOutcome whose failure
 * text the account's log shows.
 */
#include "device/adb_device.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "device/process_paths.h"
#include "test_support/fake_program.h"
#include "test_support/log_recorder.h"

using test_support::fake_tools_dir;
using test_support::FakePrograms;

namespace {

// Every rule and expected call line is keyed on this serial, as "adb -s <serial> ...".
constexpr const char* kSerial = "127.0.0.1:5555";

// A fake instance reached through the fake adb in a folder with blanks.
class AdbDeviceTest : public ::testing::Test {
protected:
    // adb_dir is global, so it is saved here and put back in the destructor; otherwise later tests
    // would keep running the fake adb.
    AdbDeviceTest() : saved_dir_(adb_dir) { adb_dir = fake_tools_dir() + "/"; }
    ~AdbDeviceTest() override { adb_dir = saved_dir_; }

    // Makes the fake adb answer the screen-size query with the given text.
    void screen(const std::string& wm_size_output)
    {
        fake.add_rule(std::string("adb -s ") + kSerial + " shell wm size",
                      {"stdout=" + wm_size_output});
    }

    // Calls of the fake adb, without "adb -s <serial> ".
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        // rfind(prefix, 0) == 0 is a starts-with test; a line without the prefix, such as one for
        // another serial, is kept whole.
        const std::string prefix = std::string("adb -s ") + kSerial + " ";
        for (const auto& line : fake.call_lines())
            out.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
        return out;
    }

    FakePrograms fake;
    AdbDevice device;

private:
    std::string saved_dir_;
};

}  // namespace

// The reference aspect is 1600:900. A narrower answer keeps the height (500x300 becomes 300*16/9 =
// 533x300); a portrait one keeps the width (900x1600 becomes 900*9/16 = 506, so 900x506); either
// way a resize command follows. An override size wins over the physical one, and 1067x600 is close
// enough to need no resize.
TEST_F(AdbDeviceTest, ScreenSizeIsFittedToTheReferenceAspect)
{
    struct Case {
        const char* output;
        std::pair<int, int> size;
        const char* resize;  // the resize command, or nullptr
    };
    const Case cases[] = {
        {"Physical size: 1600x900\\n", {1600, 900}, nullptr},
        {"Physical size: 900x1600\\n", {900, 506}, "shell wm size 900x506"},
        {"Physical size: 500x300\\n", {533, 300}, "shell wm size 533x300"},
        {"Physical size: 1280x720\\nOverride size: 1067x600\\n", {1067, 600}, nullptr},
        {"error: device offline\\n", {0, 0}, nullptr},
        {"Physical size: 0x0\\n", {0, 0}, nullptr},
        {"Physical size: 99999999999999x900\\n", {0, 0}, nullptr},
        {"Physical size: 1600x99999999999999\\n", {0, 0}, nullptr},
    };
    // A FakePrograms made inside the loop gives each case its own rules and call record.
    device.serial = kSerial;
    for (const Case& c : cases) {
        FakePrograms local;
        local.add_rule(std::string("adb -s ") + kSerial + " shell wm size", {std::string("stdout=") + c.output});
        EXPECT_EQ(device.get_screen_size(), c.size) << c.output;
        std::vector<std::string> expected = {std::string("adb -s ") + kSerial + " shell wm size"};
        if (c.resize)
            expected.push_back(std::string("adb -s ") + kSerial + " " + c.resize);
        EXPECT_EQ(local.call_lines(), expected) << c.output;
    }
    // get_screen_size only asks; the cache behind width() and height() is filled by input calls.
    EXPECT_EQ(device.width(), 0);  // asking does not fill the cache
}

// The log records take the instance name from the InstanceScope of the thread that made the call,
// and all three, the answer, the adjustment and the resize, go under the adb subsystem.
TEST_F(AdbDeviceTest, TheScreenAnswerIsLoggedAsAdbTrafficOfTheThreadsInstance)
{
    device.serial = kSerial;
    screen("Physical size: 900x1600\\n");
    test_support::LogRecorder log;
    std::thread worker([this] {
        const platform::log::InstanceScope instance("Wexa(3)");
        device.get_screen_size();
    });
    worker.join();
    std::vector<std::string> lines;
    for (const auto& record : log.records()) {
        EXPECT_EQ(record.subsystem, platform::log::Subsystem::adb) << record.text;
        lines.push_back(record.instance + " " + record.text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Wexa(3) Physical size: 900x1600",
                         "Wexa(3) Đang điều chỉnh height để giữ nguyên width.",
                         "Wexa(3) Màn hình đã được resize về 900x506",
                     }));
}

TEST_F(AdbDeviceTest, TapsAndSwipesScaleByTheCachedSize)
{
    screen("Physical size: 1067x600\\n");
    device.serial = kSerial;
    device.tap(0.5, 0.5, 1);
    device.tap_pixel(10, 20, 3);
    device.tap_pixel(10, 20, 0);
    device.swipe(0.1, 0.2, 0.9, 0.8, 500);
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "shell wm size",
                              "shell input tap 533 300",
                              "shell input tap 10 20",
                              "shell input tap 10 20",
                              "shell input tap 10 20",
                              "shell input swipe 106 120 960 480 500",
                          }));
    EXPECT_EQ(device.width(), 1067);
    EXPECT_EQ(device.height(), 600);
}

TEST_F(AdbDeviceTest, APointThatIsNoPixelIsNeverSent)
{
    screen("Physical size: 1067x600\\n");
    device.serial = kSerial;
    // Each refused point must also fail both swipe ends, whichever end is bad.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Off the screen or no number at all: refused, and the outcome says so.
    const std::pair<double, double> refused[] = {
        {nan, 0.5}, {0.5, -inf}, {3e6, 0.5}, {2.0, -0.5}, {1.0001, 0.5}, {0.5, -0.0001}};
    for (const auto& [fx, fy] : refused) {
        const AdbOutcome tapped = device.tap(fx, fy, 1);
        EXPECT_NE(tapped.failure.find("off the screen"), std::string::npos) << fx << " " << fy;
        EXPECT_FALSE(device.swipe(0.1, 0.2, fx, fy, 500).ok()) << fx << " " << fy;
        EXPECT_FALSE(device.swipe(fx, fy, 0.9, 0.8, 500).ok()) << fx << " " << fy;
    }
    // Only the size query ran: no refused point reached the device.
    EXPECT_EQ(commands(), (std::vector<std::string>{"shell wm size"}));
    // The edges are on it: the far ones are the last pixels.
    EXPECT_TRUE(device.tap(0.0, 1.0, 1).ok());
    EXPECT_TRUE(device.swipe(1.0, 0.0, 0.0, 1.0, 100).ok());
    EXPECT_TRUE(device.tap(0.99999, 0.99999, 1).ok());
    EXPECT_EQ(commands(), (std::vector<std::string>{"shell wm size", "shell input tap 0 599",
                                                    "shell input swipe 1066 0 0 599 100",
                                                    "shell input tap 1066 599"}));
}

// Without a serial nothing is run at all: the size stays 0x0 and the last touch is (-1, -1).
TEST_F(AdbDeviceTest, EmptySerialRunsNothingForInputAndSize)
{
    device.tap(0.5, 0.5, 1);
    device.swipe(0, 0, 1, 1, 100);
    device.input_text("abc");
    EXPECT_EQ(device.get_screen_size(), std::make_pair(0, 0));
    EXPECT_EQ(device.get_last_touch(), std::make_pair(-1.0f, -1.0f));
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_EQ(device.width(), 0);
}

// A size that cannot be read is not cached, so each tap asks again and, with no size, taps at 0 0.
TEST_F(AdbDeviceTest, UnreadableScreenIsAskedAgainNextTime)
{
    screen("nothing\\n");
    device.serial = kSerial;
    device.tap(0.5, 0.5, 1);
    device.tap(0.5, 0.5, 1);
    EXPECT_EQ(commands(), (std::vector<std::string>{"shell wm size", "shell input tap 0 0",
                                                    "shell wm size", "shell input tap 0 0"}));
}

// & and | get a backslash for the device shell; dots, underscores and @ pass as they are, as does
// "/re%soffffff". The text goes as one argument after "input text".
TEST_F(AdbDeviceTest, TextInputEscapesTheDeviceShellCharacters)
{
    device.serial = kSerial;
    device.input_text("a&b|c");
    device.input_text("user.name_1@mail");
    ASSERT_EQ(fake.calls().size(), 2u);
    EXPECT_EQ(fake.calls()[0], (std::vector<std::string>{"adb", "-s", kSerial, "shell", "input",
                                                         "text", "a\\&b\\|c"}));
    EXPECT_EQ(fake.calls()[1].back(), "user.name_1@mail");
    device.input_text("/re%soffffff");
    ASSERT_EQ(fake.calls().size(), 3u);
    EXPECT_EQ(fake.calls()[2].back(), "/re%soffffff");
    EXPECT_EQ(escape_input_text("<a>:{b}[c]"), "\\<a\\>\\:\\{b\\}\\[c\\]");
}

// None of these texts reaches adb, and a serial with a blank and an ampersand stops a tap and a
// proxy query as well.
TEST_F(AdbDeviceTest, RefusesTextAndSerialsThatWouldChangeTheCommand)
{
    device.serial = kSerial;
    for (const char* text : {"a\"b", "a;reboot", "$(id)", "`id`", "a'b", "100%", "a\\b", "line\nbreak",
                             "%s%s", "%path%", "%d", "a%", "%s%"})
        device.input_text(text);
    AdbDevice other;
    other.serial = "127.0.0.1:5555 & calc";
    other.tap_pixel(1, 1, 1);
    other.get_http_proxy();
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(AdbDeviceTest, LastTouchIsTheLastDownEventAsFractions)
{
    screen("Physical size: 1067x600\\n");
    fake.add_rule(std::string("adb -s ") + kSerial + " shell dumpsys input*",
                  {"stdout=MotionEvent action=0 [0: (100.0, 50.0)]\\n"
                   "MotionEvent action=0 [0: (200.0, 100.0)]\\n"
                   "MotionEvent action=0 [0: (533.5, 300)]\\n"});
    device.serial = kSerial;
    EXPECT_EQ(device.get_last_touch(), std::make_pair(0.5f, 0.5f));
    // The pipes through grep run on the device, so the dumpsys command goes as one shell argument.
    EXPECT_EQ(fake.calls().back(),
              (std::vector<std::string>{"adb", "-s", kSerial, "shell",
                                        "dumpsys input | grep MotionEvent | grep action=0"}));
}

// An entry whose coordinates are no numbers gives (-1, -1).
TEST_F(AdbDeviceTest, LastTouchWithoutAUsableEntryIsMinusOne)
{
    screen("Physical size: 1067x600\\n");
    fake.add_rule(std::string("adb -s ") + kSerial + " shell dumpsys input*",
                  {"stdout=MotionEvent action=0 [0: (., ..)]\\n"});
    device.serial = kSerial;
    EXPECT_EQ(device.get_last_touch(), std::make_pair(-1.0f, -1.0f));
}

// Answers of any length are read in one pass with a fixed stack: these once overflowed
// the stack of a recursive matcher, and a finite coordinate once became an infinite one.
TEST_F(AdbDeviceTest, LongAndOutOfRangeAnswersAreReadSafely)
{
    // 200000 blanks before the size must still be read in one pass.
    const std::string blanks(200000, ' ');
    const std::string digits(200000, '7');
    fake.add_file("wm.txt", "Physical size:" + blanks + "1600x900\n");
    fake.add_rule(std::string("adb -s ") + kSerial + " shell wm size", {"stdout_file=wm.txt"});
    device.serial = kSerial;
    EXPECT_EQ(device.get_screen_size(), std::make_pair(1600, 900));

    struct Case {
        std::string dump;
        std::pair<float, float> touch;
    };
    // A 200000-digit index is skipped over; 1 followed by 42 zeros is past the float range and is
    // refused rather than taken as infinite; after a valid entry, a long run of '[' without a
    // well-formed entry does not replace it.
    const Case cases[] = {
        {"[" + digits + ": (533.5, 300)]\n", {0.5f, 0.5f}},
        {"[0: (1" + std::string(42, '0') + ", 300)]\n", {-1.0f, -1.0f}},
        {"[0: (533.5, 1" + std::string(42, '0') + ")]\n", {-1.0f, -1.0f}},
        {"[0: (" + digits + ", 300)]\n", {-1.0f, -1.0f}},
        {"[0: (533.5, 300)]" + std::string(100000, '[') + "0: (1.0, 300)\n", {0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        FakePrograms local;
        local.add_rule(std::string("adb -s ") + kSerial + " shell wm size",
                       {"stdout=Physical size: 1067x600\\n"});
        local.add_file("dump.txt", c.dump);
        local.add_rule(std::string("adb -s ") + kSerial + " shell dumpsys input*",
                       {"stdout_file=dump.txt"});
        // A fresh device per case, so no size cached by an earlier case carries over.
        AdbDevice fresh;
        fresh.serial = kSerial;
        EXPECT_EQ(fresh.get_last_touch(), c.touch) << c.dump.substr(0, 40);
    }
}

// The host step fails with exit 1, so the port, user and password steps never run.
TEST_F(AdbDeviceTest, ProxySetUpIsOneChainStoppingAtTheFirstFailure)
{
    device.serial = kSerial;
    fake.add_rule(std::string("adb -s ") + kSerial + " shell settings put global global_http_proxy_host*",
                  {"stdout=failed", "exit=1"});
    device.set_http_proxy("10.0.0.1", "8080", "user", "");
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "shell settings put global http_proxy 10.0.0.1:8080",
                              "shell settings put global global_http_proxy_host 10.0.0.1",
                          }));
}

// With a password, the chain is five settings in this order: the joined host:port, host, port,
// user, password.
TEST_F(AdbDeviceTest, ProxySetUpWithCredentials)
{
    device.serial = kSerial;
    device.set_http_proxy("proxy.example", "3128", "user", "p.ss-1");
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "shell settings put global http_proxy proxy.example:3128",
                              "shell settings put global global_http_proxy_host proxy.example",
                              "shell settings put global global_http_proxy_port 3128",
                              "shell settings put global global_http_proxy_username user",
                              "shell settings put global global_http_proxy_password p.ss-1",
                          }));
}

// Refused before any call: a shell separator in the host, ports 0 and 65536 outside 1 to 65535,
// shell text or a trailing newline in the port, & or a leading ~ in the password, and a host that
// starts with '-'.
TEST_F(AdbDeviceTest, ProxyValuesThatWouldChangeTheCommandAreRefused)
{
    device.serial = kSerial;
    device.set_http_proxy("1.2.3.4;reboot", "80", "", "");
    device.set_http_proxy("1.2.3.4", "0", "", "");
    device.set_http_proxy("1.2.3.4", "65536", "", "");
    device.set_http_proxy("1.2.3.4", "80 && calc", "", "");
    device.set_http_proxy("1.2.3.4", "80", "u", "p&calc");
    device.set_http_proxy("1.2.3.4", "80", "u", "~root");
    device.set_http_proxy("-x", "80", "", "");
    device.set_http_proxy("1.2.3.4", "8080\n", "", "");
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(AdbDeviceTest, ClearingAndTuningRunEveryCommandInOrder)
{
    device.serial = kSerial;
    device.clear_http_proxy();
    device.optimize_emulator();
    const auto cmds = commands();
    // 27 commands in all: clearing the proxy is the first 8 (indexes 0 to 7, ending with
    // http_proxy :0), and the tuning starts at index 8.
    ASSERT_EQ(cmds.size(), 8u + 5u + 9u + 2u + 3u);
    EXPECT_EQ(cmds[0], "shell settings delete global http_proxy");
    EXPECT_EQ(cmds[7], "shell settings put global http_proxy :0");
    EXPECT_EQ(cmds[8], "shell settings put system volume_music 0");
    EXPECT_EQ(cmds[13], "shell pm disable-user com.android.bluetooth");
    EXPECT_EQ(cmds[21], "shell pm disable-user com.google.android.googlequicksearchbox");
    EXPECT_EQ(cmds[22], "shell settings put secure location_mode 0");
    EXPECT_EQ(cmds[23], "shell settings put global development_settings_enabled 1");
    EXPECT_EQ(cmds[26], "shell settings put global animator_duration_scale 0");
}

// The focus query keeps the trailing \r of the matching line and drops the newline; the other
// operations pass each argument separately rather than as one shell string.
TEST_F(AdbDeviceTest, GameAndForwardOperationsSendTheirArguments)
{
    fake.add_rule(std::string("adb -s ") + kSerial + " shell dumpsys window windows*",
                  {"stdout=Window #1 Window{1 u0 StatusBar}:\\n"
                   "  mCurrentFocus=Window{5d1e2f0 u0 com.korvath.game/.MainActivity}\\r\\n"
                   "  mFocusedApp=null\\n"});
    fake.add_rule(std::string("adb -s ") + kSerial + " shell am start*",
                  {"stdout=Starting: Intent { cmp=com.korvath.game/.MainActivity }\\n"});
    device.serial = kSerial;
    EXPECT_EQ(device.focused_window_line(),
              "  mCurrentFocus=Window{5d1e2f0 u0 com.korvath.game/.MainActivity}\r");
    EXPECT_TRUE(device.force_stop("com.korvath.game").ok());
    EXPECT_TRUE(device.start_activity("com.korvath.game/.MainActivity").ok());
    EXPECT_TRUE(device.remove_forward(20900).ok());
    using Call = std::vector<std::string>;
    EXPECT_EQ(fake.calls(),
              (std::vector<Call>{
                  {"adb", "-s", kSerial, "shell", "dumpsys window windows | grep -E mCurrentFocus"},
                  {"adb", "-s", kSerial, "shell", "am", "force-stop", "com.korvath.game"},
                  {"adb", "-s", kSerial, "shell", "am", "start", "-n", "com.korvath.game/.MainActivity"},
                  {"adb", "-s", kSerial, "forward", "--remove", "tcp:20900"},
              }));
}

// An empty answer, an adb error or output without an mCurrentFocus line all give an empty line.
TEST_F(AdbDeviceTest, NoFocusLineIsEmpty)
{
    device.serial = kSerial;
    for (const char* answer : {"", "error: device offline\\n", "mFocusedApp=null\\n"}) {
        FakePrograms local;
        local.add_rule(std::string("adb -s ") + kSerial + " shell dumpsys*",
                       {std::string("stdout=") + answer});
        EXPECT_EQ(device.focused_window_line(), "") << answer;
    }
}

TEST_F(AdbDeviceTest, GameOperationsRefuseWhatTheInstanceShellWouldRead)
{
    device.serial = kSerial;
    // none has no serial, so its calls are refused as well as the unsafe package and activity
    // names, the empty package and port 0.
    AdbDevice none;
    none.focused_window_line();
    for (const AdbOutcome& refused :
         {device.force_stop("com.korvath.game;reboot"), device.force_stop(""),
          device.start_activity("com.korvath.game/.Main $(id)"),
          device.start_activity("com.korvath.game/.Main&"), device.remove_forward(0),
          none.force_stop("com.korvath.game"), none.remove_forward(20900)})
        EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(fake.calls().empty());
}

// What the account's log is told when adb did not do it.
TEST_F(AdbDeviceTest, AGameOperationThatAdbFailsSaysHow)
{
    device.serial = kSerial;
    fake.add_rule(std::string("adb -s ") + kSerial + " shell am force-stop*",
                  {"stderr=error: device offline\r\nmore\n", "exit=1"});
    fake.add_rule(std::string("adb -s ") + kSerial + " shell am start*", {"exit=255"});
    // The failure carries the exit code and the first line of the error output without its \r;
    // with no output, only the code.
    EXPECT_EQ(device.force_stop("com.korvath.game").failure,
              "adb ended with code 1: error: device offline");
    EXPECT_EQ(device.start_activity("com.korvath.game/.MainActivity").failure,
              "adb ended with code 255");
    // A long answer is cut to 120 bytes, never inside a character.
    fake.add_rule(std::string("adb -s ") + kSerial + " forward*",
                  {"stdout=  " + std::string(119, 'x') + "\xc3\xa9 and on", "exit=2"});
    // Leading blanks are dropped, and the two-byte é would cross the 120-byte limit, so the text
    // stops just before it.
    EXPECT_EQ(device.remove_forward(20900).failure, "adb ended with code 2: " + std::string(119, 'x'));
    const std::string saved = adb_dir;
    // With adb_dir at a folder that does not exist, the outcome is a failure.
    adb_dir = fake_tools_dir() + "/no such folder/";
    const AdbOutcome missing = device.remove_forward(20900);
    adb_dir = saved;
    EXPECT_FALSE(missing.ok());
#ifndef _WIN32
    // On Windows cmd.exe starts and answers for the missing program.
    EXPECT_EQ(missing.failure, "adb could not be started");
#endif
}
