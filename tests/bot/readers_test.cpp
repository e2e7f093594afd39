// The game-state readers against simulated game memory.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bot_fixture.h"
#include "memclient/connection.h"
#include "test_support/timing.h"

using namespace bot_test;

namespace {

// Turns a negative value into the 32-bit pattern game memory holds, e.g. -3 becomes 0xFFFFFFFD.
uint32_t as_u32(int32_t v) { return static_cast<uint32_t>(v); }

// Requests of every kind the server has read.
std::size_t requests_served(const memserver::FakeMemoryServer& server)
{
    std::size_t count = 0;
    // Sums the counts over every one-byte command code, 0 through 255, so a request of any kind
    // shows as progress.
    for (int command = 0; command < 256; ++command)
        count += server.request_count(static_cast<std::uint8_t>(command));
    return count;
}

}  // namespace

TEST_F(BotTest, MapIdNameAndMembership)
{
    attach();
    // Each case gives the value stored in memory, the id the reader must return (-1 when out of
    // range), the expected name, and the map name is_in_map is asked about.
    const struct {
        int32_t stored;
        int id;
        const char* name;
        const char* in_map;
    } cases[] = {
        {100, 100, "LandOfTrails", "LandOfTrails"},
        {41, 41, "Barracks", "Refuge"},
        {0, 0, "Lorencia", "Lorencia"},
        {101, -1, "", "LandOfTrails"},
        {-5, -1, "", "Lorencia"},
    };
    for (const auto& c : cases) {
        set_map(c.stored);
        EXPECT_EQ(bot().read_map_id(), c.id) << c.stored;
        EXPECT_EQ(bot().read_map_name(), QString::fromUtf8(c.name)) << c.stored;
        // Membership is expected exactly when the id is valid; map 41 counts as in "Refuge" though
        // its own name is "Barracks".
        EXPECT_EQ(bot().is_in_map(QString::fromUtf8(c.in_map)), c.id >= 0) << c.stored;
    }
    // Map 5 is a valid id with no name: the name is empty and logged as a failure, while the MAP
    // status still reports 5.
    set_map(5);
    EXPECT_EQ(bot().read_map_name(), QString());
    EXPECT_EQ(count_log(QStringLiteral("Failed to read data map")), 1);
    EXPECT_EQ(statuses_of("MAP").back().second, QStringLiteral("5"));
}

TEST_F(BotTest, WithoutASerialReadersFailQuietly)
{
    // No attach() was made, so every reader returns its failure value (-1, 0 or empty) and neither
    // logs nor reports a status.
    EXPECT_EQ(bot().read_map_id(), -1);
    EXPECT_EQ(bot().read_pos_x(), -1);
    EXPECT_EQ(bot().read_level(), 0);
    EXPECT_FALSE(bot().is_in_map(QStringLiteral("Lorencia")));
    EXPECT_EQ(bot().read_character_name(), QString());
    EXPECT_EQ(bot().refresh_character(), 0);
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_TRUE(statuses.empty());
}

TEST_F(BotTest, RepeatedMapFailuresReattachAndASuccessResetsTheCount)
{
    attach();
    set_map(101);
    bot().read_map_id();
    bot().read_map_id();
    set_map(3);
    // A success resets the failure count, so the two failures on map 101 do not count toward the
    // next reattach.
    EXPECT_EQ(bot().read_map_id(), 3);
    game.latest_server().stop();
    bot().read_map_id();
    bot().read_map_id();
    // After the stop, two failed reads leave the first server alone; the third failure in a row
    // starts a second one.
    EXPECT_EQ(game.servers_started(), 1);
    bot().read_map_id();
    EXPECT_EQ(game.servers_started(), 2);
    // Said once: its repeats are folded into a count.
    EXPECT_EQ(count_log(QStringLiteral("Failed to read data map id")), 1);
    // The reattached connection reads the same game memory, so map 3 comes back.
    EXPECT_EQ(bot().read_map_id(), 3);
}

TEST_F(BotTest, MapReaderReattachesWhenTheConnectionIsGone)
{
    attach();
    set_map(2);
    game.latest_server().stop();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bot().read_map_id(), -1);
    EXPECT_EQ(game.servers_started(), 2);
    // Three failed reads bring the reattach, and the fourth read gets the map from the new server.
    EXPECT_EQ(bot().read_map_id(), 2);
}

