// The game worker thread: its status maps, pause and resume, stopping, one worker per
// instance, and actions that must not hold up the GUI thread.

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "bot/game_worker.h"
#include "bot/instance_claim.h"
#include "bot_fixture.h"
#include "service/account_token.h"
#include "service/service_client.h"
#include "device/settings_access.h"
#include "simtime/simulated_time.h"
#include "test_support/timing.h"

using namespace bot_test;
using simtime::SimulatedTime;

namespace {

class WorkerTest : public BotTest {
protected:
    void SetUp() override
    {
        BotTest::SetUp();
        ASSERT_EQ(ServiceClient(deployment()).login("alice", "wonderland"), "OK");
    }
    // A worker on the test's simulated time, in which this thread takes part.
    std::unique_ptr<GameWorker> make_worker(const QString& name = QStringLiteral("Wexa(1)"))
    {
        auto worker = std::make_unique<GameWorker>(name, deployment());
        worker->bot().set_wait_clock(time);
        GameWorker* w = worker.get();
        QObject::connect(w, &GameWorker::logger, w, [this](const QVariantMap& m) {
            worker_logs << m.value(QStringLiteral("game_name")).toString() + QStringLiteral(": ") +
                               m.value(QStringLiteral("status")).toString();
        });
        QObject::connect(w, &GameWorker::status, w, [this](const QVariantMap& m) {
            worker_statuses << m.value(QStringLiteral("status")).toString();
        });
        return worker;
    }
    // Starts the worker and waits until its thread takes part in the time.
    void start(GameWorker& worker)
    {
        const int parties = time->parties();
        worker.start();
        ASSERT_TRUE(time->wait_for_parties(parties + 1));
    }
    // Starts the worker when waiting: a character of level 0, whose every round ends at once, so
    // the worker's own loop holds the pause and its bot says nothing of its own meanwhile.
    // The round's pause of 2 s has run out when it returns.
    std::unique_ptr<GameWorker> start_paused_worker()
    {
        show_ld_instance();
        set_map(0);
        game.write_u32(at("add_character", 0, {14}), 0);
        auto worker = make_worker();
        start(*worker);
        EXPECT_TRUE(run_until([&] { return !adb_lines("dumpsys window").empty(); }));
        worker->pause();
        time->sleep_ms(2300);
        return worker;
    }
    // Waits in real time for what does not depend on the simulated time (an action's outside
    // program), the GUI thread's events turning; the limit only guards against a hang.
    static bool wait_real(const std::function<bool()>& done)
    {
        const auto start = test_support::Clock::now();
        while (!done()) {
            // A hang guard only: with the thread checker on two busy cores a worker's whole
            // login budget takes more than a minute of real time.
            if (test_support::ms_since(start) > 300000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Stops the worker and lets simulated time run until its thread has left it: the time
    // it took, on the simulated clock. Its thread may still be on its way out afterwards.
    int64_t stop_and_run_out(GameWorker& worker)
    {
        const int parties = time->parties();
        const int64_t stopped_at = time->now_ms();
        worker.stop();
        EXPECT_TRUE(run_until([&] { return time->parties() < parties; }));
        EXPECT_TRUE(worker.wait_for_end(60000));
        return time->now_ms() - stopped_at;
    }
    // Lets simulated time run, the GUI thread's events turning, until `done`.
    bool run_until(const std::function<bool()>& done, int64_t simulated_ms = 60000)
    {
        return time->run_until(done, simulated_ms);
    }
    // A character far from its training point with no path: the worker keeps swiping.
    void far_from_training_point()
    {
        show_ld_instance();
        place(3, 300, 100);
        game.write_u32(at("add_character", 0, {14}), 50);
        for (const auto& [key, value] : {std::pair<const char*, const char*>{"_lvl", "1"},
                                        {"_name", "Noria"}, {"_posX", "100"}, {"_posY", "100"}})
            write_account(settings_escaped_name(QStringLiteral("Map 1") + QString::fromUtf8(key))
                              .toStdString(),
                          value);
    }
    int game_data_requests() const
    {
        int n = 0;
        for (const auto& request : service->requests())
            n += request.path() == "/korvath/get-game-data/";
        return n;
    }
    int swipes() const
    {
        int n = 0;
        for (const std::string& line : inputs())
            n += line.rfind("swipe", 0) == 0;
        return n;
    }

    std::shared_ptr<SimulatedTime> time = std::make_shared<SimulatedTime>();
    const gamesim::SimulatedClock::Party test_thread{*time};
    QStringList worker_logs;
    QStringList worker_statuses;
};

}  // namespace

TEST_F(WorkerTest, DeviceNumberIsTheFirstNumberInParentheses)
{
    const std::pair<const char*, int> cases[] = {
        {"Wexa(12)", 12}, {"Wexa", 0}, {"a(3)b(5)", 3}, {"Wexa()", 0}};
    for (const auto& [name, number] : cases)
        EXPECT_EQ(GameWorker(QString::fromUtf8(name), deployment()).device_number_value(), number)
            << name;
}

TEST_F(WorkerTest, ResumeBringsBackTheStatusFromBeforeTheFirstPause)
{
    auto worker = make_worker();
    worker->set_status(QStringLiteral("status"), QStringLiteral("Train"));
    worker->pause();
    worker->pause();
    worker->set_status(QStringLiteral("status"), QStringLiteral("Move"));
    worker->resume();
    EXPECT_EQ(worker_statuses,
              (QStringList{"Train", "Pausing...", "Pausing...", "Move", "Train"}));
    EXPECT_EQ(worker->status_values().value(QStringLiteral("status")).toString(),
              QStringLiteral("Train"));
    worker->set_status(QStringLiteral("level"), QStringLiteral("7"));
    EXPECT_EQ(worker->status_values().value(QStringLiteral("game_name")).toString(),
              QStringLiteral("Wexa(1)"));
    EXPECT_FALSE(worker->is_paused());
}

TEST_F(WorkerTest, APausedWorkerSleepsAndAStopWhilePausedEndsItAtOnce)
{
    auto worker = start_paused_worker();
    const size_t inputs_when_paused = inputs().size();
    const int64_t sleeps_before = time->sleeps_begun();
    time->sleep_ms(5000);
    // This thread's one sleep and the worker's held sleeps of a second each.
    EXPECT_LE(time->sleeps_begun() - sleeps_before, 7) << "a paused worker must not spin";
    EXPECT_EQ(inputs().size(), inputs_when_paused);

    // It ends while this thread holds the time: no paused sleep is waited out.
    const int64_t stopped_at = time->now_ms();
    worker->stop();
    EXPECT_TRUE(worker->wait_for_end(60000));
    EXPECT_EQ(time->now_ms(), stopped_at);
    EXPECT_FALSE(InstanceClaim::is_claimed(QStringLiteral("Wexa(1)")));
}

TEST_F(WorkerTest, APausedWorkerTellsHeldCountsWhenDueAndAStopTellsTheRest)
{
    auto worker = start_paused_worker();
    run_until([] { return false; }, 100);
    worker_logs.clear();

    // A line this thread says through the worker's bot, one second apart.
    const QString line = QStringLiteral("Can not touch the screen: device offline");
    const auto say = [&](int times) {
        for (int i = 0; i < times; ++i) {
            worker->bot().log(line);
            time->sleep_ms(1000);
        }
    };
    const auto told = [&] {
        run_until([] { return false; }, 100);  // the worker's lines reach this thread
        return bot_test::times_told(worker_logs, QStringLiteral("Wexa(1): ") + line);
    };
    say(5);
    EXPECT_EQ(told(), 1);
    // The count is due 10 s after the line was first told; the paused loop tells it.
    time->sleep_ms(7000);
    EXPECT_EQ(told(), 5);
    say(3);
    EXPECT_EQ(told(), 5);
    stop_and_run_out(*worker);
    EXPECT_EQ(told(), 8);
    EXPECT_EQ(worker_logs.filter(line).size(), worker_logs.size()) << "the bot said more";
}

TEST_F(WorkerTest, NothingIsTappedAfterAStopInTheMiddleOfAWalk)
{
    far_from_training_point();
    auto worker = make_worker();
    start(*worker);
    ASSERT_TRUE(run_until([&] { return swipes() >= 3; }));
    const size_t at_stop = inputs().size();
    // The walk's wait ends at its next look (10 ms), seen at this thread's next look.
    EXPECT_LE(stop_and_run_out(*worker), 20);
    // The input under way at the stop, at most; none starts after it.
    const size_t at_end = inputs().size();
    EXPECT_LE(at_end, at_stop + 1);
    time->sleep_ms(2000);
    EXPECT_EQ(inputs().size(), at_end);
    run_until([] { return false; }, 100);
    EXPECT_TRUE(worker_statuses.contains(QStringLiteral("Running...")));
}

TEST_F(WorkerTest, ASecondWorkerForTheSameInstanceWaitsForTheFirstToEnd)
{
    far_from_training_point();
    auto first = make_worker();
    auto second = make_worker();
    start(*first);
    ASSERT_TRUE(run_until([&] { return swipes() > 0; }));
    second->start();
    ASSERT_TRUE(run_until([&] {
        return worker_logs.contains(QStringLiteral("Wexa(1): Đang chờ luồng cũ của Wexa(1) dừng"));
    }));
    time->sleep_ms(5000);
    EXPECT_FALSE(second->isFinished());

    // The second joins the time as soon as the first has gone, so the first's end is
    // looked for on the thread. After leaving the clock the first's lowered thread still
    // needs a core to end, which a busy machine gives it late: real time, not simulated,
    // bounds that wait, the clock turning in short turns meanwhile.
    first->stop();
    const auto give_up = test_support::Clock::now() + std::chrono::minutes(5);
    while (!first->isFinished() && test_support::Clock::now() < give_up)
        run_until([&] { return first->isFinished(); }, 100);
    ASSERT_TRUE(first->isFinished());
    ASSERT_TRUE(first->wait_for_end(60000));
    const size_t when_first_ended = inputs().size();
    // The second takes over the instance and goes on where the first left off.
    EXPECT_TRUE(run_until([&] { return inputs().size() > when_first_ended; }));
    EXPECT_TRUE(InstanceClaim::is_claimed(QStringLiteral("Wexa(1)")));
    stop_and_run_out(*second);
    EXPECT_FALSE(InstanceClaim::is_claimed(QStringLiteral("Wexa(1)")));
}

TEST_F(WorkerTest, ProxyActionsRunOffTheGuiThreadAndPostTheirMessage)
{
    // The adb calls of the actions end only when the test lets them.
    show_ld_instance();
    fake->add_rule(std::string("adb -s ") + kSerial + " shell settings get global http_proxy",
                   {"wait_file=proxy-answered", "stdout=null\\n"});
    fake->add_rule(std::string("adb -s ") + kSerial + " shell settings put global window_animation_scale*",
                   {"wait_file=optimised"});
    write_account("proxy_data", "1.2.3.4:8080");
    auto worker = make_worker();
    worker->bot().connect_emulator();
    QStringList messages;
    QObject::connect(worker.get(), &GameWorker::user_message, worker.get(),
                     [&](const QString& title, const QString& text) {
                         messages << title + QStringLiteral(" | ") + text;
                     });
    worker->signal_from_main_GUI(QStringLiteral("Wexa(2)"), QStringLiteral("proxy_true"));
    worker->signal_from_main_GUI(QStringLiteral("Wexa(1)"), QStringLiteral("proxy_true"));
    // Back on the GUI thread while the action's adb call is still held.
    ASSERT_TRUE(wait_real([&] { return !adb_lines("get global http_proxy").empty(); }));
    EXPECT_TRUE(messages.isEmpty());
    fake->add_file("proxy-answered", "");
    ASSERT_TRUE(wait_real([&] { return !messages.isEmpty(); }));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Thông báo | ")));
    EXPECT_EQ(adb_lines("put global http_proxy 1.2.3.4:8080").size(), 1u);

    worker->signal_from_main_GUI(QStringLiteral("Wexa(1)"), QStringLiteral("toi_uu_gia_lap"));
    ASSERT_TRUE(wait_real([&] { return !adb_lines("window_animation_scale").empty(); }));
    EXPECT_TRUE(adb_lines("animator_duration_scale").empty());
    fake->add_file("optimised", "");
    ASSERT_TRUE(wait_real([&] { return !adb_lines("animator_duration_scale").empty(); }));
}

TEST_F(WorkerTest, AStopDoesNotWaitForARunningInputAndNoneStartsAfterIt)
{
    connect();
    fake->add_rule(std::string("adb -s ") + kSerial + " shell input swipe*",
                   {"wait_file=lifted"});
    std::atomic<int> walked{0};
    std::thread walker([&] {
        for (int i = 0; i < 3; ++i) {
            bot().swipe(530, 345, 650, 465, 1000);
            ++walked;
        }
    });
    ASSERT_TRUE(wait_real([&] { return swipes() == 1; }));
    // The swipe is held: a stop that waited for it would not come back before the release.
    EXPECT_FALSE(bot().halt_input(std::chrono::milliseconds(50)));
    EXPECT_EQ(walked, 0);
    fake->add_file("lifted", "");
    walker.join();
    EXPECT_EQ(swipes(), 1);
    EXPECT_TRUE(bot().halt_input(std::chrono::milliseconds(50)));
}

TEST_F(WorkerTest, ADeadInstanceOrAClosedGameDoesNotFloodTheAccountsLog)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"instance gone",
         [this] {
             game.refuse_servers = true;
             focus("");  // it does not answer adb either
         }},
        {"game closed",
         [this] {
             game.refuse_servers = false;
             game.with_process = false;
             focus("  mCurrentFocus=Window{9a u0 com.android.launcher3/.Launcher}");
         }},
    };
    show_ld_instance();
    const QString failed = QStringLiteral("Wexa(1): Failed to read data map id");
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        make();
        worker_logs.clear();
        auto worker = make_worker();
        start(*worker);
        run_until([] { return false; }, 150000);
        stop_and_run_out(*worker);
        run_until([] { return false; }, 100);  // the last lines reach this thread
        // The worker reads the map every second or two: told a few times, with counts.
        EXPECT_LE(worker_logs.filter(failed).size(), 6) << worker_logs.join('\n').toStdString();
        EXPECT_GE(bot_test::times_told(worker_logs, failed), 50);
    }
}

