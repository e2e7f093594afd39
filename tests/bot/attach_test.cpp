// Deploying the memory server and opening the game process.

#include <chrono>
#include <thread>

#include "bot_fixture.h"
#include "test_support/log_recorder.h"

using namespace bot_test;

TEST_F(BotTest, AttachDeploysOnTheAccountsPortRangeAndOpensTheGame)
{
    device_number = 3;
    device = QStringLiteral("Wexa(3)");
    attach();
    const Dunmarrow::Connection c = bot().connection();
    EXPECT_GE(c.server_port, 21200);
    EXPECT_LE(c.server_port, 21299);
    EXPECT_NE(c.process_handle, 0);
    EXPECT_EQ(adb_lines("forward tcp:").size(), 1u);
}

TEST_F(BotTest, SecondAttachWithTheSameGameChangesNothing)
{
    attach();
    const Dunmarrow::Connection first = bot().connection();
    fake->clear_calls();
    bot().attach_game_process();
    const Dunmarrow::Connection second = bot().connection();
    EXPECT_EQ(second.socket, first.socket);
    EXPECT_EQ(second.server_port, first.server_port);
    EXPECT_TRUE(fake->calls().empty());
    EXPECT_EQ(game.servers_started(), 1);
}

TEST_F(BotTest, ReattachClosesTheOldConnectionAndItsForwardFirst)
{
    attach();
    const Dunmarrow::Connection first = bot().connection();
    game.latest_server().stop();  // the server went away with the old game
    fake->clear_calls();
    bot().attach_game_process();
    const Dunmarrow::Connection second = bot().connection();
    EXPECT_EQ(game.servers_started(), 2);
    EXPECT_EQ(second.game_pid, kGamePid);
    EXPECT_EQ(second.libmain_base, kLibmainBase);
    const auto lines = fake->call_lines();
    const std::string removal =
        "adb -s 127.0.0.1:5559 forward --remove tcp:" + std::to_string(first.server_port);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), removal);
}

TEST_F(BotTest, LibraryBaseZeroIsNotAttached)
{
    game.with_module = false;
    connect();
    test_support::LogRecorder log;
    bot().attach_game_process();
    EXPECT_EQ(bot().connection().libmain_base, 0u);
    EXPECT_NE(log.errors().find("libmain.so"), std::string::npos);
    EXPECT_EQ(count_log(QStringLiteral("Can not find libmain.so")), 1);
    // The next attach deploys again rather than taking the half attach as done.
    game.with_module = true;
    bot().attach_game_process();
    EXPECT_EQ(game.servers_started(), 2);
    EXPECT_EQ(bot().connection().libmain_base, kLibmainBase);
}

TEST_F(BotTest, GameNotRunningLeavesNoProcess)
{
    game.with_process = false;
    connect();
    test_support::LogRecorder log;
    bot().attach_game_process();
    EXPECT_NE(log.errors().find("Can not get process id"), std::string::npos);
    EXPECT_EQ(bot().connection().game_pid, 0u);
    EXPECT_EQ(bot().connection().process_handle, 0);
    EXPECT_EQ(count_log(QStringLiteral("Can not get process id")), 1);
}

TEST_F(BotTest, AnUnreachableInstanceIsToldAndAttachedAgainLessAndLessOften)
{
    attach();
    set_map(3);
    game.latest_server().stop();  // the instance's side is gone
    game.refuse_servers = true;
    focus("");  // it shows no window either: it does not answer
    // With the instance, adb's forwards are gone too: each retry fails to remove its own.
    fake->add_rule("adb -s 127.0.0.1:5559 forward --remove*",
                   {"stderr=adb: error: listener not found\\n", "exit=1"});
    fake->clear_calls();
    // The worker's loop reads the map about once a second: two minutes of that.
    for (int second = 0; second < 120; ++second) {
        EXPECT_EQ(bot().read_map_id(), -1);
        clock->advance(1000);
    }
    const size_t attaches = adb_lines("forward tcp:").size();
    EXPECT_GE(attaches, 5u);  // 2, 4, 8, 16 and then 30 s apart
    EXPECT_LE(attaches, 8u);
    EXPECT_EQ(count_log(QStringLiteral("Can not create server")), 1);
    EXPECT_EQ(logs.filter(QStringLiteral("Can not remove the port forward tcp:")).size(), 1);
    ASSERT_FALSE(statuses_of("status").empty());
    EXPECT_EQ(statuses_of("status").back().second, QStringLiteral("Can not reach instance"));

    // Back again: a later try attaches, within half a minute.
    game.refuse_servers = false;
    focus("  mCurrentFocus=Window{5e1 u0 com.korvath.zenq/com.korvath.zenq.GameMain}");
    int seconds = 0;
    while (bot().read_map_id() != 3 && seconds < 60) {
        clock->advance(1000);
        ++seconds;
    }
    EXPECT_LE(seconds, 31);
}

