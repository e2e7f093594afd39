// The simulator as the program meets it: real fake-program processes relaying to it, the
// real adb layer, console drivers and memory-server client.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "device/adb_device.h"
#include "device/command_runner.h"
#include "device/ldplayer_console.h"
#include "device/nox_player_console.h"
#include "gamesim/simulated_clock.h"
#include "gamesim/simulator.h"
#include "memclient/qz.h"
#include "memserver/fake_memory_server.h"
#include "platform/desktop_windows.h"
#include "platform/process.h"
#include "test_support/fake_program.h"
#include "test_support/timing.h"
#include "test_support/nox_profile.h"

namespace gamesim {
namespace {

// Widens byte by byte, each char becoming one wchar_t of the same value; the Qz client calls below
// take wide strings, and only tool paths and serials pass through here.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The instance's adb, started as the program starts it.
std::string adb_on(const std::string& serial, std::vector<std::string> arguments)
{
    // Puts "-s <serial>" before the caller's words, so every call names its device the way the
    // program's adb calls do; the vector is taken by value, so the caller's list is left
    // unchanged.
    arguments.insert(arguments.begin(), {"-s", serial});
    return run_arguments(adb_program(), arguments);
}

// Each test gets a fresh Simulator, installed in SetUp, so instances, settings, forwards and
// windows from one test never carry into the next.
class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { sim.install(); }

    // The defaults give the 1067x600 reference screen, a running game and an LDPlayer instance;
    // every instance carries the same character, which the memory test later reads back as
    // "Brannoc" at level 211.
    Instance& add(int number, int width = kReferenceWidth, int height = kReferenceHeight,
                  bool game_running = true, Emulator emulator = Emulator::LDPlayer)
    {
        InstanceOptions o;
        o.number = number;
        o.screen_width = width;
        o.screen_height = height;
        o.game_running = game_running;
        o.emulator = emulator;
        o.character.name = "Brannoc";
        o.character.level = 211;
        return sim.add_instance(o);
    }

    // Deploys the memory server the way the program does and opens the game.
    struct Attached {
        QzSocket socket = 0;
        std::uint32_t pid = 0;
        std::int32_t handle = 0;
        std::uint32_t base = 0;
    };
    // The order matters: the adb path and device are set before the server is created, and the
    // start count is read before creation, so a start that happens during QzServerCreate still
    // counts as a change. A zero socket returns at once with every field zero.
    Attached attach(Instance& instance, std::uint16_t port)
    {
        Attached a;
        QzStartup();
        QzSetAdbPath(wide(sim.tools_dir() + "/adb.exe").c_str());
        QzSetAdbDevice(wide(instance.serial()).c_str());
        const int starts = instance.server_starts();
        a.socket = QzServerCreate(port, false);
        if (a.socket == 0)
            return a;
        // The client starts the server from a thread of its own: once its adb call has
        // arrived, that thread no longer reads the environment a later test changes.
        if (!test_support::wait_until([&] { return instance.server_starts() != starts; }))
            ADD_FAILURE() << "hang: the memory server's start never reached the instance";
        // With no game process the pid is 0, and the next two steps then leave handle and base at
        // 0 instead of calling the server with a zero pid.
        a.pid = QzGetProcessID(a.socket, kGamePackage);
        a.handle = a.pid ? QzOpenProcess(a.socket, 0, false, a.pid) : 0;
        // The base is also 0 while the instance's library is not loaded, as the redeployment test
        // relies on.
        a.base = a.pid ? QzGetModuleBase(a.socket, a.pid, kGameLibrary) : 0;
        return a;
    }

