// Training at a point: walking paths, the swipe directions, auto-hunt, kills by other
// players and the bot's own trips, against simulated game memory.

#include <algorithm>
#include <functional>
#include <memory>

#include "bot_fixture.h"

using namespace bot_test;
using MapPoint = Dunmarrow::MapPoint;

namespace {

// Map numbers passed to place(); the tests train at Noria, so finding the character on Lorencia or
// Elbeland means it has left the training map.
constexpr int kNoria = 3;
constexpr int kLorencia = 0;
constexpr int kElbeland = 51;

class TrainingTest : public BotTest {
protected:
    // Auto-hunt off, its centre unset: memory the game has.
    void auto_hunt_off()
    {
        // Offset 0 is the word auto_flag() reads, and 288 and 292 are the words the training test
        // reads back as the hunt centre (100, 100) once training has set them.
        for (int32_t addend : {0, 288, 292})
            game.write_u32(at("add_auto", addend), 0);
    }
    // The byte at offset 14 of the position block decides whether the bot treats the character as
    // standing in a safe zone.
    void safe_zone(bool on) { game.write_u8(at("add_posmap", 0, {14}), on ? 1 : 0); }
    uint32_t auto_flag() { return game.read_u32(at("add_auto")); }
    // After the next input command, the character stands at (x, y).
    void arrive_after_input(int x, int y)
    {
        // Only inputs issued after this call count, so swipes already recorded in the test do not
        // move the character.
        const size_t before = inputs().size();
        // The flag is shared because the lambda stays in clock->on_sleep after this function
        // returns; it makes the position write happen once, so a later place() is not overwritten.
        auto fired = std::make_shared<bool>(false);
        // on_sleep runs at each simulated wait of the bot, so the character arrives during the
        // wait that follows the swipe, not before the swipe is sent.
        clock->on_sleep = [this, before, x, y, fired] {
            if (!*fired && inputs().size() > before) {
                *fired = true;
                // Offsets 172 and 176 of the position block hold x and y; the path test writes the
                // same pair.
                game.write_u32(at("add_posmap", 0, {172}), static_cast<uint32_t>(x));
                game.write_u32(at("add_posmap", 0, {176}), static_cast<uint32_t>(y));
            }
        };
    }
    // Defaults: no walking path and flag "0"; the world-map tests pass "1" with fractions cx and
    // cy.
    void train_noria(const QString& path = {}, const QString& flag = QStringLiteral("0"),
                     float cx = 0, float cy = 0)
    {
        bot().train_at_point(QStringLiteral("Noria"), 100, 100, path, flag, cx, cy);
    }
    // Trains at the point once, then finds the character on another map.
    void train_then_appear_elsewhere(const std::function<void()>& between = {})
    {
        // A first round at the point marks the bot as having trained, so the later appearance on
        // Lorencia counts as being killed; without it no kill is counted (see
        // AKillIsCountedOnlyAfterTraining).
        place(kNoria, 100, 100);
        train_noria();
        // `between` runs between the two rounds, so a trip the bot makes itself can explain the
        // change of map.
        if (between)
            between();
        place(kLorencia, 100, 100);
        train_noria();
    }
};

}  // namespace

// Parts are split on '_' and each must be "x|y". The cases show three fields, empty fields and
// letters being dropped, and values outside the maps' range (-2147483648, 20000, -1) being
// refused, while 19999 is kept.
TEST(WalkingPath, PartsThatAreNotTwoWholeNumbersAreSkipped)
{
    const struct {
        const char* text;
        std::vector<MapPoint> points;
    } cases[] = {
        {"120|85_131|90_140|97", {{120, 85}, {131, 90}, {140, 97}}},
        {"120|85__abc_130|x", {{120, 85}}},
        {"1|2|3_4|5", {{4, 5}}},
        {"|_5|", {}},
        {"", {}},
        {"0|0", {{0, 0}}},
        // Only points of the game's maps: their differences never overflow.
        {"-2147483648|5_10|10", {{10, 10}}},
        {"20000|5_19999|19999_-1|0", {{19999, 19999}}},
    };
    // Each failure is tagged with its input text.
    for (const auto& c : cases)
        EXPECT_EQ(Dunmarrow::parse_walking_path(QString::fromUtf8(c.text)), c.points) << c.text;

    // The optional list receives the rejected non-empty parts. The empty parts made by "__" and
    // the trailing '_' are not reported, and "1|2" and "3|4" are accepted.
    QStringList refused;
    Dunmarrow::parse_walking_path(QStringLiteral("1|2__x_-2147483648|5_3|4_"), &refused);
    EXPECT_EQ(refused, QStringList({"x", "-2147483648|5"}));
}

