// Logging in through server, sub-server and character selection, logging out, and the
// game-closed check.

#include <algorithm>

#include "bot_fixture.h"

using namespace bot_test;


class LoginTest : public BotTest {
protected:
    void SetUp() override
    {
        BotTest::SetUp();
        attach();
        game.write_u8(at("add_chat", 0, {4}), 1);  // the chat window is open in the world
        game.write_u8(at("add_chat", 28, {4}), 0);  // the bag is closed
    }

    // Runs `action` when the bot starts its n-th login step. A step is known by its status,
    // which is set on every step, not by its log line, which is folded once steps repeat.
    void on_step(int n, std::function<void()> action)
    {
        QObject::connect(&bot(), &Dunmarrow::botStatusUpdate,
                         [n, action, seen = 0](const QString& key, const QString& value) mutable {
                             if (key == QLatin1String("status") && value == QLatin1String("Login") &&
                                 ++seen == n)
                                 action();
                         });
    }
    void enter_world_at_step(int n) { on_step(n, [this] { set_map(0); }); }
};

TEST_F(LoginTest, ServerSubServerFullPopupAndCharacterSlot)
{
    write_account("subserver", "Sub7");
    write_account("stt_nhanvat", "3");
    set_map(73);
    game.write_u8(at("add_popupServer"), 1);
    game.write_u8(at("add_serverFull"), 1);
    on_step(2, [this] {
        set_map(74);
        game.write_u32(at("add_selectNV"), 2);
    });
    enter_world_at_step(3);
    EXPECT_TRUE(bot().login_game());
    const auto taps = inputs();
    ASSERT_GE(taps.size(), 4u);
    EXPECT_EQ(taps[0], tap_at(520, 395));
    EXPECT_EQ(taps[1], "swipe 531 338 531 338 500");
    EXPECT_EQ(taps[2], tap_at(833, 555));
    EXPECT_EQ(taps[3], tap_at(833, 555));
    EXPECT_EQ(count_log(QStringLiteral("server: Lorencia,sub: Sub7,stt: 3")), 3);
    EXPECT_EQ(statuses_of("status").front().second, QStringLiteral("Start Login"));
}

TEST_F(LoginTest, AMapThatCanNotBeReadYetIsToldOnceAsWhatTheLoginWaitsFor)
{
    set_map(1000);  // no map id yet: the started game is still loading
    enter_world_at_step(5);
    EXPECT_TRUE(bot().login_game());
    const QString waits = QStringLiteral("Login waits for the game: its map id can not be read yet");
    EXPECT_EQ(count_log(waits), 1);
    // Told with the first failed read, not after the wait.
    const int failed = logs.indexOf(QStringLiteral("Failed to read data map id"));
    ASSERT_GE(failed, 0);
    EXPECT_EQ(logs.indexOf(waits), failed + 1);
}

TEST_F(LoginTest, UnselectedSlotIsTappedAndServerScreenWithoutPopupIsOpened)
{
    write_account("stt_nhanvat", "5");
    set_map(73);
    on_step(2, [this] { set_map(54); });
    enter_world_at_step(3);
    EXPECT_TRUE(bot().login_game());
    const auto taps = inputs();
    ASSERT_GE(taps.size(), 2u);
    EXPECT_EQ(taps[0], tap_at(536, 300));
    EXPECT_EQ(taps[1], tap_at(890, 164 + 58 * 4));
}

TEST_F(LoginTest, SlotOutsideOneToFiveStopsTheLogin)
{
    for (const char* slot : {"0", "6", "x"}) {
        write_account("stt_nhanvat", slot);
        set_map(74);
        fake->clear_calls();
        EXPECT_FALSE(bot().login_game()) << slot;
        EXPECT_TRUE(inputs().empty()) << slot;
    }
    EXPECT_EQ(count_log(QStringLiteral("Character slot 6 is not 1 to 5: login stopped")), 1);
}

TEST_F(LoginTest, BudgetRunsOutWithOneNotificationAndTheLoginStops)
{
    write_setting("settings", "timetostop", "1");
    set_map(73);
    game.write_u8(at("add_popupServer"), 1);
    write_account("subserver", "Sub13");  // taps nothing: the attempt only times out
    on_step(1, [this] { clock->advance(3600000 + 121000); });
    EXPECT_FALSE(bot().login_game());
    EXPECT_EQ(count_log(QStringLiteral("Can not longin with number trying: 1")), 1);
    EXPECT_EQ(count_log(QStringLiteral("Can not login in total time")), 1);
    ASSERT_EQ(service->messages().size(), 1u);
    EXPECT_EQ(service->messages()[0].text,
              "Can not login Wexa(1) in 1h, auto has stopped for this id");
    EXPECT_TRUE(inputs().empty());
}