TEST_F(BotTest, OffsetsTheServiceDidNotDeliverNeverReadAtTheLibraryBase)
{
    auto data = webservice::StandInService::default_game_data();
    data.erase("add_idmap");
    // add_idmap is missing and add_posmap is negative; the 7 at the library base would show up if
    // either reader fell back to reading there.
    data["add_posmap"] = "-4";
    service->set_game_data(data);
    attach();
    game.write_u32(kLibmainBase, 7);
    game.latest_server().record_requests(true);
    EXPECT_EQ(bot().read_map_id(), -1);
    EXPECT_EQ(bot().read_pos_x(), -1);
    // With requests recorded, not even one reaches the server: both readers give up before
    // sending.
    EXPECT_TRUE(game.latest_server().requests().empty());
}

TEST_F(BotTest, PositionsInRangeAreReportedOnceAndOthersFail)
{
    attach();
    const uint32_t x = at("add_posmap", 0, {172});
    const uint32_t y = at("add_posmap", 0, {176});
    game.write_u32(x, 150);
    // 19999 is accepted; the loop below shows 0, 20000 and -3 rejected.
    game.write_u32(y, 19999);
    EXPECT_EQ(bot().read_pos_x(), 150);
    EXPECT_EQ(bot().read_pos_x(), 150);
    EXPECT_EQ(bot().read_pos_y(), 19999);
    for (uint32_t bad : {0u, 20000u, as_u32(-3)}) {
        game.write_u32(x, bad);
        EXPECT_EQ(bot().read_pos_x(), -1) << bad;
    }
    // A status goes out only when a value changes: two reads of 150 give one posX status, and
    // failed reads give none.
    EXPECT_EQ(statuses_of("posX").size(), 1u);
    EXPECT_EQ(statuses_of("posY").size(), 1u);
    EXPECT_EQ(count_log(QStringLiteral("Failed to read data posX")), 1);
}

TEST_F(BotTest, LevelAndNameReportChangesOnly)
{
    attach();
    // The high bits set here are ignored, so the level reads as 55.
    game.write_u32(at("add_character", 0, {14}), 0x7FFF0000u + 55);
    // Surrounding spaces are trimmed; the unpadded write on the next line is the same name and
    // brings no new status.
    game.write_text(at("add_character", 0, {0}), "  Kaelis ");
    EXPECT_EQ(bot().read_level(), 55);
    EXPECT_EQ(bot().read_level(), 55);
    EXPECT_EQ(bot().read_character_name(), QStringLiteral("Kaelis"));
    game.write_text(at("add_character", 0, {0}), "Kaelis");
    bot().read_character_name();
    EXPECT_EQ(statuses,
              (std::vector<std::pair<QString, QString>>{{"level", "55"}, {"name", "Kaelis"}}));
    // A name of 100 bytes without an end.
    game.write_text(at("add_character", 0, {0}), std::string(120, 'a'));
    // The read stops at 100 characters when the text has no terminator.
    EXPECT_EQ(bot().read_character_name(), QString(100, QLatin1Char('a')));
}

TEST_F(BotTest, RefreshCharacterSendsTheStatusPairs)
{
    attach();
    game.write_u32(at("add_character", 0, {14}), 77);
    game.write_text(at("add_character", 0, {0}), "Mirel");
    set_map(41);
    game.write_u32(at("add_posmap", 0, {172}), 120);
    game.write_u32(at("add_posmap", 0, {176}), 80);
    // One refresh returns 1 and reports name, level, MAP, posX and posY in that order.
    EXPECT_EQ(bot().refresh_character(), 1);
    EXPECT_EQ(statuses, (std::vector<std::pair<QString, QString>>{
                            {"name", "Mirel"}, {"level", "77"}, {"MAP", "41"}, {"posX", "120"},
                            {"posY", "80"}}));
}

TEST_F(BotTest, FlagsReadTheirBytes)
{
    attach();
    game.write_u32(at("add_chat", 32, {4}), 0x101);  // lowest byte 1
    game.write_u8(at("add_chat", 0, {4}), 2);
    game.write_u8(at("add_popupServer"), 1);
    game.write_u32(at("add_selectNV"), 0x30B);  // low byte 11: out of range
    game.write_u8(at("add_posmap", 0, {14}), 1);
    EXPECT_TRUE(bot().is_shop_open());
    EXPECT_TRUE(bot().is_chat_window_open());
    EXPECT_TRUE(bot().is_server_popup_open());
    EXPECT_FALSE(bot().is_server_full());
    EXPECT_EQ(bot().read_select_state(), -1);
    // Low byte 2 is in range, so the state reads 2 and the upper bytes are ignored.
    game.write_u32(at("add_selectNV"), 0x302);
    EXPECT_EQ(bot().read_select_state(), 2);
    EXPECT_TRUE(bot().is_in_safe_zone());
    // Nothing was written for the bag flag, so it reads false.
    EXPECT_FALSE(bot().is_bag_window_open());
}