// An empty list gives -1. (10,12), (12,10) and (8,10) all lie 2 away from (10,10), so the tie goes
// to index 0; in the second call (11,12) beats both corners.
TEST(WalkingPath, NearestPointIsTheFirstOfEquallyNearOnes)
{
    EXPECT_EQ(Dunmarrow::nearest_point_index({0, 0}, {}), -1);
    EXPECT_EQ(Dunmarrow::nearest_point_index({10, 10}, {{0, 0}, {20, 20}, {11, 12}}), 2);
    EXPECT_EQ(Dunmarrow::nearest_point_index({10, 10}, {{10, 12}, {12, 10}, {8, 10}}), 0);
}

// Every case starts 3 tiles off the point, or 1 tile with `precise`. One swipe from 530,345 is
// expected because arrive_after_input puts the character on the point during the wait after the
// first input. The precise case differs from {3,0} only by its 500 ms duration.
TEST_F(TrainingTest, EachDirectionSwipesToItsEndPointUntilThePointIsReached)
{
    attach();
    const struct {
        int dx, dy;
        bool precise;
        const char* swipe;
    } cases[] = {
        {-3, 0, false, "swipe 530 345 650 465 1000"}, {-3, -3, false, "swipe 530 345 890 345 1000"},
        {-3, 3, false, "swipe 530 345 530 465 1000"}, {0, -3, false, "swipe 530 345 720 215 1000"},
        {0, 3, false, "swipe 530 345 390 465 1000"},  {3, -3, false, "swipe 530 345 530 165 1000"},
        {3, 0, false, "swipe 530 345 390 150 1000"},  {3, 3, false, "swipe 530 345 390 345 1000"},
        {1, 0, true, "swipe 530 345 390 150 500"},
    };
    for (const auto& c : cases) {
        fake->clear_calls();
        place(kNoria, 100 + c.dx, 100 + c.dy);
        arrive_after_input(100, 100);
        EXPECT_TRUE(bot().move_to_point(100, 100, QStringLiteral("Noria"), c.precise));
        ASSERT_EQ(inputs().size(), 1u) << c.dx << "," << c.dy;
        EXPECT_EQ(inputs()[0], c.swipe) << c.dx << "," << c.dy;
    }
    // (102,98) counts as already at the point, so the call succeeds with no input. Asking for
    // Elbeland while on Noria fails, also with no input.
    fake->clear_calls();
    place(kNoria, 102, 98);
    EXPECT_TRUE(bot().move_to_point(100, 100, QStringLiteral("Noria"), false));
    EXPECT_FALSE(bot().move_to_point(100, 100, QStringLiteral("Elbeland"), false));
    EXPECT_TRUE(inputs().empty());
}

// No arrival is simulated, so the character stays at 90,100 and the bot gives up only after more
// than 5 simulated seconds.
TEST_F(TrainingTest, ACharacterThatNeverMovesIsTeleportedAfterFiveSeconds)
{
    attach();
    place(kNoria, 90, 100);
    const int64_t start = clock->now_ms();
    EXPECT_FALSE(bot().move_to_point(100, 100, QStringLiteral("Noria"), false));
    EXPECT_GT(clock->now_ms() - start, 5000);
    EXPECT_EQ(statuses_of("status").back().second, QStringLiteral("Teleport"));
    const auto in = inputs();
    EXPECT_EQ(std::count(in.begin(), in.end(), "tap 150 230"), 1);  // Noria's row
}

// At (108,100) the bot trains in place with auto-hunt centred on the point. (106,106) is only 6
// off on each axis, yet it walks back, so the limit is not measured by the larger axis offset
// alone.
TEST_F(TrainingTest, AtEightTrainsWithAutoHuntAroundThePointAndFartherWalksBack)
{
    attach();
    auto_hunt_off();
    place(kNoria, 108, 100);
    train_noria();
    EXPECT_EQ(statuses_of("status").back().second, QStringLiteral("Train"));
    EXPECT_EQ(auto_flag(), 1u);
    EXPECT_EQ(game.read_u32(at("add_auto", 288)), 100u);
    EXPECT_EQ(game.read_u32(at("add_auto", 292)), 100u);

    // After walking back the flag is 0: the walk switches auto-hunt off and the call does not
    // switch it on again.
    place(kNoria, 106, 106);
    arrive_after_input(100, 100);
    train_noria();
    EXPECT_EQ(count_log(QStringLiteral("Ở xa quá, chạy về điểm train")), 1);
    EXPECT_EQ(count_log(QStringLiteral("Di chuyển về điểm train")), 1);
    EXPECT_EQ(auto_flag(), 0u);
}

