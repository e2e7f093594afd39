// Finding the instance and its serial, restarting it, and the game app's state.

#include <filesystem>
#include <fstream>
#include <thread>

#include "bot_fixture.h"
#include "device/ldplayer_console.h"
#include "platform/desktop_windows.h"

using namespace bot_test;

namespace {

// Overwrites the instance's configuration file.
void write_ld_config(const std::string& file, const std::string& json)
{
    std::ofstream(file) << json;
}

// An instance configuration of Wexa(1) with its adb and root settings.
std::string ld_config(int adb_debug, bool root)
{
    // ld_config(1, false) gives {"statusSettings.playerName": "Wexa(1)", "basicSettings.adbDebug":
    // 1, "basicSettings.rootMode": false}.
    return std::string(R"j({"statusSettings.playerName": "Wexa(1)", "basicSettings.adbDebug": )j") +
           std::to_string(adb_debug) + R"(, "basicSettings.rootMode": )" +
           (root ? "true" : "false") + "}";
}

}  // namespace

TEST_F(BotTest, FirstConnectRunsAtOnceAndASecondWithinTwoSecondsDoesNothing)
{
    show_ld_instance();
    bot().connect_emulator();
    EXPECT_EQ(bot().connection().serial, QString::fromUtf8(kSerial));
    // The fake clock has not moved, so the second call falls within two seconds of the first and
    // must add no calls.
    const size_t calls = fake->calls().size();
    bot().connect_emulator();
    EXPECT_EQ(fake->calls().size(), calls);
}

TEST_F(BotTest, UnknownInstanceNameIsReportedAndNeverRestarted)
{
    write_account("auto_login", "1");
    // The console lists only "Other", so the device name is never found.
    fake->add_file("list2.txt", "1,Other,0,0,0,-1,-1,1067,600,240\r\n");
    fake->add_rule("dnconsole list2", {"stdout_file=list2.txt"});
    bot().connect_emulator();
    EXPECT_EQ(statuses, (std::vector<std::pair<QString, QString>>{
                            {"status", "Wexa(1) not exist"}}));
    EXPECT_EQ(count_log(QStringLiteral("Rename LDPlayer tab to Wexa(1)")), 1);
    EXPECT_TRUE(adb_lines("dnconsole quit").empty());
    EXPECT_TRUE(bot().connection().serial.isEmpty());
}

TEST_F(BotTest, VanishedWindowForgetsTheSerialSoTheRestartedInstanceIsFoundAgain)
{
    connect();
    hide_ld_instance();
    clock->advance(2100);  // connect_emulator runs at most every 2 s
    bot().connect_emulator();
    EXPECT_TRUE(bot().connection().serial.isEmpty());
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(),
              std::make_pair(QStringLiteral("status"), QStringLiteral("LD Closed")));
    // With the serial forgotten, a tap sends no adb input.
    bot().tap(10, 40, 1);
    EXPECT_TRUE(inputs().empty());
}

TEST_F(BotTest, SerialsThatAreNoConnectionAreRefused)
{
    // The console names the instance, netstat shows no port of it: no serial.
    show_ld_instance();
    // An empty netstat output means no port is listening for the instance.
    fake->add_file("netstat.txt", "");
    write_ld_config(work_dir->file("LDPlayer/vms/config/leidian1.config"), ld_config(1, true));
    bot().connect_emulator();
    EXPECT_TRUE(bot().connection().serial.isEmpty());
    // The window is there but the console no longer knows the name.
    fake->add_file("list2.txt", "1,Other,0,0,1,6236,512,1067,600,240\r\n");
    clock->advance(2100);  // connect_emulator runs at most every 2 s
    bot().connect_emulator();
    EXPECT_TRUE(bot().connection().serial.isEmpty());
}

TEST_F(BotTest, AdbOnButRootOffReportsInsteadOfRestarting)
{
    show_ld_instance();
    fake->add_file("netstat.txt", "");
    write_ld_config(work_dir->file("LDPlayer/vms/config/leidian1.config"), ld_config(1, false));
    bot().connect_emulator();
    EXPECT_TRUE(adb_lines("dnconsole quit").empty());
    EXPECT_EQ(count_log(QStringLiteral("ADB Mode or Root has not activated")), 1);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(),
              std::make_pair(QStringLiteral("status"), QStringLiteral("ADBPort Error")));
}

