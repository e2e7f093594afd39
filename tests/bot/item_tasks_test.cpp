// The item schedule, the counter walks, selling by the sale rules and merging stacks,
// against simulated game memory.

#include <algorithm>
#include <memory>

#include "bot_fixture.h"

using namespace bot_test;

namespace {

// Map id of the sell counter's map; map_name_for_id in the layout tests gives 51 as Elbeland.
constexpr int kElbeland = 51;

// Fixture whose helpers shape the simulated game memory the bot reads: the bag, the window flags
// and the selected item. Tests combine them with place() and clock->on_sleep to play the game's
// side of a task.
class ItemTasksTest : public BotTest {
protected:
    // An empty bag that the game's item total agrees with, the flags of the windows known.
    void empty_bag()
    {
        // Sixty-four slot ids, four bytes apart, are cleared and the item total is set to 0, so
        // the bag check counts 64 empty slots, the figure the schedule tests expect in their log.
        for (int slot = 0; slot < 64; ++slot)
            game.write_u32(at("add_itemid", 0, {164, 4 * slot}), 0);
        game.write_u32(at("add_numberItems", 0, {12}), 0);
        // Every listed window flag is cleared, so each test starts with all of these windows shut
        // and opens only the ones it needs through window().
        for (int flag : {0, 28, 32, 40, 68, 80, 148, 168, 208, 240, 328, 332, 344, 384})
            game.write_u32(at("add_chat", flag, {4}), 0);
        game.write_u32(at("add_popup_tinhche", 0, {8}), 0);
    }
    // Writes the same flag that empty_bag clears: 1 opens the window, 0 shuts it.
    void window(int flag, bool open) { game.write_u32(at("add_chat", flag, {4}), open ? 1 : 0); }
    // Marks an item as selected by writing 1 at offset 592, then writes the name and price texts;
    // an empty price suits tests that never sell.
    void selected_item(const std::string& name, const std::string& price)
    {
        game.write_u32(at("add_idItemSelected", 0, {592}), 1);
        game.write_text(at("add_idItemSelected", 0, {2260}), name);
        game.write_text(at("add_idItemSelected", 0, {2460}), price);
    }
    // Stops the bot on the first log line equal to `line`, so a long task can be cut off at a
    // chosen point.
    void stop_on_log(const QString& line)
    {
        QObject::connect(&bot(), &Dunmarrow::botLoggerUpdate, [this, line](const QString& l) {
            if (l == line)
                bot().set_stop(true);
        });
    }
    // Counts the recorded inputs equal to `line` in full, such as "tap 801 459"; partial matches
    // do not count.
    int count_inputs(const std::string& line) const
    {
        const auto in = inputs();
        return static_cast<int>(std::count(in.begin(), in.end(), line));
    }
};

}  // namespace

// With 64 empty slots the free limit decides: a limit of 63 only checks the bag, a limit of 64
// lets the tasks run, and only_sell set to 1 sells without refining. With the schedule off, not
// even the bag is checked.
TEST_F(ItemTasksTest, ScheduleRunsTheTasksByTheFreeSlotRule)
{
    const struct {
        const char* on;
        const char* free_limit;
        const char* only_sell;
        bool checks_bag;
        bool refines;
        bool sells;
    } cases[] = {
        {"0", "64", "0", false, false, false},
        {"1", "63", "0", true, false, false},
        {"1", "64", "0", true, true, true},
        {"1", "64", "1", true, false, true},
    };
    // Each case starts from a fresh bot with cleared logs, so the counted lines belong to that
    // case alone.
    for (const auto& c : cases) {
        destroy_bot();
        logs.clear();
        write_account("tinhluyen_trangthai", c.on);
        write_account("tinhluyen_number_slots", c.free_limit);
        write_account("tinhluyen_onlySell", c.only_sell);
        attach();
        empty_bag();
        place(79, 109, 131);  // at the refine master
        // The shop walk is where this test ends: stopping there skips the rest.
        stop_on_log(QStringLiteral("Di chuyển đi bán đồ"));
        bot().schedule_refine();
        // Names the case by its three settings, for example 1/64/0, in any failure message.
        const std::string label = std::string(c.on) + "/" + c.free_limit + "/" + c.only_sell;
        EXPECT_EQ(count_log(QStringLiteral("Number empty slots: 64")), c.checks_bag ? 1 : 0) << label;
        EXPECT_EQ(count_log(QStringLiteral("Tinh luyen")), c.refines ? 1 : 0) << label;
        EXPECT_EQ(count_log(QStringLiteral("Di chuyển đi bán đồ")) > 0, c.sells) << label;
    }
}