// The position is right on the point, but the safe-zone byte keeps the flag at 0.
TEST_F(TrainingTest, AutoHuntIsNeverSwitchedOnInASafeZone)
{
    attach();
    auto_hunt_off();
    place(kNoria, 100, 100);
    safe_zone(true);
    train_noria();
    EXPECT_EQ(auto_flag(), 0u);
}

// (130,100) is 30 off. With no path the bot still walks straight to the point; the swipe is the
// same one as the {3,0} direction case, since x is too large.
TEST_F(TrainingTest, AnEmptyPathAtAMiddleDistanceStillWalks)
{
    attach();
    place(kNoria, 130, 100);
    arrive_after_input(100, 100);
    train_noria();
    EXPECT_EQ(count_log(QStringLiteral("Di chuyển đến 100,100")), 1);
    ASSERT_FALSE(inputs().empty());
    EXPECT_EQ(inputs()[0], "swipe 530 345 390 150 1000");
}

// With flag "1" and the world-map byte at offset 1684 set, the bot taps the map positions instead
// of swiping.
TEST_F(TrainingTest, AnEmptyPathWithTheWorldMapTapsTheMapPoint)
{
    attach();
    place(kNoria, 130, 100);
    game.write_u8(at("add_checkMapOpen", 0, {1684}), 1);
    arrive_after_input(100, 100);  // the game's walk has brought it there
    train_noria({}, QStringLiteral("1"), 0.5f, 0.25f);
    const auto in = inputs();
    // Taps 1 to 5 repeat the same point; the seventh tap is the one placed from the fractions 0.5
    // and 0.25.
    ASSERT_GE(in.size(), 8u);
    EXPECT_EQ(in[0], "tap 912 141");
    EXPECT_EQ(std::count(in.begin(), in.end(), "tap 114 172"), 5);
    EXPECT_EQ(in[6], "tap 533 150");  // the fractions, without the 30 of reference taps
}

// A fraction of 0.0 is refused, so the accepted range excludes 0: the bot logs the range message
// and taps nothing.
TEST_F(TrainingTest, AWorldMapPointOutsideZeroToOneTapsNothing)
{
    attach();
    place(kNoria, 130, 100);
    train_noria({}, QStringLiteral("1"), 0.0f, 0.5f);
    EXPECT_EQ(count_log(QStringLiteral("Giá trị click tọa độ từ 0 đến 1")), 1);
    EXPECT_TRUE(inputs().empty());
}

// From (60,100), 70|100 is 10 away and 40|100 is 20, so the walk starts at 70 and 40 is never
// walked to. The training point 100,100 is walked to last, after the path's end.
TEST_F(TrainingTest, APathIsWalkedFromItsNearestPointToTheEnd)
{
    attach();
    place(kNoria, 60, 100);
    // Every swipe takes the character to the next point asked for.
    std::vector<MapPoint> route = {{70, 100}, {80, 100}, {100, 100}};
    // `next` indexes the route and `seen` the input count already answered, so each new input
    // moves the character exactly one step.
    size_t next = 0;
    size_t seen = 0;
    clock->on_sleep = [&] {
        const size_t now = inputs().size();
        if (now > seen && next < route.size()) {
            seen = now;
            game.write_u32(at("add_posmap", 0, {172}), static_cast<uint32_t>(route[next].x));
            game.write_u32(at("add_posmap", 0, {176}), static_cast<uint32_t>(route[next].y));
            ++next;
        }
    };
    train_noria(QStringLiteral("40|100_70|100_80|100"));
    // Cleared because the lambda refers to this test's locals.
    clock->on_sleep = nullptr;
    EXPECT_EQ(statuses_of("status").back().second, QStringLiteral("Move"));
    EXPECT_EQ(count_log(QStringLiteral("Di chuyển đến 70,100")), 2);
    EXPECT_EQ(count_log(QStringLiteral("Di chuyển đến 80,100")), 1);
    EXPECT_EQ(count_log(QStringLiteral("Di chuyển đến 100,100")), 1);
    EXPECT_EQ(count_log(QStringLiteral("Di chuyển đến 40,100")), 0);
}