TEST_F(LoginTest, AReadLostInTheLastStepsIsRetriedAfterAttachingAgain)
{
    game.write_u8(at("add_chat", 28, {4}), 1);              // the bag opens
    game.write_u32(at("add_idItemSelected", 0, {592}), 1);  // and shows an item
    for (const char* step : {"Đang chat /re off", "Check bag"}) {
        SCOPED_TRACE(step);
        set_map(0);
        fake->clear_calls();
        logs.clear();
        const int servers = game.servers_started();
        bool lost = false;
        const QMetaObject::Connection losing =
            QObject::connect(&bot(), &Dunmarrow::botLoggerUpdate, [&](const QString& line) {
                if (!lost && line == QString::fromUtf8(step)) {
                    lost = true;
                    game.latest_server().stop();
                }
            });
        EXPECT_TRUE(bot().login_game());
        QObject::disconnect(losing);
        EXPECT_EQ(game.servers_started(), servers + 1);
        const auto taps = inputs();
        EXPECT_EQ(std::count_if(taps.begin(), taps.end(),
                                [](const std::string& t) { return t.rfind("text ", 0) == 0; }),
                  1);
        EXPECT_EQ(std::count(taps.begin(), taps.end(), tap_at(266, 576)), 0);  // no blind taps
        // The bag is probed again until an item shows.
        EXPECT_EQ(count_log(QStringLiteral("Check bag")), step[0] == 'C' ? 2 : 1);
    }
}

TEST_F(LoginTest, ALoginWhoseInstanceIsGoneAsksAdbLessAndLessOften)
{
    set_map(73);
    game.latest_server().stop();  // the instance is gone, with its server
    game.refuse_servers = true;
    focus("");                    // and adb gets no answer from it
    fake->clear_calls();
    // The bot's times at which it looked at the instance's window (a step of the login and
    // the attach after it look at the same time).
    std::vector<int64_t> asked_at;
    size_t asked = 0;
    const int64_t begun = clock->now_ms();
    clock->on_sleep = [&] {
        const size_t now_asked = adb_lines("dumpsys window").size();
        if (now_asked > asked)
            asked_at.push_back(clock->now_ms());
        asked = now_asked;
        if (clock->now_ms() - begun > 150000)
            bot().set_stop(true);
    };
    EXPECT_FALSE(bot().login_game());
    // The attach's schedule: 2, 4, 8, 16 s apart, then every 30 s.
    ASSERT_GE(asked_at.size(), 4u);
    EXPECT_LE(asked_at.size(), 12u);
    bool spreading = true;
    for (size_t i = 2; i < asked_at.size(); ++i)
        spreading = spreading && asked_at[i] - asked_at[i - 1] >= asked_at[i - 1] - asked_at[i - 2];
    EXPECT_TRUE(spreading);
    EXPECT_GE(asked_at.back() - asked_at[asked_at.size() - 2], 16000);
    // Each attempt's lines are no flood either.
    EXPECT_LE(logs.filter(QStringLiteral("--- Login ---")).size(), 12);
}

TEST_F(LoginTest, AnInstanceOutOfReachForTenMinutesIsWaitedForAndTheLoginGoesOnWhenItIsBack)
{
    set_map(0);
    const std::string outage = std::string("adb -s ") + kSerial + " *";
    int64_t back_at = 0;
    on_step(1, [&] {
        // adb loses the instance, and the game's server goes with it.
        game.latest_server().stop();
        game.refuse_servers = true;
        fake->add_first_rule(outage, {"stderr=adb: error: device '127.0.0.1:5559' not found\\n",
                                      "exit=1"});
        const int64_t lost_at = clock->now_ms();
        clock->on_sleep = [&, lost_at] {
            if (back_at == 0 && clock->now_ms() - lost_at >= 600000) {
                fake->remove_rule(outage);
                game.refuse_servers = false;
                back_at = clock->now_ms();
            }
            // A hang guard in the bot's time.
            if (clock->now_ms() - lost_at > 1200000)
                bot().set_stop(true);
        };
    });
    EXPECT_TRUE(bot().login_game());
    EXPECT_FALSE(bot().is_stopped());
    ASSERT_NE(back_at, 0);
    // The attach's longest pause, and the last login steps after it.
    EXPECT_LE(clock->now_ms() - back_at, 35000);
    EXPECT_TRUE(logs.filter(QStringLiteral("Can not attach to the game")).isEmpty());
    EXPECT_TRUE(adb_lines("am start").empty());  // nothing to start in an instance out of reach
    // Only the forward made before the outage is asked to go: none was made during it.
    EXPECT_LE(adb_lines("forward --remove").size(), 1u);
}