TEST_F(WorkerTest, ARunOutLoginBudgetEndsTheWorkerWithOneNotification)
{
    show_ld_instance();
    set_map(73);  // logged out; the server screen never leads on
    write_setting("settings", "timetostop", "1");
    write_account("auto_login", "1");
    auto worker = make_worker();
    // Its own clock, on which every wait step takes a minute; this thread waits in real time.
    worker->bot().set_wait_clock(clock);
    clock->on_sleep = [this] { clock->advance(60000); };
    const int64_t started_at = clock->now_ms();
    worker->start();
    // Anything that shows the budget is not kept ends the wait at once.
    const auto gone_wrong = [&]() -> std::string {
        if (worker_statuses.count(QStringLiteral("Start Login")) > 1)
            return "the login started again";
        if (service->messages().size() > 1)
            return "more than one notification";
        if (clock->now_ms() - started_at > 2 * 3600 * 1000)
            return "still running two hours into a one-hour budget";
        return {};
    };
    ASSERT_TRUE(wait_real([&] { return worker->isFinished() || !gone_wrong().empty(); }));
    if (!gone_wrong().empty()) {
        worker->stop();
        worker->wait_for_end(60000);
        FAIL() << gone_wrong();
    }
    ASSERT_TRUE(wait_real([&] {
        return worker_statuses.contains(QStringLiteral("Can not login"));
    }));
    EXPECT_EQ(service->messages().size(), 1u);
    EXPECT_EQ(worker_statuses.count(QStringLiteral("Start Login")), 1);
    EXPECT_EQ(worker_statuses.back(), QStringLiteral("Can not login"));
    EXPECT_TRUE(worker_logs.contains(
        QStringLiteral("Wexa(1): Can not login in 1h, auto has stopped for this id")));
    EXPECT_FALSE(InstanceClaim::is_claimed(QStringLiteral("Wexa(1)")));
}