// (300,300) is more than 50 from both path points, so the bot teleports instead of walking.
TEST_F(TrainingTest, ANearestPathPointBeyondFiftyTeleports)
{
    attach();
    place(kNoria, 300, 300);
    // Stopping on the teleport log line ends the call before the teleport's own waits run.
    QObject::connect(&bot(), &Dunmarrow::botLoggerUpdate, [&](const QString& line) {
        if (line == QStringLiteral("Đang teleport đến Noria"))
            bot().set_stop(true);
    });
    train_noria(QStringLiteral("40|100_70|100"));
    EXPECT_EQ(count_log(QStringLiteral("Khoảng cách đến điểm di chuyển gần nhất > 50")), 1);
    EXPECT_EQ(count_log(QStringLiteral("Đang teleport đến Noria")), 1);
}

// Before any training, being on Lorencia is only a wrong map. After training, the same sight
// counts as one kill, and both rounds log the wrong-map teleport.
TEST_F(TrainingTest, AKillIsCountedOnlyAfterTraining)
{
    attach();
    place(kLorencia, 100, 100);
    train_noria();
    EXPECT_EQ(bot().recent_kill_count(), 0);
    train_then_appear_elsewhere();
    EXPECT_EQ(bot().recent_kill_count(), 1);
    EXPECT_EQ(count_log(QStringLiteral("Sai map. Teleport đến Noria")), 2);
}

TEST_F(TrainingTest, TheBotsOwnTripsAreNoKills)
{
    attach();
    // auto_login is "0" so the logout trip does not log back in.
    write_account("auto_login", "0");
    const std::pair<const char*, std::function<void()>> trips[] = {
        {"teleport", [&] { bot().teleport(QStringLiteral("Elbeland")); }},
        {"logout", [&] { bot().logout_game(); }},
        {"shop walk",
         [&] {
             place(kElbeland, 44, 228);
             EXPECT_TRUE(bot().go_to_sell_npc());
         }},
    };
    // The short wait in a safe zone means a wrongly counted kill would also show up as the wait
    // message.
    write_account("timer_back2train", "5");
    safe_zone(true);
    // The log is cleared per trip so each count belongs to that trip alone.
    for (const auto& [name, trip] : trips) {
        logs.clear();
        train_then_appear_elsewhere(trip);
        EXPECT_EQ(bot().recent_kill_count(), 0) << name;
        EXPECT_EQ(count_log(QStringLiteral("Vừa bị PK, đang chờ!")), 0) << name;
    }
}

TEST_F(TrainingTest, ADeathOnTheWayBackFromTheBotsOwnTripIsWaitedOut)
{
    attach();
    write_account("timer_back2train", "5");
    place(kNoria, 100, 100);
    train_noria();
    bot().teleport(QStringLiteral("Elbeland"));  // e.g. to sell
    // Back on the map, landed far from the point: the trip's end is no death.
    safe_zone(true);
    // Landing 100 tiles off the point after the bot's own teleport is not taken as a death.
    place(kNoria, 200, 100);
    logs.clear();
    train_noria();
    EXPECT_EQ(count_log(QStringLiteral("Vừa bị PK, đang chờ!")), 0);
    // Killed while walking back: it wakes in the town's safe zone and waits there.
    place(kLorencia, 135, 128);
    train_noria();
    EXPECT_GE(times_told(QStringLiteral("Vừa bị PK, đang chờ!")), 5);
    EXPECT_EQ(bot().recent_kill_count(), 0);  // it had not trained since the trip
}

TEST_F(TrainingTest, AfterAKillInASafeZoneTheBotWaitsTheSetTime)
{
    // A 5 s wait is told 5 to 7 times, folded counts included.
    attach();
    write_account("timer_back2train", "5");
    safe_zone(true);
    train_then_appear_elsewhere();
    EXPECT_GE(times_told(QStringLiteral("Vừa bị PK, đang chờ!")), 5);
    EXPECT_LE(times_told(QStringLiteral("Vừa bị PK, đang chờ!")), 7);
    // Killed again on the way back: the wait comes again, the kill is not counted twice.
    logs.clear();
    // A second death before training again repeats the wait but leaves the count at 1.
    place(kLorencia, 100, 100);
    train_noria();
    EXPECT_GE(times_told(QStringLiteral("Vừa bị PK, đang chờ!")), 5);
    EXPECT_EQ(bot().recent_kill_count(), 1);
    logs.clear();
    // With the timer at 1800 the same kill logs no wait message.
    write_account("timer_back2train", "1800");
    train_then_appear_elsewhere();
    EXPECT_EQ(count_log(QStringLiteral("Vừa bị PK, đang chờ!")), 0);
}

