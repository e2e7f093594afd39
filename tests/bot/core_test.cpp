// The shared operations: waits, input on the reference screen, notifications.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

#include "bot_fixture.h"
#include "service/service_client.h"
#include "service_test_env.h"
#include "simtime/simulated_time.h"

using namespace bot_test;

#ifdef __linux__
namespace {

// The read calls this thread has made so far; the look itself is one.
long reads_of_this_thread()
{
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[1024] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const char* field = n > 0 ? std::strstr(text, "syscr:") : nullptr;
    return field ? std::atol(field + 6) : -1;
}

}  // namespace

// A bot is made on the window's thread when its account starts: making it reads nothing
// from the system's random device there, however many are made (one source, seeded once,
// serves the program), and nothing from the settings, even when the file changed behind
// the program's back: its service clients and its emulator's console are made on the
// bot's own thread.
TEST_F(BotTest, MakingABotReadsNothingOnTheCallingThread)
{
    write_setting("network", "connect_timeout_ms", "5000");
    {
        std::ofstream by_hand("settings/settings.ini", std::ios::app);
        by_hand << "[by_hand]\nnote=1\n";
        ASSERT_TRUE(by_hand.flush());
    }
    const long first = reads_of_this_thread();
    const long looked = reads_of_this_thread();
    ASSERT_GE(first, 0);
    std::vector<std::unique_ptr<Dunmarrow>> bots;
    for (int i = 0; i < 3; ++i)
        bots.push_back(std::make_unique<Dunmarrow>(deployment()));
    EXPECT_EQ(reads_of_this_thread() - looked, looked - first);
}
#endif

TEST_F(BotTest, StopEndsAWaitAtOnceAndAPauseHoldsIt)
{
    const auto time = std::make_shared<simtime::SimulatedTime>();
    bot().set_wait_clock(time);
    const gamesim::SimulatedClock::Party test_thread(*time);
    // Another thread stops the bot 100 ms into a wait of a second.
    std::thread stopper([&] {
        const gamesim::SimulatedClock::Party party(*time);
        time->sleep_ms(100);
        bot().set_stop(true);
    });
    EXPECT_TRUE(time->wait_for_parties(2));
    int64_t start = time->now_ms();
    bot().wait_ms(1000);
    const int64_t stopped_after = time->now_ms() - start;
    stopper.join();
    EXPECT_GE(stopped_after, 100);
    EXPECT_LE(stopped_after, 110);  // its next look

    // A wait of 100 ms that is paused from the start lasts until the resume at 300 ms.
    bot().set_stop(false);
    bot().set_paused(true);
    std::thread resumer([&] {
        const gamesim::SimulatedClock::Party party(*time);
        time->sleep_ms(300);
        bot().set_paused(false);
    });
    EXPECT_TRUE(time->wait_for_parties(2));
    start = time->now_ms();
    bot().wait_ms(100);
    resumer.join();
    EXPECT_EQ(time->now_ms() - start, 300);
}

TEST(WaitClockTest, ARealHeldSleepLooksAtItsFlagOnlyWhenWoken)
{
    WaitClock clock;
    PauseSignal signal;
    std::atomic<int> looks{0};
    clock.sleep_until(signal, [&] { return ++looks > 1000; }, 200);
    EXPECT_LE(looks, 3) << "a held sleep must not spin";

    std::atomic<bool> resumed{false};
    std::thread resumer([&] {
        resumed = true;
        signal.notify();
    });
    clock.sleep_until(signal, [&] { return resumed.load(); }, 60000);
    EXPECT_TRUE(resumed);
    resumer.join();
}

TEST_F(BotTest, TapsTakeThirtyFromYAndSwipesDoNot)
{
    connect();
    bot().tap(533, 330, 1);
    bot().swipe(533, 330, 533, 330, 500);
    bot().tap(0, 30, 2);
    EXPECT_EQ(inputs(), (std::vector<std::string>{"tap 533 300", "swipe 533 330 533 330 500",
                                                  "tap 0 0", "tap 0 0"}));
}

TEST_F(BotTest, ReferencePointsScaleToTheRealScreen)
{
    screen(1600, 900);
    connect();
    bot().tap(1066, 330, 1);
    bot().swipe(100, 300, 1000, 600, 250);
    EXPECT_EQ(inputs(), (std::vector<std::string>{"tap 1598 450", "swipe 149 450 1499 899 250"}));
}