TEST_F(BotTest, ItemReaders)
{
    attach();
    game.write_u32(at("add_itemid", 0, {164, 4 * 9}), 0x1207);
    game.write_u32(at("add_numberItems", 0, {12}), 12);
    game.write_text(at("add_idItemSelected", 0, {2260}), "Jewel of Bless");
    game.write_text(at("add_opItemSelected", 255 * 1), "Count: 3");
    // Slot 9 lies 4 * 9 bytes into the list, and of 0x1207 only the low byte, 7, is returned.
    EXPECT_EQ(bot().read_item_id_value(9), 7);
    // Slot 64 is out of range, so -1.
    EXPECT_EQ(bot().read_item_id_value(64), -1);
    EXPECT_EQ(bot().read_item_count(), 12);
    EXPECT_EQ(count_log(QStringLiteral("Total items (Bag+Shop+EventChests): 12")), 1);
    EXPECT_EQ(bot().read_item_name(), QStringLiteral("Jewel of Bless"));
    EXPECT_EQ(bot().read_item_option(1), QStringLiteral("Count: 3"));
}

TEST_F(BotTest, AutoHuntIsWrittenOnlyFromAKnownState)
{
    attach();
    const uint32_t flag = at("add_auto");
    const struct {
        uint32_t before;
        bool on;
        uint32_t after;
        uint32_t x;
        uint32_t y;
    } cases[] = {{0, true, 1, 120, 80},
                 {1, true, 1, 0, 0},
                 {1, false, 0, 0, 0},
                 {2, false, 2, 0, 0},
                 {0, false, 0, 0, 0}};
    for (const auto& c : cases) {
        // Each case sets the flag and zeroes the coordinates at +288 and +292, so only writes made
        // by this case show.
        game.write_u32(flag, c.before);
        game.write_u32(flag + 288, 0);
        game.write_u32(flag + 292, 0);
        bot().set_auto_hunt(c.on, 120, 80);
        // Only 0 switched on (which also writes 120 and 80) and 1 switched off change the flag;
        // the unknown state 2 is left as it is.
        EXPECT_EQ(game.read_u32(flag), c.after) << c.before;
        EXPECT_EQ(game.read_u32(flag + 288), c.x) << c.before;
        EXPECT_EQ(game.read_u32(flag + 292), c.y) << c.before;
    }
}

TEST_F(BotTest, GuiThreadGivesUpWhileTheWorkerWaitsForTheServer)
{
    // The worker's call is held until the test lets it go: its reply limit lies far off.
    memclient::set_reply_time_limit(std::chrono::minutes(2));
    attach();
    set_map(3);
    game.write_u32(at("add_posmap", 0, {172}), 150);
    memserver::FakeMemoryServer& server = game.latest_server();
    const std::size_t before = requests_served(server);
    // The next request the server reads is stalled, holding the worker's call until the server
    // stops.
    server.inject(memserver::Fault::Stall, std::nullopt, 1);
    std::atomic<bool> worker_done{false};
    std::thread worker([&] {
        bot().read_map_id();
        worker_done = true;
    });
    // The worker holds the connection from before its request until its reply.
    const auto start = test_support::Clock::now();
    // Polls for up to 20 s until the server has read the worker's request, so the connection is
    // held before the GUI-side read starts.
    while (requests_served(server) == before && test_support::ms_since(start) < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(requests_served(server), before);

    // Only a hang guard lets the held call go without the test.
    std::mutex mutex;
    std::condition_variable returned;
    bool gui_returned = false;
    std::atomic<bool> released_by_guard{false};
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // If the GUI-side read has not returned within 30 s, the guard stops the server to free it
        // and records that the test depended on this.
        if (!returned.wait_for(lock, std::chrono::seconds(30), [&] { return gui_returned; })) {
            released_by_guard = true;
            server.stop();
        }
    });
    // This read must give up with -1 instead of waiting for the worker's held connection.
    EXPECT_EQ(bot().read_pos_x(), -1);  // the bot's own thread stands for the GUI thread
    {
        std::lock_guard<std::mutex> lock(mutex);
        gui_returned = true;
    }
    returned.notify_all();
    guard.join();
    EXPECT_FALSE(released_by_guard) << "the GUI thread waited for the worker's call";
    EXPECT_FALSE(worker_done);
    server.stop();  // the held call ends with the server
    worker.join();
    // Restores the 5-second reply limit for the tests that follow.
    memclient::set_reply_time_limit(std::chrono::seconds(5));
}
