// A game worker trains a simulated character end to end: login from a stopped game, the map
// for the level, teleport, the recorded path, auto-hunt at the point, drift, kills, the kill
// notification, pause, resume and stop, on the simulated time of the bot and the game.

#include <QString>

#include <cmath>
#include <memory>

#include "bot/game_worker.h"
#include "device/settings_access.h"
#include "e2e_fixture.h"
#include "service/service_client.h"
#include "webservice/shared_test_keys.h"

namespace bot_e2e {
namespace {

using gamesim::Game;
using gamesim::Instance;
using gamesim::InstanceOptions;

// Devias 2 is the map for level 57 (Atlans wants 80; "Nowhere" is no map of the game). Its
// point lies far from where the teleport lands, so the path is walked.
const gamesim::MapPoint kPoint{120, 112};
constexpr int kDeviasMap = 2;

class WorkerEndToEnd : public EndToEndTest {
protected:
    void SetUp() override
    {
        write_setting("Notification", "telegram_PK", "1");
    }

    void TearDown() override
    {
        if (worker) {
            EXPECT_TRUE(end_worker(*worker, *clock));
        }
    }

    Instance& add_trainee(int number)
    {
        InstanceOptions o;
        o.number = number;
        o.character.level = 57;
        o.character.map_id = 3;
        Instance& instance = add_instance(o);
        write_account(number, "auto_login", "1");
        write_account(number, "timer_back2train", "3");
        write_training_map(number, 1, "Devias 2", 50, kPoint.x, kPoint.y,
                           "104|102_108|104_112|106_x|y_116|108_120|110");
        write_training_map(number, 2, "Atlans", 80, 50, 50);
        write_training_map(number, 3, "Nowhere", 55, 60, 60);
        return instance;
    }

    void start_worker(int number)
    {
        const ServiceDeployment deployment{service->base_url(), service->messenger_api_base(),
                                           webservice::shared_service_keys().public_key_base64};
        ASSERT_EQ(ServiceClient(deployment).login("alice", "wonderland"), "OK");
        worker = std::make_unique<GameWorker>(QStringLiteral("Wexa(%1)").arg(number), deployment);
        worker->bot().set_wait_clock(clock);
        recorder = std::make_unique<BotRecorder>(worker->bot());
        const int parties = clock->parties();
        worker->start();
        ASSERT_TRUE(clock->wait_for_parties(parties + 1));
    }

    static bool training(Instance& instance)
    {
        return instance.with_game([](Game& g) {
            const double d = std::hypot(g.character().pos_x - kPoint.x,
                                        g.character().pos_y - kPoint.y);
            return g.screen() == gamesim::Screen::World && g.character().map_id == kDeviasMap &&
                   g.auto_hunt() && d <= 8.0;
        });
    }

    bool wait_for_training(Instance& instance)
    {
        return clock->run_until([&] { return training(instance); }, kOutcomeLimitMs);
    }

    std::unique_ptr<GameWorker> worker;
    std::unique_ptr<BotRecorder> recorder;
};

TEST_F(WorkerEndToEnd, FromAStoppedGameLogsInTeleportsWalksThePathAndTrains)
{
    Instance& instance = add_trainee(420);
    start_worker(420);
    ASSERT_TRUE(wait_for_training(instance)) << recorder->statuses_of("status").join(", ").toStdString();
    ASSERT_TRUE(clock->run_until(
        [&] { return recorder->statuses_of("status").contains("Train"); }, kOutcomeLimitMs));

    EXPECT_EQ(instance.game_starts(), 1);
    EXPECT_EQ(instance.with_game([](Game& g) { return g.teleports(); }), 1);
    // The switch is written before the centre, and the game may look in between.
    EXPECT_TRUE(clock->run_until(
        [&] { return instance.with_game([](Game& g) { return g.hunt_centre() == kPoint; }); },
        kOutcomeLimitMs));
    const QStringList statuses = recorder->statuses_of("status");
    const int teleport = statuses.indexOf("Teleport");
    const int move = statuses.indexOf("Move", std::max(teleport, 0));
    const int train = statuses.indexOf("Train", std::max(move, 0));
    EXPECT_TRUE(teleport >= 0 && move > teleport && train > move) << statuses.join(", ").toStdString();
    // The path was walked by the joystick: swipes from its pad, none of them on the world map.
    int joystick = 0;
    for (const gamesim::Touch& t : instance.touches())
        joystick += t.kind == gamesim::Touch::Kind::Press && t.at.x == 530 && t.at.y == 345;
    EXPECT_GE(joystick, 4);
    EXPECT_EQ(recorder->count_logs(QStringLiteral("Map không có trong danh sách map: Nowhere")), 1);
}

TEST_F(WorkerEndToEnd, WithoutAPathTheWorldMapWalksToAFarPoint)
{
    // Slot 1 holds a far point with no path, reached by a tap on the world map at (0.5, 0.45):
    // the game walks to cell (127, 115) of Devias 2, and the last cells are stepped precisely.
    Instance& instance = add_trainee(428);
    write_training_map(428, 1, "Devias 2", 50, 127, 115);
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"_checkBox_clickmap", "1"},
                                     {"_clickmap_X", "0.5"},
                                     {"_clickmap_Y", "0.45"}})
        write_account(428,
                      settings_escaped_name(QStringLiteral("Map 1%1").arg(key)).toStdString(),
                      value);
    start_worker(428);
    ASSERT_TRUE(clock->run_until(
        [&] {
            return instance.with_game([](Game& g) {
                return g.auto_hunt() && g.character().map_id == kDeviasMap &&
                       std::abs(g.character().pos_x - 127) <= 2 &&
                       std::abs(g.character().pos_y - 115) <= 2;
            });
        },
        kOutcomeLimitMs));
    EXPECT_GE(recorder->count_logs(QStringLiteral("Đang di chuyển tự động")), 1);
    EXPECT_FALSE(instance.with_game([](Game& g) { return g.world_map_open(); }));
}