TEST_F(LoginTest, GameStartsThatAdbRefusesAreNotCountedNorWaitedFor)
{
    // The game's next server never finds its library: every attempt of the login runs out.
    game.latest_server().stop();
    game.with_module = false;
    set_map(0);
    fake->add_rule(std::string("adb -s ") + kSerial + " shell am start*",
                   {"stderr=Error: Activity not started\\n", "exit=1"});
    const int64_t begun = clock->now_ms();
    int64_t start_failed_at = 0;
    int64_t longest_after_failure = 0;
    int failures_seen = 0;
    QObject::connect(&bot(), &Dunmarrow::botStatusUpdate,
                     [&](const QString& key, const QString& value) {
                         if (key != QLatin1String("status"))
                             return;
                         if (start_failed_at != 0) {
                             ++failures_seen;
                             longest_after_failure = std::max(longest_after_failure,
                                                              clock->now_ms() - start_failed_at);
                         }
                         start_failed_at =
                             value == QLatin1String("Can not start the game") ? clock->now_ms() : 0;
                     });
    clock->on_sleep = [&] {
        // Three attempts run out meanwhile.
        if (clock->now_ms() - begun > 400000)
            bot().set_stop(true);
    };
    EXPECT_FALSE(bot().login_game());
    EXPECT_EQ(adb_lines("am start").size(), 3u);
    EXPECT_TRUE(logs.filter(QStringLiteral("Can not attach to the game")).isEmpty());
    EXPECT_GE(times_told(QStringLiteral("Can not start the game: adb ended with code 1: Error: Activity not started")), 3);
    // The status says so at once, and the login goes on without waiting for a game.
    EXPECT_EQ(failures_seen, 3);
    EXPECT_LT(longest_after_failure, 2000);
}

TEST_F(LoginTest, BudgetsOfManyHoursDoNotOverflow)
{
    write_setting("settings", "timetostop", "700");  // beyond 32-bit milliseconds
    set_map(-1);
    on_step(1, [this] { clock->advance(121000); });
    enter_world_at_step(2);
    EXPECT_TRUE(bot().login_game());
    EXPECT_EQ(count_log(QStringLiteral("Can not longin with number trying: 1")), 1);
    EXPECT_EQ(count_log(QStringLiteral("Can not login in total time")), 0);
}

TEST_F(LoginTest, PausedTimeDoesNotCountAgainstTheBudget)
{
    write_setting("settings", "timetostop", "1");
    set_map(73);  // no popup: a tap and a 2 s wait, paused here for two hours
    on_step(1, [this] { bot().set_paused(true); });
    int64_t paused_for = 0;
    clock->on_sleep = [&] {
        if (paused_for < 7200000 && !inputs().empty()) {
            clock->advance(600000);
            paused_for += 600000;
            if (paused_for >= 7200000) {
                set_map(0);
                bot().set_paused(false);
            }
        }
    };
    EXPECT_TRUE(bot().login_game());
    EXPECT_EQ(count_log(QStringLiteral("Can not login in total time")), 0);
    EXPECT_EQ(count_log(QStringLiteral("Can not longin with number trying: 1")), 0);
    EXPECT_TRUE(service->messages().empty());
}

TEST_F(LoginTest, StopEndsTheLoginWithItsDuration)
{
    set_map(-1);
    on_step(1, [this] {
        clock->advance(95400);
        bot().set_stop(true);
    });
    EXPECT_FALSE(bot().login_game());
    EXPECT_EQ(count_log(QStringLiteral("Time login: 95 sec")), 1);
}

TEST_F(LoginTest, GameClosedCheckRunsAtMostEveryFiveSeconds)
{
    focus("  mCurrentFocus=Window{9a u0 com.android.launcher3/.Launcher}");
    bot().check_game_closed();
    bot().check_game_closed();
    EXPECT_EQ(adb_lines("dumpsys window").size(), 1u);
    EXPECT_EQ(statuses_of("status"),
              (std::vector<std::pair<QString, QString>>{{"status", "Game closed"}}));
}

TEST_F(LoginTest, ClosedGameLogsInAgainWithAutoLogin)
{
    write_account("auto_login", "1");
    focus("  mCurrentFocus=Window{9a u0 com.android.launcher3/.Launcher}");
    set_map(0);
    on_step(1, [this] {
        focus("  mCurrentFocus=Window{5e1 u0 com.korvath.zenq/com.korvath.zenq.GameMain}");
    });
    bot().check_game_closed();
    EXPECT_EQ(statuses_of("status").front().second, QStringLiteral("Start Login"));
    EXPECT_EQ(adb_lines("am start").size(), 0u);
}

TEST_F(LoginTest, LogoutGivesUpAfterThreeTriesInTheWorld)
{
    set_map(0);
    bot().logout_game();
    const auto taps = inputs();
    EXPECT_EQ(std::count(taps.begin(), taps.end(), tap_at(264, 589)), 3);
    EXPECT_TRUE(statuses_of("status").size() == 1u);
}

TEST_F(LoginTest, LogoutThatReachesCharacterSelectionLogsInAgain)
{
    set_map(0);
    clock->on_sleep = [&] {
        const auto taps = inputs();
        if (!taps.empty() && taps.back() == tap_at(264, 589))
            set_map(74);
    };
    on_step(1, [this] {
        clock->on_sleep = nullptr;
        set_map(0);
    });
    bot().logout_game();
    const auto states = statuses_of("status");
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0].second, QStringLiteral("Logout"));
    EXPECT_EQ(states[1].second, QStringLiteral("Start Login"));
}