TEST_F(BotTest, AServerThatDoesNotStartInAnInstanceThatAnswersIsNoUnreachableInstance)
{
    attach();
    set_map(3);
    // The game crashed and took the server along; the next one does not start at once.
    game.latest_server().stop();
    game.refuse_servers = true;
    focus("  mCurrentFocus=Window{9a u0 com.android.launcher3/.Launcher}");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bot().read_map_id(), -1);
    EXPECT_EQ(adb_lines("forward tcp:").size(), 2u);  // it tried again
    ASSERT_FALSE(statuses_of("status").empty());
    EXPECT_EQ(statuses_of("status").back().second, QStringLiteral("Can not create server"));
    EXPECT_EQ(count_log(QStringLiteral("Can not create server")), 1);
    // An attach that works afterwards is no different from before.
    game.refuse_servers = false;
    clock->advance(2000);
    for (int i = 0; i < 3 && bot().read_map_id() != 3; ++i)
        clock->advance(1000);
    EXPECT_EQ(bot().read_map_id(), 3);
}

TEST_F(BotTest, AGameThatCannotBeAttachedEvenAfterItsStartsEndsTheAuto)
{
    game.with_module = false;  // libmain.so never shows
    connect();
    bot().attach_game_process();
    set_map(0);
    // A hang guard in the bot's time: two attempts of a login take less than ten minutes.
    const int64_t begun = clock->now_ms();
    clock->on_sleep = [&] {
        if (clock->now_ms() - begun > 600000)
            bot().set_stop(true);
    };
    EXPECT_FALSE(bot().login_game());
    EXPECT_LT(clock->now_ms() - begun, 600000);
    EXPECT_EQ(adb_lines("am start").size(), 2u);
    EXPECT_EQ(count_log(QStringLiteral("Can not find libmain.so")), 1);
    EXPECT_EQ(count_log(QStringLiteral(
                  "Can not attach to the game after 2 game starts, auto has stopped for this id")),
              1);
    EXPECT_EQ(statuses_of("status").back().second, QStringLiteral("Can not attach"));
    EXPECT_TRUE(bot().is_stopped());
}

TEST_F(BotTest, DeviceNumbersBeyondThePortRangeAreRefused)
{
    device_number = 446;
    device = QStringLiteral("Wexa(446)");
    connect();
    fake->clear_calls();
    bot().attach_game_process();
    EXPECT_TRUE(fake->calls().empty());
    EXPECT_EQ(count_log(QStringLiteral("Device number 446 has no memory-server ports")), 1);
    EXPECT_EQ(bot().connection().socket, 0u);
}

TEST_F(BotTest, WithoutASerialAttachDoesNothing)
{
    test_support::LogRecorder log;
    bot().attach_game_process();
    EXPECT_EQ(log.errors(), "");
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(BotTest, DestroyedBotClosesItsConnectionOnly)
{
    attach();
    memserver::FakeMemoryServer& server = game.latest_server();
    server.record_requests(true);
    destroy_bot();
    // The server reads the close command on a thread of its own.
    for (int i = 0; i < 6000 && server.request_count(1) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.request_count(1), 1u);  // close this connection
    EXPECT_FALSE(server.terminated());
}