TEST_F(BotTest, ATouchOffTheScreenIsToldInTheAccountsLogAndNotSent)
{
    connect();
    bot().tap(1100, 330, 1);
    bot().swipe(100, 300, 1000, 700, 250);
    // The reference screen's far edges are on it: its last pixels.
    bot().tap(1067, 630, 1);
    EXPECT_EQ(inputs(), std::vector<std::string>{"tap 1066 599"});
    const QString told = QStringLiteral("Can not touch the screen: %1 refused, its point is off the screen: %2");
    EXPECT_EQ(logs, (QStringList{told.arg(QStringLiteral("tap"), QStringLiteral("1.03093 0.5")),
                                 told.arg(QStringLiteral("swipe"),
                                          QStringLiteral("0.0937207 0.5 0.937207 1.16667"))}));
}

TEST_F(BotTest, WithoutASerialInputRunsNothing)
{
    bot().tap(10, 10, 1);
    bot().swipe(1, 1, 2, 2, 10);
    bot().input_text(QStringLiteral("abc"));
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(BotTest, SilentLogLinesGoNowhere)
{
    bot().log(QStringLiteral("shown"));
    bot().log(QStringLiteral("hidden"), true);
    EXPECT_EQ(logs, QStringList{QStringLiteral("shown")});
}

TEST_F(BotTest, LinesThatRepeatAreToldOnceAndThenCounted)
{
    // Each step says its lines one second apart, `times` over, `gap_ms` between the times.
    struct Step {
        QStringList lines;
        int times = 1;
        int gap_ms = 1000;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList told;
    };
    const QString a = QStringLiteral("Failed to read data map id");
    const QString login = QStringLiteral("--- Login ---");
    const QString server = QStringLiteral("server: Lorencia,sub: Sub1,stt: 1");
    const QString other = QStringLiteral("Restart LD");
    const auto counted = [](const QString& line, int n) {
        return line + QStringLiteral(" (repeated %1 times)").arg(n);
    };
    const Case cases[] = {
        {"a line said again and again", {{{a}, 5}, {{other}}}, {a, counted(a, 4), other}},
        {"a line said twice", {{{a}, 2}, {{other}}}, {a, a, other}},
        {"a line that comes back after a while", {{{a}, 2, 15000}}, {a, a}},
        {"a group", {{{login, server, a}, 5}, {{other}}},
         {login, server, a, login, server, a, counted(login, 3), counted(server, 3),
          counted(a, 3), other}},
        {"a copy of a group cut short", {{{login, server}, 3}, {{login, other}}},
         {login, server, login, server, login, server, login, other}},
        {"lines that only look alike", {{{a, other, a, login}}}, {a, other, a, login}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroy_bot();
        logs.clear();
        for (const Step& step : c.steps) {
            for (int i = 0; i < step.times; ++i) {
                for (const QString& line : step.lines) {
                    bot().log(line);
                    clock->advance(1000);
                }
                clock->advance(step.gap_ms - 1000);
            }
        }
        EXPECT_EQ(logs, c.told);
    }
}

TEST_F(BotTest, ALineSaidEverySecondIsCountedAtGrowingIntervals)
{
    const QString line = QStringLiteral("Failed to read data map id");
    std::vector<int64_t> told_at;
    for (int second = 0; second < 600; ++second) {
        const int before = logs.size();
        bot().log(line);
        if (logs.size() > before)
            told_at.push_back(clock->now_ms());
        clock->advance(1000);
    }
    ASSERT_GE(told_at.size(), 4u);
    EXPECT_LE(told_at.size(), 8u);
    bool growing = true;
    for (size_t i = 2; i < told_at.size(); ++i)
        growing = growing && told_at[i] - told_at[i - 1] > told_at[i - 1] - told_at[i - 2];
    EXPECT_TRUE(growing);
    bot().log(QStringLiteral("Restart LD"));
    EXPECT_EQ(times_told(line), 600);
}

TEST_F(BotTest, HeldCountsAreToldWhenTheyFallDueThoughNothingElseIsSaid)
{
    // The lines are said one second apart; then the bot only waits. Every count held back
    // is told by the step after it falls due.
    struct Case {
        const char* name;
        QStringList said;
        int64_t all_told_at_ms;  // from the first line
    };
    const QString a = QStringLiteral("Failed to read data map id");
    const QString b = QStringLiteral("Can not get process id");
    QStringList thirty_times;
    for (int i = 0; i < 30; ++i)
        thirty_times << a;
    const Case cases[] = {
        // Told at 0 and with a count at 10 s; the next 19 are due 20 s later.
        {"a line every second for 30 s", thirty_times, 30000},
        // The second whole copy is due 10 s after the first was told (3 s); the copy cut
        // short then waits one interval (20 s) from its start (6 s).
        {"a group and a copy of it cut short", {a, b, a, b, a, b, a}, 26000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroy_bot();
        logs.clear();
        const int64_t start = clock->now_ms();
        for (const QString& line : c.said) {
            bot().log(line);
            clock->advance(1000);
        }
        const auto adds_up = [&] {
            return times_told(a) == c.said.count(a) && times_told(b) == c.said.count(b);
        };
        EXPECT_FALSE(adds_up());
        int64_t all_told_at = -1;
        clock->on_sleep = [&] {
            EXPECT_LE(times_told(a), c.said.count(a));
            if (all_told_at < 0 && adds_up())
                all_told_at = clock->now_ms() - start;
        };
        bot().wait_ms(120000);
        clock->on_sleep = nullptr;
        EXPECT_GE(all_told_at, c.all_told_at_ms);
        EXPECT_LE(all_told_at, c.all_told_at_ms + 10);
        EXPECT_TRUE(adds_up()) << logs.join('\n').toStdString();
    }
}

TEST(RandomInt, StaysWithinBothEnds)
{
    EXPECT_EQ(Dunmarrow::random_int(5, 5), 5);
    bool low = false;
    bool high = false;
    for (int i = 0; i < 400; ++i) {
        const int v = Dunmarrow::random_int(1, 3);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 3);
        low = low || v == 1;
        high = high || v == 3;
    }
    EXPECT_TRUE(low && high);
}

TEST_F(BotTest, NotificationsGoToTheChatIdOnlyWhenOneIsSet)
{
    bot().send_notification("Xin chào");
    ASSERT_EQ(service->messages().size(), 1u);
    EXPECT_EQ(service->messages()[0].chat_id, "4242");
    EXPECT_EQ(service->messages()[0].text, "Xin chào");

    write_setting("Notification", "telegram_ID", "");
    bot().send_notification("nobody");
    EXPECT_EQ(service->messages().size(), 1u);
}

TEST_F(BotTest, ANotificationThatIsNotSentIsToldInTheAccountsLog)
{
    service->set_bot_token("999:other");
    bot().send_notification("Xin chào");
    EXPECT_TRUE(service->messages().empty());
    EXPECT_EQ(count_log(QStringLiteral(
                  "Không gửi được thông báo Telegram: HTTP 401: Unauthorized (the bot token was refused)")),
              1);
}

TEST_F(BotTest, LayoutComesFromTheServiceWhenAsked)
{
    const ServiceDeployment deployment{service->base_url(), service->messenger_api_base(),
                                       service_test::service_keys().public_key_base64};
    Dunmarrow fresh(deployment);  // constructing asks the service nothing
    EXPECT_TRUE(service->requests().empty());
    EXPECT_FALSE(fresh.game_layout().offset(GameOffsetId::map_id).has_value());
    EXPECT_EQ(bot().game_layout().offset(GameOffsetId::map_id), offset("add_idmap"));
    EXPECT_EQ(bot().game_layout().offset(GameOffsetId::world_map), offset("add_checkMapOpen"));
    EXPECT_FALSE(service->requests().empty());
}

// The window reads a running bot's map and position while its worker may still be
// downloading the offsets: every read sees the layout without offsets or all of them.
TEST_F(BotTest, LiveReadsDuringTheLayoutDownloadSeeNoOffsetsOrAllOfThem)
{
    show_ld_instance();
    place(3, 120, 80);  // Noria
    ASSERT_EQ(ServiceClient(deployment()).login("alice", "wonderland"), "OK");
    Dunmarrow fresh(deployment());
    fresh.set_device(device, device_number);
    fresh.set_wait_clock(clock);
    fresh.connect_emulator();
    fresh.attach_game_process();
    ASSERT_NE(fresh.connection().socket, 0u);

    const auto delivered = [](const GameLayout& layout) {
        int n = 0;
        for (const std::optional<uint32_t>& offset : layout.offsets)
            n += offset.has_value();
        return n;
    };
    std::atomic<bool> loaded{false};
    std::thread worker([&] {
        fresh.load_layout();
        loaded = true;
    });
    std::vector<int> seen;
    int reads = 0;
    do {
        seen.push_back(delivered(fresh.game_layout()));
        const bool in_noria = fresh.is_in_map(QStringLiteral("Noria"));
        const int x = fresh.read_pos_x();
        const int y = fresh.read_pos_y();
        const QString name = fresh.read_map_name();
        if (in_noria) {
            EXPECT_EQ(x, 120);
            EXPECT_EQ(y, 80);
            EXPECT_EQ(name, QStringLiteral("Noria"));
        }
        ++reads;
    } while (!loaded);
    worker.join();

    const int all = delivered(fresh.game_layout());
    EXPECT_EQ(all, 19);
    for (int n : seen)
        EXPECT_TRUE(n == 0 || n == all) << n;
    EXPECT_TRUE(fresh.is_in_map(QStringLiteral("Noria")));
    EXPECT_EQ(fresh.read_pos_x(), 120);
    EXPECT_GT(reads, 0);
}
