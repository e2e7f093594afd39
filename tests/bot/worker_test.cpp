// The game worker thread: its status maps, pause and resume, stopping, one worker per
// instance, and actions that must not hold up the GUI thread.

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "bot/game_worker.h"
#include "bot/instance_claim.h"
#include "bot_fixture.h"
#include "device/settings_access.h"
#include "test_support/timing.h"

using namespace bot_test;
using test_support::Clock;
using test_support::ms_since;

namespace {

int64_t process_cpu_ms()
{
#ifdef _WIN32
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    const auto ms = [](const FILETIME& t) {
        return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
               10000;
    };
    return ms(kernel) + ms(user);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
#endif
}

class WorkerTest : public BotTest {
protected:
    void SetUp() override
    {
        BotTest::SetUp();
        ASSERT_EQ(ServiceClient(deployment()).login("alice", "wonderland"), "OK");
    }
    std::unique_ptr<GameWorker> make_worker(const QString& name = QStringLiteral("Wexa(1)"))
    {
        auto worker = std::make_unique<GameWorker>(name, deployment());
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
    // Turns the GUI thread's event loop until `done` or the time is up.
    bool pump_until(const std::function<bool()>& done, int ms = 5000)
    {
        const auto start = Clock::now();
        while (!done()) {
            if (ms_since(start) > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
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
    int swipes() const
    {
        int n = 0;
        for (const std::string& line : inputs())
            n += line.rfind("swipe", 0) == 0;
        return n;
    }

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
    // Level 0: every round ends at once, so the worker's own loop holds the pause.
    show_ld_instance();
    set_map(0);
    game.write_u32(at("add_character", 0, {14}), 0);
    auto worker = make_worker();
    worker->start();
    ASSERT_TRUE(pump_until([&] { return !adb_lines("dumpsys window").empty(); }, 15000));
    worker->pause();
    // The round's pause of 2 s runs out before the loop holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    const size_t inputs_when_paused = inputs().size();
    const int64_t cpu_before = process_cpu_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int64_t cpu_used = process_cpu_ms() - cpu_before;
    EXPECT_LT(cpu_used, 30) << "a paused worker must not spin";
    EXPECT_EQ(inputs().size(), inputs_when_paused);

    const auto start = Clock::now();
    worker->stop();
    EXPECT_TRUE(worker->wait_for_end(2000));
    EXPECT_LT(ms_since(start), 1000);
    EXPECT_FALSE(InstanceClaim::is_claimed(QStringLiteral("Wexa(1)")));
}

TEST_F(WorkerTest, NothingIsTappedAfterAStopInTheMiddleOfAWalk)
{
    far_from_training_point();
    auto worker = make_worker();
    worker->start();
    ASSERT_TRUE(pump_until([&] { return swipes() >= 3; }, 15000));
    const auto start = Clock::now();
    worker->stop();
    const size_t after_stop = inputs().size();
    EXPECT_TRUE(worker->wait_for_end(3000));
    EXPECT_LT(ms_since(start), 1500);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(inputs().size(), after_stop);
    pump_until([] { return false; }, 100);
    EXPECT_TRUE(worker_statuses.contains(QStringLiteral("Running...")));
    EXPECT_TRUE(worker_statuses.contains(QStringLiteral("Move")));
}

TEST_F(WorkerTest, ASecondWorkerForTheSameInstanceWaitsForTheFirstToEnd)
{
    far_from_training_point();
    auto first = make_worker();
    auto second = make_worker();
    first->start();
    ASSERT_TRUE(pump_until([&] { return swipes() > 0; }, 15000));
    second->start();
    ASSERT_TRUE(pump_until([&] {
        return worker_logs.contains(QStringLiteral("Wexa(1): Đang chờ luồng cũ của Wexa(1) dừng"));
    }));
    EXPECT_FALSE(second->isFinished());

    first->stop();
    ASSERT_TRUE(first->wait_for_end(3000));
    const size_t when_first_ended = inputs().size();
    // The second takes over the instance and goes on where the first left off.
    EXPECT_TRUE(pump_until([&] { return inputs().size() > when_first_ended; }, 15000));
    EXPECT_TRUE(InstanceClaim::is_claimed(QStringLiteral("Wexa(1)")));
    second->stop();
    EXPECT_TRUE(second->wait_for_end(3000));
    EXPECT_FALSE(InstanceClaim::is_claimed(QStringLiteral("Wexa(1)")));
}

TEST_F(WorkerTest, ProxyActionsRunOffTheGuiThreadAndPostTheirMessage)
{
    show_ld_instance();
    fake->add_rule(std::string("adb -s ") + kSerial + " shell settings get global http_proxy",
                   {"sleep_ms=400", "stdout=null\\n"});
    write_account("proxy_data", "1.2.3.4:8080");
    auto worker = make_worker();
    worker->bot().connect_emulator();
    QStringList messages;
    QObject::connect(worker.get(), &GameWorker::user_message, worker.get(),
                     [&](const QString& title, const QString& text) {
                         messages << title + QStringLiteral(" | ") + text;
                     });
    auto start = Clock::now();
    worker->signal_from_main_GUI(QStringLiteral("Wexa(2)"), QStringLiteral("proxy_true"));
    worker->signal_from_main_GUI(QStringLiteral("Wexa(1)"), QStringLiteral("proxy_true"));
    EXPECT_LT(ms_since(start), 100);
    ASSERT_TRUE(pump_until([&] { return !messages.isEmpty(); }));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Thông báo | ")));
    EXPECT_EQ(adb_lines("put global http_proxy 1.2.3.4:8080").size(), 1u);

    start = Clock::now();
    worker->signal_from_main_GUI(QStringLiteral("Wexa(1)"), QStringLiteral("toi_uu_gia_lap"));
    EXPECT_LT(ms_since(start), 100);
    ASSERT_TRUE(pump_until([&] { return !adb_lines("animator_duration_scale").empty(); }));
}

TEST_F(WorkerTest, AStopDoesNotWaitForARunningInputAndNoneStartsAfterIt)
{
    connect();
    fake->add_rule(std::string("adb -s ") + kSerial + " shell input swipe*", {"sleep_ms=400"});
    bot().set_wait_clock(nullptr);
    std::thread walker([&] {
        for (int i = 0; i < 3; ++i)
            bot().swipe(530, 345, 650, 465, 1000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto start = Clock::now();
    EXPECT_FALSE(bot().halt_input(std::chrono::milliseconds(50)));
    EXPECT_LT(ms_since(start), 30);
    walker.join();
    EXPECT_EQ(swipes(), 1);
    EXPECT_TRUE(bot().halt_input(std::chrono::milliseconds(50)));
}

TEST_F(WorkerTest, ARunOutLoginBudgetEndsTheWorkerWithOneNotification)
{
    show_ld_instance();
    set_map(73);  // logged out; the server screen never leads on
    write_setting("settings", "timetostop", "1");
    write_account("auto_login", "1");
    auto worker = make_worker();
    worker->bot().set_wait_clock(clock);
    clock->on_sleep = [this] { clock->advance(60000); };  // a minute per wait step
    worker->start();
    ASSERT_TRUE(pump_until([&] { return worker->isFinished(); }, 60000));
    ASSERT_TRUE(pump_until([&] {
        return worker_statuses.contains(QStringLiteral("Can not login"));
    }));
    EXPECT_EQ(service->messages().size(), 1u);
    EXPECT_EQ(worker_statuses.count(QStringLiteral("Start Login")), 1);
    EXPECT_EQ(worker_statuses.back(), QStringLiteral("Can not login"));
    EXPECT_TRUE(worker_logs.contains(
        QStringLiteral("Wexa(1): Can not login in 1h, auto has stopped for this id")));
    EXPECT_FALSE(InstanceClaim::is_claimed(QStringLiteral("Wexa(1)")));
}
