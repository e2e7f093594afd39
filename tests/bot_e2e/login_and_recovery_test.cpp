// The bot against simulated instances: login, game crashes, failing reads, logout,
// window clearing and the login budget.

#include <algorithm>

#include "e2e_fixture.h"
#include "memserver/fake_memory_server.h"

namespace bot_e2e {
namespace {

using gamesim::BagItem;
using gamesim::InstanceOptions;
using gamesim::Screen;
using gamesim::swipe_point;
using gamesim::tap_point;
using gamesim::Touch;

constexpr std::uint8_t kCloseConnectionCommand = 1;  // of the memory server's protocol

// Device numbers choose the memory-server ports (20900 + 100 n onwards): each test takes
// numbers of its own so that parallel tests never draw the same port. The end-to-end tests
// use 402-446, whose ports (61100-65499) lie above the system's ephemeral ports (32768-60999),
// which the many short relay connections keep taking; tests/bot draws 10-110.

BagItem item(int value, int r0, int c0, int r1, int c1, const char* name)
{
    // Rows and columns are inclusive bounds: Brass Armor from (2,0) to (5,1) covers 4 rows by 2
    // columns, 8 slots, which is where the 64 - 1 - 8 free slots below come from.
    BagItem i;
    i.value = value;
    i.first_row = r0;
    i.first_column = c0;
    i.last_row = r1;
    i.last_column = c1;
    i.name = name;
    return i;
}

// An item in the bag's last slot, which the bag probe tries first: logins stay short.
InstanceOptions with_bag_item(int number)
{
    InstanceOptions o;
    o.number = number;
    // Row 7, column 7 is a single slot.
    o.bag = {item(12, 7, 7, 7, 7, "Jewel of Soul")};
    return o;
}

TEST_F(EndToEndTest, LoginWalksFromAStoppedGameIntoTheWorld)
{
    // add_instance, not add_instance_in_world: the game is stopped and the bot must start it and
    // log in.
    InstanceOptions o;
    o.number = 402;
    o.screen_width = 1600;
    o.screen_height = 900;
    o.character.name = "Kaelin";
    o.character.level = 57;
    o.character.map_id = 3;
    o.character.pos_x = 121;
    o.character.pos_y = 84;
    o.character.slot = 3;
    o.bag = {item(9, 0, 7, 0, 7, "Healing Potion"), item(40, 2, 0, 5, 1, "Brass Armor")};
    gamesim::Instance& instance = add_instance(o);
    // A full server the first time makes the login press the popup away and choose Sub7 a second
    // time.
    instance.with_game([](gamesim::Game& g) { return g.events().server_full_times = 1; });
    write_account(402, "auto_login", "1");
    write_account(402, "subserver", "Sub7");
    write_account(402, "stt_nhanvat", "3");

    // What the worker does first: connect, attach (nothing runs yet), check the game.
    Dunmarrow& bot = make_bot(402);
    bot.connect_emulator();
    bot.attach_game_process();
    // With nothing running the attach leaves the pid at zero; check_game_closed then starts the
    // game and, with auto_login set, walks it into the world.
    EXPECT_EQ(bot.connection().game_pid, 0u);
    bot.check_game_closed();

    ASSERT_EQ(instance.screen(), Screen::World);
    const Dunmarrow::Connection c = bot.connection();
    EXPECT_EQ(c.game_pid, instance.game_pid());
    EXPECT_EQ(c.libmain_base, instance.library_base());
    EXPECT_EQ(instance.game_starts(), 1);

    // The walk: server, Sub7 (full the first time, the popup pressed away), slot 3, enter.
    const auto touches = instance.touches();
    // Each search starts where the previous touch was found, so the order is checked too; std::max
    // keeps a missing touch (-1) from becoming a huge start index.
    const int server = find_touch(touches, tap_point(536, 300));
    const int sub7 = find_touch(touches, tap_point(520, 395), std::max(server, 0));
    const int full = find_touch(touches, swipe_point(531, 339), std::max(sub7, 0));
    // The search starts one past the popup press so the second Sub7 tap is a new touch.
    const int sub7_again = find_touch(touches, tap_point(520, 395), std::max(full, 0) + 1);
    const int slot = find_touch(touches, tap_point(890, 280), std::max(sub7_again, 0));
    const int enter = find_touch(touches, tap_point(833, 555), std::max(slot, 0));
    EXPECT_TRUE(server >= 0 && sub7 > server && full > sub7 && sub7_again > full &&
                slot > sub7_again && enter > slot)
        << server << " " << sub7 << " " << full << " " << sub7_again << " " << slot << " " << enter;
    // Asserted before the index is used, so -1 never indexes touches.
    ASSERT_GE(full, 0);
    EXPECT_EQ(touches[static_cast<std::size_t>(full)].kind, Touch::Kind::Press);
    EXPECT_EQ(touches[static_cast<std::size_t>(full)].duration_ms, 500);

    // In the world: the chat command went out as typed, and the bag probe found an item.
    EXPECT_EQ(instance.typed_texts(), std::vector<std::string>{"/re%soffffff"});
    instance.with_game([](gamesim::Game& g) {
        EXPECT_EQ(g.sent_chat(), std::vector<std::string>{"/re offffff"});
        EXPECT_TRUE(g.window_open("offset_tuido"));
        EXPECT_NE(g.selected_item(), nullptr);
        return 0;
    });

    // The worker's next cycle reports the character; the bag check counts free slots.
    EXPECT_EQ(bot.refresh_character(), 1);
    // 64 slots less the one-slot potion and the eight-slot armor leave 55.
    EXPECT_EQ(bot.check_bag_slots(), 64 - 1 - 8);
    const auto last = last_statuses();
    EXPECT_EQ(last.at("name"), "Kaelin");
    EXPECT_EQ(last.at("level"), "57");
    EXPECT_EQ(last.at("posX"), "121");
    EXPECT_EQ(last.at("posY"), "84");
    EXPECT_EQ(last.at("MAP"), "3");
    EXPECT_EQ(last.at("slots"), "55");
    // The bag window the login opened is closed again by the bag check.
    EXPECT_FALSE(
        instance.with_game([](gamesim::Game& g) { return g.window_open("offset_tuido"); }));
}

TEST_F(EndToEndTest, CrashedGameIsLoggedInAgainOnlyWithAutoLogin)
{
    // Each case has its own device number and so its own instance and bot in the same rig.
    const struct {
        int number;
        const char* auto_login;
    } cases[] = {{403, "1"}, {404, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.auto_login);
        gamesim::Instance& instance = add_instance_in_world(with_bag_item(c.number));
        write_account(c.number, "auto_login", c.auto_login);
        Dunmarrow& bot = attached_bot(c.number);
        const std::uint32_t first_pid = instance.game_pid();
        instance.crash();
        // Touches are cleared and the "am start" count taken after the crash, so only the
        // recovery's own touches and starts are compared.
        instance.clear_touches();
        const int starts_before = count_calls_containing("am start");

        bot.check_game_closed();

        // With auto_login the game is started a second time under a new pid, the bot follows that
        // pid, and the world is entered a second time.
        if (std::string(c.auto_login) == "1") {
            EXPECT_EQ(instance.screen(), Screen::World);
            EXPECT_EQ(instance.game_starts(), 2);
            EXPECT_NE(instance.game_pid(), first_pid);
            EXPECT_EQ(bot.connection().game_pid, instance.game_pid());
            EXPECT_EQ(instance.with_game([](gamesim::Game& g) { return g.world_entries(); }), 2);
        } else {
            EXPECT_EQ(statuses_of("status").back(), "Game closed");
            EXPECT_EQ(instance.screen(), Screen::Launcher);
            EXPECT_EQ(count_calls_containing("am start"), starts_before);
            EXPECT_TRUE(instance.touches().empty());
        }
    }
}

TEST_F(EndToEndTest, FailingAdbNeverStopsAHealthyGame)
{
    gamesim::Instance& instance = add_instance_in_world(with_bag_item(417));
    write_account(417, "auto_login", "1");
    Dunmarrow& bot = attached_bot(417);
    // With adb offline the game's state cannot be read; the check must neither force-stop nor
    // restart the game.
    instance.set_adb_offline(true);

    bot.check_game_closed();  // the first check runs at once

    instance.set_adb_offline(false);
    EXPECT_EQ(count_calls_containing("am force-stop"), 0);
    EXPECT_EQ(instance.game_starts(), 1);
    EXPECT_EQ(instance.screen(), Screen::World);
}

TEST_F(EndToEndTest, CharacterSlotOutsideOneToFiveStopsTheLogin)
{
    InstanceOptions o;
    o.number = 418;
    o.game_running = true;
    gamesim::Instance& instance = add_instance(o);
    // Two taps take the simulated game to the character selection before the bot attaches, where
    // the final check expects it to stay.
    instance.with_game([](gamesim::Game& g) {
        g.tap(tap_point(536, 300));
        g.tap(tap_point(520, 200));
        return 0;
    });
    write_account(418, "stt_nhanvat", "6");
    Dunmarrow& bot = attached_bot(418);
    instance.clear_touches();

    // A slot of 6 makes login_game return false before it touches the screen.
    EXPECT_FALSE(bot.login_game());

    EXPECT_TRUE(instance.touches().empty());
    EXPECT_EQ(instance.map_id(), gamesim::kCharacterSelectionMap);
}

TEST_F(EndToEndTest, RepeatedReadFailuresAttachAgainClosingTheOldConnection)
{
    enum class Cause { GameRestarted, ServerDied, ReadsRefused };
    const struct {
        int number;
        Cause cause;
        const char* name;
        // redeploys says whether the re-attach must set up a new forward and remove the old one.
        bool redeploys;
    } cases[] = {{412, Cause::GameRestarted, "game restarted behind the bot", true},
                 {413, Cause::ServerDied, "memory server died", true},
                 // The process and the server are as they were: the attach keeps them.
                 {414, Cause::ReadsRefused, "reads refused", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstanceOptions o;
        o.number = c.number;
        o.character.map_id = 51;
        gamesim::Instance& instance = add_instance_in_world(o);
        Dunmarrow& bot = attached_bot(c.number);
        // The old port is kept to look for the removal of its forward afterwards.
        const std::uint16_t old_port = bot.connection().server_port;
        // Requests are recorded so the close command can be found among them.
        instance.memory_server().record_requests(true);
        switch (c.cause) {
        case Cause::GameRestarted:
            instance.crash();
            instance.start_game();
            break;
        case Cause::ServerDied: instance.end_memory_server(); break;
        case Cause::ReadsRefused: instance.set_reads_failing(true); break;
        }

        const std::string serial = instance.serial();
        // Two failed reads return -1 and keep the single forward; only the third failure attaches
        // again.
        EXPECT_EQ(bot.read_map_id(), -1);
        EXPECT_EQ(bot.read_map_id(), -1);
        EXPECT_EQ(count_calls_containing(serial + " forward tcp:"), 1);
        bot.read_map_id();  // the third failure attaches again
        // For the refused-reads case this lets the reads below succeed; the other causes never set
        // reads failing.
        instance.set_reads_failing(false);

        // A redeploy means a second forward and the removal of the old port's forward; with
        // refused reads both counts stay as they were.
        EXPECT_EQ(count_calls_containing(serial + " forward tcp:"), c.redeploys ? 2 : 1);
        EXPECT_EQ(
            count_calls_containing(serial + " forward --remove tcp:" + std::to_string(old_port)),
            c.redeploys ? 1 : 0);
        // Only a restarted game leaves the old server running to hear the close.
        if (c.cause == Cause::GameRestarted) {
            // The server was alive: it heard the old connection close.
            const auto requests = instance.memory_server().requests();
            EXPECT_TRUE(
                std::any_of(requests.begin(), requests.end(), [](const memserver::Request& r) {
                    return r.command == kCloseConnectionCommand;
                }));
        }
        // After the re-attach the connection names the instance's current port and pid.
        const Dunmarrow::Connection now = bot.connection();
        EXPECT_EQ(instance.memory_port(), now.server_port);
        EXPECT_EQ(now.game_pid, instance.game_pid());
        if (c.cause == Cause::GameRestarted) {
            // The restarted game shows its server selection again.
            EXPECT_EQ(bot.read_map_id(), gamesim::kServerSelectionMap);
        } else {
            EXPECT_EQ(bot.read_map_id(), 51);
        }
    }
}

TEST_F(EndToEndTest, StalePidZeroHandleOrZeroBaseNeverCountAsAttached)
{
    enum class Fault { StalePid, ZeroHandle, ZeroBase };
    const struct {
        int number;
        Fault fault;
        const char* name;
    } cases[] = {{406, Fault::StalePid, "stale pid"},
                 {407, Fault::ZeroHandle, "zero handle"},
                 {408, Fault::ZeroBase, "zero base"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstanceOptions o;
        o.number = c.number;
        // Only the stale-pid case has the game running from the start.
        o.game_running = c.fault == Fault::StalePid;
        gamesim::Instance& instance = add_instance(o);
        if (c.fault == Fault::ZeroHandle)
            instance.set_process_open_refused(true);
        if (c.fault == Fault::ZeroBase)
            instance.set_library_loaded(false);
        instance.start_game();
        Dunmarrow& bot = make_bot(c.number);
        bot.connect_emulator();
        bot.attach_game_process();
        const Dunmarrow::Connection first = bot.connection();
        switch (c.fault) {
        case Fault::StalePid:
            EXPECT_EQ(first.game_pid, instance.game_pid());
            instance.crash();
            instance.start_game();  // a new process the old pid no longer names
            break;
        case Fault::ZeroHandle:
            // The first attach ends with a zero handle; lifting the refusal lets the second attach
            // open the process.
            EXPECT_EQ(first.process_handle, 0);
            instance.set_process_open_refused(false);
            break;
        case Fault::ZeroBase:
            EXPECT_EQ(first.libmain_base, 0u);
            // The library is loaded and the game started again, so the second attach can find a
            // base.
            instance.set_library_loaded(true);
            instance.start_game();
            break;
        }

        // Two forwards in total show that the second attach deployed again.
        bot.attach_game_process();  // must deploy again, not return early

        const std::string forward = "adb -s " + instance.serial() + " forward tcp:";
        EXPECT_EQ(count_calls_containing(forward), 2);
        const Dunmarrow::Connection second = bot.connection();
        EXPECT_EQ(second.game_pid, instance.game_pid());
        EXPECT_NE(second.process_handle, 0);
        EXPECT_EQ(second.libmain_base, instance.library_base());
        EXPECT_GE(second.libmain_base, 0x80000000u);
    }
}

TEST_F(EndToEndTest, CheckUiWindowsClosesEveryWindowAndTheRefinePopup)
{
    InstanceOptions o;
    o.number = 409;
    gamesim::Instance& instance = add_instance_in_world(o);
    // Every window the game knows is opened, and the refine popup on top.
    instance.with_game([](gamesim::Game& g) {
        for (const gamesim::GameWindow& w : gamesim::game_windows())
            g.open_window(w.key);
        g.open_refine_popup();
        return 0;
    });
    Dunmarrow& bot = attached_bot(409);
    // Cleared so only the touches of check_ui_windows are counted.
    instance.clear_touches();

    bot.check_ui_windows();

    instance.with_game([](gamesim::Game& g) {
        for (const gamesim::GameWindow& w : gamesim::game_windows())
            EXPECT_FALSE(g.window_open(w.key)) << w.key;
        EXPECT_FALSE(g.refine_popup_open());
        return 0;
    });
    // One close tap per open window, in key order; then two presses on the popup.
    const auto touches = instance.touches();
    std::size_t from = 0;
    // Each window's close tap must come after the previous one's, so the order of game_windows()
    // is checked.
    for (const gamesim::GameWindow& w : gamesim::game_windows()) {
        const int at = find_touch(touches, w.close, from);
        ASSERT_GE(at, 0) << w.key;
        from = static_cast<std::size_t>(at) + 1;
    }
    const auto presses = std::count_if(touches.begin(), touches.end(),
                                       [](const Touch& t) { return t.kind == Touch::Kind::Press; });
    // Close taps are not presses, so the two presses are the popup's.
    EXPECT_EQ(presses, 2);
}

TEST_F(EndToEndTest, LogoutGoesToTheCharacterSelectionAndLogsInAgain)
{
    InstanceOptions o = with_bag_item(410);
    // Slot 2 here and stt_nhanvat 2 below agree, so the login after the logout can choose the
    // character.
    o.character.slot = 2;
    gamesim::Instance& instance = add_instance_in_world(o);
    instance.with_game([](gamesim::Game& g) {
        g.open_window("offset_party");
        // The logout must also accept the game's other character-selection map.
        g.events().character_selection_map = gamesim::kCharacterSelectionMapAlt;  // 54
        return 0;
    });
    write_account(410, "stt_nhanvat", "2");
    Dunmarrow& bot = attached_bot(410);
    instance.clear_touches();

    bot.logout_game();

    const auto touches = instance.touches();
    // The open party window is closed first, then the menu, the leave button and the enter button
    // follow in order.
    const int party = find_touch(touches, tap_point(908, 84));
    const int menu = find_touch(touches, tap_point(54, 61), std::max(party, 0));
    const int leave = find_touch(touches, tap_point(264, 589), std::max(menu, 0));
    const int enter = find_touch(touches, tap_point(833, 555), std::max(leave, 0));
    EXPECT_TRUE(party >= 0 && menu > party && leave > menu && enter > leave)
        << party << " " << menu << " " << leave << " " << enter;
    EXPECT_EQ(instance.screen(), Screen::World);
    EXPECT_EQ(instance.with_game([](gamesim::Game& g) { return g.world_entries(); }), 2);
    EXPECT_EQ(statuses_of("status").front(), "Logout");
}

TEST_F(EndToEndTest, BagTotalThatDisagreesWithTheScanMakesOneRelog)
{
    InstanceOptions o = with_bag_item(419);
    o.bag.push_back(item(40, 2, 0, 5, 1, "Brass Armor"));
    gamesim::Instance& instance = add_instance_in_world(o);
    // The game's item total is off by one from what the scan finds, which must cause exactly one
    // relog and no notification.
    instance.with_game([](gamesim::Game& g) { return g.events().item_total_offset = 1; });
    Dunmarrow& bot = attached_bot(419);

    // The same 55 free slots as in the login test: one slot and eight slots taken.
    EXPECT_EQ(bot.check_bag_slots(), 64 - 1 - 8);

    EXPECT_EQ(logs.count(QStringLiteral("Chọn lại nhân vật")), 1);
    EXPECT_EQ(instance.with_game([](gamesim::Game& g) { return g.world_entries(); }), 2);
    EXPECT_TRUE(service->messages().empty());
    EXPECT_EQ(statuses_of("slots").back(), "55");
}

TEST_F(EndToEndTest, LoginBudgetRunsOutWithOneNotificationAndTheLoginStops)
{
    InstanceOptions o;
    o.number = 411;
    o.character.slot = 1;
    gamesim::Instance& instance = add_instance(o);
    // A budget of one, with an empty character slot so that every login attempt fails.
    write_setting("settings", "timetostop", "1");
    write_account(411, "stt_nhanvat", "2");  // an empty slot: the world is never reached
    write_account(411, "auto_login", "1");
    Dunmarrow& bot = make_bot(411);
    bot.connect_emulator();
    bot.attach_game_process();
    // A few rounds on the character selection, then the attempt's two minutes are over;
    // when it has timed out, an hour has gone by.
    int rounds = 0;
    // The hook runs inside login_game as each line is logged and moves the virtual clock instead
    // of waiting.
    on_log = [this, &rounds](const QString& line) {
        // Rounds that only repeat the last ones come folded into a count.
        const int before = rounds;
        rounds += bot_test::times_told({line}, QStringLiteral("--- Login ---"));
        // The before < 10 test makes the 120000 ms jump happen once, when the count first reaches
        // ten, which ends the attempt's two minutes.
        if (before < 10 && rounds >= 10)
            clock->jump(120000);
        // A 3600000 ms jump, one hour, uses up the budget once the attempt has timed out.
        if (line.startsWith(QStringLiteral("Can not longin with number trying: ")))
            clock->jump(3600000);
    };

    EXPECT_FALSE(bot.login_game());

    const auto messages = service->messages();
    // Exactly one notification reaches the messenger, with the device name and the one-hour budget
    // in its text.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].chat_id, "4242");
    EXPECT_EQ(messages[0].text, "Can not login Wexa(411) in 1h, auto has stopped for this id");
    EXPECT_EQ(logs.count(QStringLiteral("Can not login in total time")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("Can not longin with number trying: 1")), 1);
    EXPECT_NE(instance.screen(), Screen::World);
    EXPECT_GE(rounds, 10);
    // The timed-out attempt restarted the game, so it was started twice in all.
    EXPECT_EQ(instance.game_starts(), 2);  // the timed-out attempt restarted the game
}

}  // namespace
}  // namespace bot_e2e