TEST_F(BotTest, AdbOffRestartsWithTheConfigurationChangedAfterTheInstanceQuit)
{
    show_ld_instance();
    fake->add_file("netstat.txt", "");
    const std::string config = work_dir->file("LDPlayer/vms/config/leidian1.config");
    write_ld_config(config, ld_config(0, true));
    // The window goes a few waits after the quit; only then may the file change.
    int sleeps = 0;
    // The hook counts sleeps only after the quit. On the third, it checks that adbDebug is still
    // 0, proving the file was not changed before the window closed, and then removes the window.
    clock->on_sleep = [&] {
        if (!adb_lines("dnconsole quit").empty() && ++sleeps == 3) {
            std::ifstream in(config);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            EXPECT_NE(text.find("\"basicSettings.adbDebug\": 0"), std::string::npos) << text;
            hide_ld_instance();
        }
    };
    bot().connect_emulator();
    clock->on_sleep = nullptr;
    EXPECT_EQ(count_log(QStringLiteral("Restart LD")), 1);
    const auto lines = fake->call_lines();
    // The quit must come before the launch.
    const auto quit = std::find(lines.begin(), lines.end(), "dnconsole quit --name Wexa(1)");
    const auto launch = std::find(lines.begin(), lines.end(), "dnconsole launch --name Wexa(1)");
    EXPECT_TRUE(quit != lines.end() && launch != lines.end() && quit < launch);
    // After the restart, the configuration has adb debugging enabled.
    EXPECT_EQ(LdPlayerConsole().is_adb_debug_enabled("Wexa(1)"), 1);
}

TEST_F(BotTest, GameRunsOnlyWhenTheFocusLineSaysSo)
{
    connect();
    // Only another package in focus means the game is not running; a null focus, empty output or
    // an adb error all count as running.
    const struct {
        const char* output;
        bool running;
    } cases[] = {
        {"  mCurrentFocus=Window{5e1 u0 com.korvath.zenq/com.korvath.zenq.GameMain}", true},
        {"  mCurrentFocus=null", true},
        {"  mCurrentFocus=Window{9a u0 com.android.launcher3/.Launcher}", false},
        {"", true},
        {"error: device offline", true},
    };
    for (const auto& c : cases) {
        // The rule that SetUp installed through focus() serves the replaced file.
        fake->add_file("focus.txt", std::string(c.output) + "\n");
        EXPECT_EQ(bot().is_game_running(), c.running) << c.output;
    }
}

TEST_F(BotTest, StartGameStopsAndStartsThePackage)
{
    EXPECT_TRUE(bot().is_game_running());  // not connected: nothing to check
    EXPECT_TRUE(fake->calls().empty());
    connect();
    bot().start_game();
    EXPECT_EQ(
        adb_lines("shell am"),
        (std::vector<std::string>{
            "adb -s 127.0.0.1:5559 shell am force-stop com.korvath.zenq",
            "adb -s 127.0.0.1:5559 shell am start -n com.korvath.zenq/com.korvath.zenq.GameMain"}));
    EXPECT_EQ(statuses_of("status").front().second, QStringLiteral("Start game"));

    // What adb could not do is told in the account's log.
    fake->add_rule("adb -s 127.0.0.1:5559 shell am start*",
                   {"stderr=error: device offline\\n", "exit=1"});
    bot().start_game();
    EXPECT_EQ(count_log(QStringLiteral(
                  "Can not start the game: adb ended with code 1: error: device offline")),
              1);
    EXPECT_TRUE(logs.filter(QStringLiteral("Can not stop the game")).isEmpty());
}

TEST_F(BotTest, LastClickPointWithoutATouch)
{
    // (-1, -1) means no point. Before connecting, nothing is checked and nothing is logged; after
    // connecting with no touch output, the message is logged once.
    EXPECT_EQ(bot().last_click_point(), std::make_pair(-1.0f, -1.0f));
    connect();
    EXPECT_EQ(bot().last_click_point(), std::make_pair(-1.0f, -1.0f));
    EXPECT_EQ(count_log(QString::fromUtf8("Không tìm thấy tọa độ click gần nhất!")), 1);
    // The coordinates are divided by the screen size: 533.5 / 1067 and 300 / 600 both give 0.5.
    fake->add_file("touch.txt", "  MotionEvent { action=0 [0: (533.5, 300.0)] }\n");
    fake->add_rule("adb -s 127.0.0.1:5559 shell dumpsys input*", {"stdout_file=touch.txt"});
    const auto point = bot().last_click_point();
    EXPECT_NEAR(point.first, 0.5, 0.001);
    EXPECT_NEAR(point.second, 0.5, 0.001);
    EXPECT_EQ(count_log(QStringLiteral("Click X: 0.500")), 1);
}