    Simulator sim;
};

// Taps and swipes are given as fractions of the 1067x600 reference screen. Each instance has its
// own screen size, yet its recorded touches come back in reference pixels, within one pixel of
// rounding.
TEST_F(SimulatorTest, TapsAndSwipesScaleBackToTheReferenceScreen)
{
    const struct {
        int width;
        int height;
    } screens[] = {{1067, 600}, {1600, 900}, {1280, 720}};
    // Numbers from 11 upward give each screen size its own instance, so the touch list starts
    // empty each time.
    int number = 11;
    for (const auto& s : screens) {
        Instance& instance = add(number++, s.width, s.height);
        AdbDevice adb;
        adb.serial = instance.serial();
        adb.tap(536 / 1067.0, (300 - 30) / 600.0, 1);
        adb.swipe(531 / 1067.0, 339 / 600.0, 531 / 1067.0, 339 / 600.0, 500);
        const auto touches = instance.touches();
        ASSERT_EQ(touches.size(), 2u) << s.width;
        EXPECT_NEAR(touches[0].at.x, 536, 1);
        EXPECT_NEAR(touches[0].at.y, 270, 1);
        EXPECT_EQ(touches[1].kind, Touch::Kind::Press);
        EXPECT_NEAR(touches[1].to.y, 339, 1);
        EXPECT_EQ(touches[1].duration_ms, 500);
        // The tap reached the game: the server popup is open in memory too.
        EXPECT_TRUE(instance.with_game([](Game& g) { return g.server_popup_open(); }));
        // The last touch is the swipe's end point cut to whole device pixels and divided by the
        // width. For 1600 wide: 1600 × 531 / 1067 ≈ 796.25, cut to 796, giving 796 / 1600 =
        // 0.4975.
        EXPECT_EQ(adb.get_last_touch().first,
                  static_cast<float>(static_cast<int>(s.width * 531 / 1067.0)) / s.width);
    }
}

// The instance in the world, as a login would leave it.
void enter_world(Instance& instance)
{
    // with_game hands back the lambda's value, hence the return 0. The four taps go to the game
    // directly, in reference coordinates, in this order.
    instance.with_game([](Game& g) {
        g.tap(tap_point(536, 300));
        g.tap(tap_point(520, 200));
        g.tap(tap_point(890, 164));
        g.tap(tap_point(833, 555));
        return 0;
    });
}

// The swipe and the walk run on simulated time, so the durations and positions are exact, not
// timing-dependent.
TEST_F(SimulatorTest, JoystickSwipeLastsItsDurationAndMovesTheCharacterMeanwhile)
{
    const auto clock = std::make_shared<SimulatedClock>();
    sim.set_clock(clock);
    const SimulatedClock::Party test_thread(*clock);
    Instance& instance = add(31, 1600, 900);
    enter_world(instance);
    AdbDevice adb;
    adb.serial = instance.serial();
    std::int64_t took = 0;
    std::thread finger([&] {
        const SimulatedClock::Party finger_thread(*clock);
        const std::int64_t start = clock->now_ms();
        adb.swipe(530 / 1067.0, 345 / 600.0, 890 / 1067.0, 345 / 600.0, 1600);
        took = clock->now_ms() - start;
    });
    // Both threads must have joined the clock before the test sleeps, so the swipe's 1600 ms and
    // the test's sleeps are counted on the same simulated time.
    EXPECT_TRUE(clock->wait_for_parties(2));
    // Halfway the character has walked part of the way already.
    clock->sleep_ms(750);
    const std::uint32_t mid_x = instance.with_game([](Game& g) { return g.character().pos_x; });
    // 750 + 1000 = 1750 ms passes the swipe's 1600 ms end, so the finger thread has returned and
    // join does not wait.
    clock->sleep_ms(1000);
    finger.join();
    EXPECT_EQ(took, 1600);
    // Taken with the final 123 and its three cells, the walk starts at x 120. After 0.75 s at two
    // cells a second it has made 1.5 cells, and 121 is the whole cell reached.
    EXPECT_EQ(mid_x, 121u);
    instance.with_game([](Game& g) {
        EXPECT_EQ(g.character().pos_x, 123);  // 1.6 s at two cells a second: three cells
        EXPECT_EQ(g.character().pos_y, 83);
        EXPECT_FALSE(g.walking());
        return 0;
    });
}

TEST_F(SimulatorTest, GameTakesInTheValuesThePlayerSideWritesToMemory)
{
    Instance& instance = add(32);
    enter_world(instance);
    memserver::FakeMemoryServer& memory = instance.memory_server();
    const std::uint32_t pid = instance.game_pid();
    const std::uint32_t hunt = instance.address_of("add_auto");
    // The hunt centre sits beside the switch: x at +288 and y at +292.
    memory.write_u32(pid, hunt + 288, 118);
    memory.write_u32(pid, hunt + 292, 79);
    memory.write_u32(pid, hunt, 1);
    // The pointer at add_chat + 168 leads to the move window's object; its open flag is at +4 and
    // its list scroll, a float, at +800.
    const std::uint32_t move_window = memory.read_u32(pid, instance.address_of("add_chat") + 168);
    memory.write_bytes(pid, move_window + 4, "\x01", 1);
    const float scroll = 167.0f;
    memory.write_bytes(pid, move_window + 800, &scroll, sizeof scroll);
    // The game holds these written values by the time the lambda runs, and what the lambda changes
    // is back in memory once with_game returns.
    instance.with_game([](Game& g) {
        EXPECT_TRUE(g.auto_hunt());
        EXPECT_EQ(g.hunt_centre(), (MapPoint{118, 79}));
        EXPECT_TRUE(g.window_open("offset_M"));
        EXPECT_EQ(g.move_scroll(), 167.0f);
        g.kill_character();  // and what the game changes goes back into memory
        return 0;
    });
    EXPECT_EQ(memory.read_u32(pid, hunt), 0u);
    // Only the low byte is compared, because the open flag is read as a single byte.
    EXPECT_EQ(memory.read_u32(pid, move_window + 4) & 0xFF, 0u);
}

TEST_F(SimulatorTest, GlobalSettingsAnswerAsAndroidsSettingsCommand)
{
    Instance& instance = add(33);
    const auto settings = [&instance](std::vector<std::string> words) {
        words.insert(words.begin(), {"shell", "settings"});
        return adb_on(instance.serial(), words);
    };
    // An unset key reads back as the text "null", as Android's settings command prints it.
    EXPECT_EQ(settings({"get", "global", "http_proxy"}), "null\n");
    settings({"put", "global", "http_proxy", "proxy-a.example:8080"});
    EXPECT_EQ(settings({"get", "global", "http_proxy"}), "proxy-a.example:8080\n");
    // Delete reports one removed row, and the key afterwards reads as null again, here through the
    // instance itself.
    EXPECT_EQ(settings({"delete", "global", "http_proxy"}), "Deleted 1 rows\n");
    EXPECT_EQ(instance.global_setting("http_proxy"), "null");
    // Once settings are ignored, a put changes nothing and the key still reads null.
    instance.set_settings_ignored(true);
    settings({"put", "global", "http_proxy", "proxy-b.example:80"});
    EXPECT_EQ(settings({"get", "global", "http_proxy"}), "null\n");
}

TEST_F(SimulatorTest, FocusLineFollowsTheGameAndAmCommandsDriveIt)
{
    // The game starts stopped here, so the first focus line exists but names neither the game nor
    // null.
    Instance& instance = add(21, 1067, 600, false);
    const auto focus = [&instance] {
        return adb_on(instance.serial(), {"shell", "dumpsys window windows | grep -E mCurrentFocus"});
    };
    const std::string stopped = focus();
    EXPECT_NE(stopped.find("mCurrentFocus"), std::string::npos);
    EXPECT_EQ(stopped.find("korvath"), std::string::npos);
    EXPECT_EQ(stopped.find("null"), std::string::npos);

    // am start runs the game and leaves it on the server selection map.
    adb_on(instance.serial(), {"shell", std::string("am start -n ") + kGameActivity});
    EXPECT_NE(focus().find("korvath"), std::string::npos);
    EXPECT_EQ(instance.map_id(), kServerSelectionMap);

    // A crash takes the game off the focus line, but only the later am force-stop counts as a
    // force stop.
    instance.crash();
    EXPECT_EQ(focus().find("korvath"), std::string::npos);
    adb_on(instance.serial(), {"shell", std::string("am start -n ") + kGameActivity});
    adb_on(instance.serial(), {"shell", std::string("am force-stop ") + kGamePackage});
    EXPECT_FALSE(instance.game_running());
    // Two starts: the am start before the crash and the one after it.
    EXPECT_EQ(instance.game_starts(), 2);
    EXPECT_EQ(instance.force_stops(), 1);

    // An unknown serial is no device.
    EXPECT_EQ(adb_on("127.0.0.1:1", {"shell", "wm size"}).find("Physical"),
              std::string::npos);
}

// The five taps in the world lead to the chat before any text is typed.
TEST_F(SimulatorTest, TypedTextReachesTheChatAsAndroidTypesIt)
{
    Instance& instance = add(22);
    instance.with_game([](Game& g) {
        g.tap(tap_point(536, 300));
        g.tap(tap_point(520, 200));
        g.tap(tap_point(833, 555));
        g.tap(tap_point(266, 576));
        g.tap(tap_point(694, 83));
        return 0;
    });
    AdbDevice adb;
    adb.serial = instance.serial();
    // Android's input text turns %s into a space, so "/re%soffffff" arrives as "/re offffff".
    adb_on(instance.serial(), {"shell", "input", "text", "/re%soffffff"});
    // Nothing shows as sent before this tap; after it there is exactly one message.
    adb.tap(783 / 1067.0, (84 - 30) / 600.0, 1);
    const auto sent = instance.with_game([](Game& g) { return g.sent_chat(); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "/re offffff");
}

TEST_F(SimulatorTest, LdPlayerConsoleFindsTheWindowAndSerial)
{
    Instance& instance = add(23);
    add(24);
    EXPECT_NE(platform::find_window("LDPlayerMainFrame", "Wexa(23)"), nullptr);
    LdPlayerConsole console;
    EXPECT_EQ(console.get_adb_serial("Wexa(23)"), instance.serial());
    // An unknown instance name gives "vm_not_exist", while a quit instance gives an empty serial.
    EXPECT_EQ(console.get_adb_serial("Wexa(99)"), "vm_not_exist");
    EXPECT_EQ(console.is_adb_debug_enabled("Wexa(24)"), 1);

    // Quitting removes the window and stops the game. Launching brings the window back under the
    // same serial.
    console.quit_instance("Wexa(23)");
    EXPECT_EQ(platform::find_window("LDPlayerMainFrame", "Wexa(23)"), nullptr);
    EXPECT_EQ(console.get_adb_serial("Wexa(23)"), "");
    EXPECT_FALSE(instance.game_running());
    console.launch_instance("Wexa(23)");
    EXPECT_NE(platform::find_window("LDPlayerMainFrame", "Wexa(23)"), nullptr);
    EXPECT_EQ(console.get_adb_serial("Wexa(23)"), instance.serial());
}

TEST_F(SimulatorTest, NoxFilesNameTheInstanceAndItsPort)
{
    // Skipped when the Nox profile cannot be set up; the reason is printed with the skip.
    const std::string unavailable = test_support::NoxProfile::unavailable_reason();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    Instance& first = add(25, 1067, 600, true, Emulator::Nox);
    Instance& second = add(26, 1067, 600, true, Emulator::Nox);
    NoxPlayerConsole console;
    const auto window = platform::find_window("", "Wexa(26)");
    ASSERT_NE(window, nullptr);
    const std::uint32_t pid = platform::window_process_id(window);
    // Windows made in one process share its id, and the first section listing it wins.
    const bool one_owner =
        pid == platform::window_process_id(platform::find_window("", "Wexa(25)"));
    EXPECT_EQ(console.instance_name_for_pid(pid), one_owner ? "nox" : "Nox_1");
    // The port comes back as text and is prefixed with the host to compare it with the serial.
    EXPECT_EQ("127.0.0.1:" + console.adb_port_for_pid(pid), (one_owner ? first : second).serial());
    EXPECT_NE(console.vmpid_for_pid(pid), 0u);
    console.quit_instance("Wexa(25)");
    EXPECT_EQ(platform::find_window("", "Wexa(25)"), nullptr);
    EXPECT_FALSE(first.game_running());
}

TEST_F(SimulatorTest, DeployedServerServesTheGameAtTheDeliveredOffsets)
{
    Instance& instance = add(31);
    const Attached a = attach(instance, 65501);
    ASSERT_NE(a.socket, 0);
    // The port passed to QzServerCreate is the one the instance records for its memory server.
    EXPECT_EQ(instance.memory_port(), 65501);
    EXPECT_EQ(a.pid, instance.game_pid());
    ASSERT_NE(a.handle, 0);
    // The library sits at or above 0x80000000, and attach's base matches the instance's own.
    EXPECT_GE(a.base, 0x80000000u);
    EXPECT_EQ(a.base, instance.library_base());

    std::int32_t map = 0;
    std::int32_t n = 0;
    ASSERT_TRUE(
        QzReadProcessMemory(a.socket, a.handle, instance.address_of("add_idmap"), &map, 4, &n));
    EXPECT_EQ(map, kServerSelectionMap);

    char name[100] = {};
    ASSERT_TRUE(QzReadDataPointer(a.socket, a.handle,
                                  static_cast<std::int32_t>(instance.address_of("add_character")),
                                  {0}, name, sizeof name, &n));
    EXPECT_STREQ(name, "Brannoc");
    std::uint32_t level = 0;
    ASSERT_TRUE(QzReadDataPointer(a.socket, a.handle,
                                  static_cast<std::int32_t>(instance.address_of("add_character")),
                                  {14}, &level, 4, &n));
    // The level is stored in 16 bits, so the upper half is masked off.
    EXPECT_EQ(level & 0xFFFF, 211u);

    // Offsets nobody delivered lead nowhere: the library's first bytes are not mapped.
    EXPECT_FALSE(QzReadProcessMemory(a.socket, a.handle, a.base, &map, 4, &n) && n == 4);

    // A window the test opens shows in its flag; the game's own state follows taps.
    instance.with_game([](Game& g) { g.open_refine_popup(); return 0; });
    std::uint32_t popup = 0;
    ASSERT_TRUE(QzReadDataPointer(
        a.socket, a.handle, static_cast<std::int32_t>(instance.address_of("add_popup_tinhche")),
        {8}, &popup, 4, &n));
    EXPECT_EQ(popup & 0xFF, 1u);

    // Failing reads are switched back off before the crash, so the next failed read is due to the
    // crash alone.
    instance.set_reads_failing(true);
    EXPECT_FALSE(
        QzReadProcessMemory(a.socket, a.handle, instance.address_of("add_idmap"), &map, 4, &n) &&
        n == 4);
    instance.set_reads_failing(false);

    // A crash ends the process: its handle reads nothing, its name is gone.
    instance.crash();
    EXPECT_FALSE(
        QzReadProcessMemory(a.socket, a.handle, instance.address_of("add_idmap"), &map, 4, &n) &&
        n == 4);
    // After the crash the package name gives pid 0.
    EXPECT_EQ(QzGetProcessID(a.socket, kGamePackage), 0u);
    QzServerCloseConnection(a.socket);
}

TEST_F(SimulatorTest, RedeploymentEndsTheOldServerAndListensOnTheNewPort)
{
    Instance& instance = add(32);
    const Attached first = attach(instance, 65511);
    ASSERT_NE(first.socket, 0);
    EXPECT_TRUE(instance.memory_server_running());

    // The library is unloaded before the restart, which is why the second attach finds base 0.
    instance.set_library_loaded(false);
    instance.with_game([](Game& g) { g.force_stop(); return 0; });
    adb_on(instance.serial(), {"shell", std::string("am start -n ") + kGameActivity});
    const Attached second = attach(instance, 65512);
    ASSERT_NE(second.socket, 0);
    EXPECT_EQ(instance.memory_port(), 65512);
    EXPECT_EQ(second.base, 0u);  // the library is not loaded yet
    EXPECT_NE(second.pid, 0u);
    // The server's start command runs on its own thread and blocks until a pkill.
    EXPECT_TRUE(test_support::wait_until([&] { return instance.server_starts() >= 2; }))
        << "hang: the second server's start never reached the instance";
    EXPECT_EQ(instance.server_starts(), 2);

    instance.set_process_open_refused(true);
    // With opening refused, QzOpenProcess returns 0 even for the live pid.
    EXPECT_EQ(QzOpenProcess(second.socket, 0, false, second.pid), 0);
    // The old connection went with the old server.
    EXPECT_EQ(QzGetProcessID(first.socket, kGamePackage), 0u);
    QzServerCloseConnection(first.socket);

    // Forwards accumulate in the order they were made. Removing 65511 through adb leaves only
    // 65512, and the memory port stays on the newer server.
    EXPECT_EQ(instance.forwards(), (std::vector<std::uint16_t>{65511, 65512}));
    adb_on(instance.serial(), {"forward", "--remove", "tcp:65511"});
    EXPECT_EQ(instance.forwards(), std::vector<std::uint16_t>{65512});
    EXPECT_EQ(instance.memory_port(), 65512);
    QzServerCloseConnection(second.socket);
}

}  // namespace
}  // namespace gamesim