// Two calls at the same simulated time give one bag check, because the second falls within thirty
// seconds of the first. A limit of 0 keeps any task from running after the check.
TEST_F(ItemTasksTest, ScheduleDecidesAtMostEveryThirtySeconds)
{
    write_account("tinhluyen_trangthai", "1");
    write_account("tinhluyen_number_slots", "0");
    attach();
    empty_bag();
    bot().schedule_refine();
    bot().schedule_refine();
    EXPECT_EQ(count_log(QStringLiteral("Number empty slots: 64")), 1);
}

TEST_F(ItemTasksTest, ACounterWalkWaitsWhileTheMapCannotBeRead)
{
    // Not connected: every map read fails.
    const int64_t start = clock->now_ms();
    // Without a connection the walk retries the map read for just over a minute of simulated time,
    // then returns false without a single adb call.
    EXPECT_FALSE(bot().go_to_sell_npc());
    const int64_t spent = clock->now_ms() - start;
    EXPECT_GT(spent, 60000);
    EXPECT_LT(spent, 63000);
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(ItemTasksTest, ACounterWalkEndsAtWholeDistanceOneAndStepsPreciselyWithinSeven)
{
    attach();
    place(kElbeland, 45, 229);  // 1.41: whole distance 1
    EXPECT_TRUE(bot().go_to_sell_npc());
    EXPECT_TRUE(inputs().empty());

    // Five tiles from the spot at 44,228: after the first input the position is moved to y 228, so
    // one swipe ends the walk.
    place(kElbeland, 44, 233);
    clock->on_sleep = [this] {
        if (!inputs().empty())
            game.write_u32(at("add_posmap", 0, {176}), 228);
    };
    EXPECT_TRUE(bot().go_to_sell_npc());
    clock->on_sleep = nullptr;
    ASSERT_FALSE(inputs().empty());
    EXPECT_EQ(inputs()[0], "swipe 530 345 390 465 500");
}

// Each case shows one selected item. The sale tap 801 459 is expected once when the rules sell it,
// and the slot tap 660 130 once every time. As checked, Excellent or Đồ hoàn hảo in the name
// sells, case-sensitively; otherwise a price of 1, spaces around it allowed, sells unless the name
// is Zen Box.
TEST_F(ItemTasksTest, SellingFollowsTheSaleRules)
{
    attach();
    empty_bag();
    // One item of two slots in the first row.
    game.write_u32(at("add_itemid", 0, {164, 0}), 7);
    game.write_u32(at("add_itemid", 0, {164, 4}), 7);
    game.write_u32(at("add_numberItems", 0, {12}), 1);
    const struct {
        const char* name;
        const char* price;
        bool sold;
    } cases[] = {
        {"Excellent Sword", "Selling Price: 100", true},
        {"Đồ hoàn hảo Giáp", "Selling Price: 100", true},
        {"Zen Box", "Selling Price: 1", false},
        {"Zen Box Excellent", "Selling Price: 1", true},
        {"Old Shield", "  Selling Price: 1 ", true},
        {"Old Shield", "Selling Price: 10", false},
        {"excellent Sword", "Selling Price: 100", false},
    };
    for (const auto& c : cases) {
        // The bot goes back to the counter with windows 28 and 32 open and the input record
        // cleared, so each case counts only its own taps.
        place(kElbeland, 44, 228);
        window(28, true);
        window(32, true);
        selected_item(c.name, c.price);
        fake->clear_calls();
        bot().sell_items();
        EXPECT_EQ(count_inputs("tap 801 459"), c.sold ? 1 : 0) << c.name << " / " << c.price;
        EXPECT_EQ(count_inputs("tap 660 130"), 1) << c.name;
    }
    EXPECT_EQ(statuses_of("status").back().second, QStringLiteral("Sell items"));
}

// Four stacks sit in the slots tapped at x 660, 710, 760 and 810. The test expects two one-second
// drags onto the first slot, from the second and the third, with the 20-piece stack left and its
// count told once.
TEST_F(ItemTasksTest, SortingMergesStacksUntilATargetIsFull)
{
    attach();
    empty_bag();
    // Four one-slot stacks of a jewel in the first row: 40, 30, 50 and 20 pieces.
    const int counts[] = {40, 30, 50, 20};
    for (int c = 0; c < 4; ++c)
        game.write_u32(at("add_itemid", 0, {164, 4 * c}), static_cast<uint32_t>(11 + c));
    game.write_u32(at("add_numberItems", 0, {12}), 4);
    window(28, true);
    selected_item("Jewel of Bless", "");
    const uint32_t option = at("add_opItemSelected", 255);
    // A tap on a slot selects its stack.
    auto seen = std::make_shared<size_t>(0);
    // Reacts only when a new input has been recorded, answering a slot tap with that stack's count
    // as the option text.
    clock->on_sleep = [this, seen, counts, option] {
        const auto in = inputs();
        if (in.size() == *seen)
            return;
        *seen = in.size();
        for (int c = 0; c < 4; ++c) {
            if (in.back() == "tap " + std::to_string(660 + 50 * c) + " 130")
                game.write_text(option, "Số lượng: " + std::to_string(counts[c]));
        }
    };
    bot().sort_items();
    clock->on_sleep = nullptr;
    std::vector<std::string> drags;
    for (const std::string& line : inputs()) {
        // Drags are told apart from other swipes by their 1000 ms duration.
        if (line.rfind("swipe", 0) == 0 && line.find(" 1000") != std::string::npos)
            drags.push_back(line);
    }
    EXPECT_EQ(drags, (std::vector<std::string>{"swipe 710 130 660 130 1000",
                                               "swipe 760 130 660 130 1000"}));
    EXPECT_EQ(count_log(QStringLiteral("Sorting Jewel of Bless")), 2);
    EXPECT_EQ(count_log(QStringLiteral("Number items: 20")), 1);
}

// Runs a failing and then a succeeding refine of the same item on one bot, clearing logs and
// inputs in between; sorting (Xep item) is expected only after the success.
TEST_F(ItemTasksTest, RefiningReportsSuccessAndFailureAndSortsOnlyAfterASuccess)
{
    attach();
    for (bool succeeds : {false, true}) {
        logs.clear();
        fake->clear_calls();
        empty_bag();
        place(79, 109, 131);  // at the refine master
        // One item of two slots in the first row, refined at a rate of 50.
        game.write_u32(at("add_itemid", 0, {164, 0}), 7);
        game.write_u32(at("add_itemid", 0, {164, 4}), 7);
        game.write_u32(at("add_numberItems", 0, {12}), 1);
        game.write_u32(at("add_tile_TinhLuyen"), 50);
        selected_item("Wing of Elf", "");
        // The selection flag is cleared again, so the item counts as chosen only after the slot
        // tap.
        game.write_u32(at("add_idItemSelected", 0, {592}), 0);
        // The game: talking to the master opens the refine window with the bag, the close
        // button shuts it, a slot tap selects the item, and the refine keeps it or not.
        auto seen = std::make_shared<size_t>(0);
        clock->on_sleep = [this, seen, succeeds] {
            const auto in = inputs();
            // Each recorded input is answered once, in order, because `seen` survives from one
            // sleep to the next.
            for (; *seen < in.size(); ++*seen) {
                const std::string& line = in[*seen];
                if (line == "tap 663 223") {
                    window(40, true);
                    window(28, true);
                } else if (line == "tap 582 75") {  // 583 on the reference screen
                    window(40, false);
                } else if (line == "tap 1023 72") {
                    window(28, false);
                } else if (line == "tap 660 130") {
                    game.write_u32(at("add_idItemSelected", 0, {592}), 1);
                } else if (line == "tap 216 127") {
                    game.write_u32(at("add_idItemSelected", 0, {592}), succeeds ? 1 : 0);
                }
            }
        };
        bot().refine_items();
        clock->on_sleep = nullptr;
        EXPECT_EQ(count_log(QStringLiteral("Item: Wing of Elf")), 1) << succeeds;
        EXPECT_EQ(count_log(QStringLiteral("Refinery success!")), succeeds ? 1 : 0);
        EXPECT_EQ(count_log(QStringLiteral("Refinery fail!")), succeeds ? 0 : 1);
        EXPECT_EQ(count_log(QStringLiteral("Xep item")), succeeds ? 1 : 0);
    }
}