TEST_F(WorkerEndToEnd, DriftBeyondThePointWalksBackAndAKillWaitsInTheSafeZone)
{
    Instance& instance = add_trainee(421);
    start_worker(421);
    ASSERT_TRUE(wait_for_training(instance));

    // Auto-hunt chases a monster eleven cells away: the bot walks back and hunts again.
    instance.with_game([](Game& g) {
        g.events().hunt_drift_radius = 20;
        g.character().pos_x = kPoint.x + 10;
        g.character().pos_y = kPoint.y + 5;
        return 0;
    });
    ASSERT_TRUE(clock->run_until(
        [&] { return recorder->count_logs(QStringLiteral("Ở xa quá, chạy về điểm train")) > 0; },
        kOutcomeLimitMs));
    instance.with_game([](Game& g) { return g.events().hunt_drift_radius = 2; });
    ASSERT_TRUE(wait_for_training(instance));
    EXPECT_EQ(instance.with_game([](Game& g) { return g.teleports(); }), 1);

    // A kill: the bot waits timer_back2train (3 s) in the town's safe zone, then returns.
    const int64_t killed_at = clock->now_ms();
    instance.kill_character();
    ASSERT_TRUE(clock->run_until(
        [&] { return instance.with_game([](Game& g) { return g.teleports(); }) == 2; },
        kOutcomeLimitMs));
    EXPECT_GE(clock->now_ms() - killed_at, 3000);
    EXPECT_GE(recorder->times_told(QStringLiteral("Vừa bị PK, đang chờ!")), 3);
    ASSERT_TRUE(wait_for_training(instance));
    EXPECT_TRUE(service->messages().empty());
}

TEST_F(WorkerEndToEnd, MoreThanTenKillsInHalfAnHourSendOneNotification)
{
    Instance& instance = add_trainee(422);
    write_account(422, "timer_back2train", "1");
    start_worker(422);
    // An old kill first: half an hour later it no longer counts.
    ASSERT_TRUE(wait_for_training(instance));
    instance.kill_character();
    ASSERT_TRUE(wait_for_training(instance));
    clock->jump(31 * 60 * 1000);
    for (int kill = 1; kill <= 11; ++kill) {
        ASSERT_TRUE(wait_for_training(instance)) << "before kill " << kill;
        ASSERT_TRUE(clock->run_until(
            [&] { return recorder->statuses_of("status").count("Train") > kill; }, kOutcomeLimitMs));
        instance.kill_character();
        ASSERT_TRUE(clock->run_until(
            [&] { return !instance.with_game([](Game& g) { return g.character().safe_zone; }); },
            kOutcomeLimitMs));
        if (kill == 10) {
            EXPECT_TRUE(service->messages().empty());
        }
    }
    ASSERT_TRUE(clock->run_until([&] { return !service->messages().empty(); }, kOutcomeLimitMs));
    ASSERT_TRUE(wait_for_training(instance));
    const auto messages = service->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Kaelin bị PK liên tục");
}

TEST_F(WorkerEndToEnd, PauseResumeAndStopWhilePausedOrWalking)
{
    Instance& paused = add_trainee(423);
    start_worker(423);
    ASSERT_TRUE(wait_for_training(paused));
    ASSERT_TRUE(clock->run_until(
        [&] { return worker->status_values().value("status").toString() == "Train"; },
        kOutcomeLimitMs));

    worker->pause();
    worker->pause();  // twice: the status from before the first pause still comes back
    EXPECT_EQ(worker->status_values().value("status").toString(), "Pausing...");
    clock->sleep_ms(100);  // an input under way at the pause lands
    const std::size_t touches = paused.touches().size();
    clock->sleep_ms(5000);
    EXPECT_EQ(paused.touches().size(), touches);  // a paused worker leaves the game alone
    worker->resume();
    EXPECT_EQ(worker->status_values().value("status").toString(), "Train");
    paused.with_game([](Game& g) {
        g.character().pos_x = kPoint.x + 12;
        return g.character().pos_y = kPoint.y + 9;
    });
    ASSERT_TRUE(clock->run_until(
        [&] { return recorder->count_logs(QStringLiteral("Ở xa quá, chạy về điểm train")) > 0; },
        kOutcomeLimitMs));

    // Stop in the middle of the walk back: control returns, and nothing reaches the game.
    const std::size_t at_stop_or_after = paused.touches().size() + 1;
    ASSERT_TRUE(end_worker(*worker, *clock));
    const std::size_t at_end = paused.touches().size();
    EXPECT_LE(at_end, at_stop_or_after);  // the swipe under way, at most
    clock->sleep_ms(3000);
    EXPECT_EQ(paused.touches().size(), at_end);

    // Stop while paused ends the thread promptly.
    Instance& second = add_trainee(424);
    start_worker(424);
    ASSERT_TRUE(wait_for_training(second));
    worker->pause();
    clock->sleep_ms(5000);  // held by now
    const int64_t stopped_at = clock->now_ms();
    worker->stop();
    // It ends while this thread holds the time: no paused sleep is waited out.
    EXPECT_TRUE(worker->wait_for_end(60000));
    EXPECT_EQ(clock->now_ms(), stopped_at);
}

}  // namespace
}  // namespace bot_e2e