TEST_F(TrainingTest, ElevenKillsInHalfAnHourSendOneNotificationAndStartAgain)
{
    attach();
    write_setting("Notification", "telegram_PK", "1");
    game.write_text(at("add_character", 0, {0}), "Hero");
    bot().read_character_name();
    // Ten kills stay below the limit and send nothing. The eleventh sends one message and resets
    // the count to 0.
    for (int i = 0; i < 10; ++i)
        train_then_appear_elsewhere();
    EXPECT_EQ(bot().recent_kill_count(), 10);
    EXPECT_TRUE(service->messages().empty());
    train_then_appear_elsewhere();
    ASSERT_EQ(service->messages().size(), 1u);
    EXPECT_EQ(service->messages()[0].text, "Hero bị PK liên tục");
    EXPECT_EQ(bot().recent_kill_count(), 0);

    // Kills older than half an hour fall out of the count.
    for (int i = 0; i < 10; ++i)
        train_then_appear_elsewhere();
    // The ten earlier kills become 31 minutes old, so only the newest counts and no second message
    // is sent.
    clock->advance(31 * 60 * 1000);
    train_then_appear_elsewhere();
    EXPECT_EQ(bot().recent_kill_count(), 1);
    EXPECT_EQ(service->messages().size(), 1u);
}

TEST_F(TrainingTest, TeleportTapsTheMapsRowAndANameOutsideTheTableTapsNothing)
{
    attach();
    place(kLorencia, 100, 100);
    bot().teleport(QStringLiteral("Noria"));
    // Noria's row is the last of the three taps, and it matches the tap in the give-up test.
    EXPECT_EQ(inputs(), (std::vector<std::string>{"tap 54 31", "tap 375 156", "tap 150 230"}));
    fake->clear_calls();
    // A map name the bot has no row for taps nothing but still sets the Teleport status.
    bot().teleport(QStringLiteral("Atlantis"));
    EXPECT_TRUE(inputs().empty());
    EXPECT_EQ(statuses_of("status").back().second, QStringLiteral("Teleport"));
}

TEST_F(TrainingTest, AStopEndsEveryLongTaskAtItsNextStepAndNothingIsTappedAfterIt)
{
    attach();
    // A long back-to-train wait, so the kill task would wait far longer than the 1 s before the
    // stop.
    write_account("timer_back2train", "1799");
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> run;
    } tasks[] = {
        {"walk to a point", [&] { place(kNoria, 60, 100); },
         [&] { bot().move_to_point(100, 100, QStringLiteral("Noria"), false); }},
        {"wait after a kill",
         [&] {
             safe_zone(true);
             place(kNoria, 100, 100);
             train_noria();
             place(kLorencia, 100, 100);
         },
         [&] { train_noria(); }},
        {"walk to the shop", [&] { safe_zone(false); place(kLorencia, 60, 100); },
         [&] { bot().go_to_sell_npc(); }},
        {"path and world map",
         [&] {
             place(kNoria, 300, 100);
             game.write_u8(at("add_checkMapOpen", 0, {1684}), 1);
         },
         [&] { train_noria(QStringLiteral("290|100_200|100"), QStringLiteral("1"), 0.5f, 0.5f); }},
    };
    for (const auto& task : tasks) {
        const char* name = task.name;
        // The previous task left the stop set, so it is cleared before the next one runs.
        bot().set_stop(false);
        task.prepare();
        // Calls are cleared after prepare, so the inputs made by prepare, such as the training
        // round, are not counted.
        fake->clear_calls();
        // Stop after one second of the task's waits.
        const int64_t start = clock->now_ms();
        // SIZE_MAX marks that no stop was made, because the task ended within its first second;
        // the input check is then skipped.
        auto stopped_at = std::make_shared<size_t>(SIZE_MAX);
        clock->on_sleep = [this, start, stopped_at] {
            if (*stopped_at == SIZE_MAX && clock->now_ms() - start > 1000) {
                bot().set_stop(true);
                *stopped_at = inputs().size();
            }
        };
        task.run();
        clock->on_sleep = nullptr;
        // Stopping after 1 s, the task must return within another 500 simulated ms.
        EXPECT_LT(clock->now_ms() - start, 1500) << name;
        if (*stopped_at != SIZE_MAX) {
            EXPECT_EQ(inputs().size(), *stopped_at) << name;
        }
    }
}