TEST_F(WorkerTest, AFailedGameDataDownloadIsAskedForAgainLessAndLessOftenUntilTheAccountTrains)
{
    struct Case {
        const char* name;
        webservice::Reply reply;
    };
    const Case cases[] = {{"no answer", webservice::Reply::dropped()},
                          {"server error", webservice::Reply::json(502, "{}")}};
    far_from_training_point();
    const QString told = QStringLiteral("Wexa(1): Can not get game data: ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->clear_requests();
        service->set_fault("/korvath/get-game-data/", c.reply, 3);
        worker_logs.clear();
        worker_statuses.clear();
        const int swiped = swipes();
        auto worker = make_worker();
        const int64_t started_at = time->now_ms();
        start(*worker);
        ASSERT_TRUE(run_until([&] { return swipes() > swiped; }, 120000));
        // Three failures, 2, 4 and 8 s apart, then the answer and the first steps.
        const int64_t trained_after = time->now_ms() - started_at;
        EXPECT_GE(trained_after, 14000);
        EXPECT_LE(trained_after, 20000);
        EXPECT_EQ(game_data_requests(), 4);
        run_until([] { return false; }, 100);  // the last lines reach this thread
        EXPECT_EQ(worker_logs.filter(told).size(), 1) << worker_logs.join('\n').toStdString();
        EXPECT_TRUE(worker_statuses.contains(QStringLiteral("Can not get game data")));
        EXPECT_EQ(worker_logs.count(QStringLiteral("Wexa(1): Game data downloaded")), 1);
        stop_and_run_out(*worker);
    }
    EXPECT_TRUE(worker_logs.contains(told + QStringLiteral("status 502")));
}

TEST_F(WorkerTest, AGameDataRefusalEndsTheAutoWithoutAskingAgain)
{
    show_ld_instance();
    account_token = "a token the service never gave";
    auto worker = make_worker();
    start(*worker);
    ASSERT_TRUE(run_until([&] { return worker->isFinished(); }, 60000));
    run_until([] { return false; }, 300000);
    EXPECT_EQ(game_data_requests(), 1);
    EXPECT_EQ(worker_logs,
              QStringList{QStringLiteral("Wexa(1): The service refused the game data (status 401): "
                                         "log in again, auto has stopped for this id")});
    ASSERT_FALSE(worker_statuses.isEmpty());
    EXPECT_EQ(worker_statuses.back(), QStringLiteral("Can not get game data"));
    EXPECT_TRUE(adb_lines("forward tcp:").empty());
}
