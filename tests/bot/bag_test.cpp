// The bag scan, the free-slot count and the chat command.

#include "bot_fixture.h"

using namespace bot_test;

namespace {

// One slot of the 8-by-8 bag and the item value written into it.
struct Placed {
    int value;
    int row;
    int column;
};

}  // namespace

class BagTest : public BotTest {
protected:
    void fill(const std::vector<Placed>& placed)
    {
        // The last offset puts each slot 4 bytes apart in row-major order: row 2, column 1 gives 4
        // * (2 * 8 + 1) = 68.
        for (const Placed& p : placed)
            game.write_u32(at("add_itemid", 0, {164, 4 * (p.row * 8 + p.column)}),
                           static_cast<uint32_t>(p.value));
    }
    // Every slot of the rectangle holds the value.
    void item(int value, int r1, int c1, int r2, int c2)
    {
        // Both corners are inclusive, so item(40, 2, 0, 5, 1) writes 4 rows by 2 columns, 8 slots.
        for (int r = r1; r <= r2; ++r)
            for (int c = c1; c <= c2; ++c)
                fill({{value, r, c}});
    }
};

TEST_F(BagTest, ScanFindsRectanglesInOrderOfTheirFirstSlot)
{
    attach();
    // All 64 slots are set to 0 first, so only the rectangles written after it show up in the
    // scan.
    item(0, 0, 0, 7, 7);
    item(40, 2, 0, 5, 1);
    item(12, 0, 7, 0, 7);
    item(7, 6, 3, 6, 5);
    const QVector<BagItem> items = bot().list_bag_items();
    // The order follows each rectangle's first slot in row-major order: 12 starts in row 0, 40 in
    // row 2 and 7 in row 6.
    EXPECT_EQ(items, (QVector<BagItem>{{12, 0, 7, 0, 7}, {40, 2, 0, 5, 1}, {7, 6, 3, 6, 5}}));
}

TEST_F(BagTest, RectangleTakesOnlyRowsWhoseEverySlotMatches)
{
    attach();
    item(0, 0, 0, 7, 7);
    // An L of value 9: the second row is only half of it.
    item(9, 0, 0, 0, 1);
    fill({{9, 1, 0}, {5, 1, 1}});
    const QVector<BagItem> items = bot().list_bag_items();
    // Row 1 cannot join the 9s of row 0, because its column 1 holds 5, so its own 9 becomes a
    // one-slot rectangle.
    EXPECT_EQ(items, (QVector<BagItem>{{9, 0, 0, 0, 1}, {9, 1, 0, 1, 0}, {5, 1, 1, 1, 1}}));
}

TEST_F(BagTest, UnreadableSlotsAreNoItems)
{
    attach();
    // The slot map ends two slots into a page; every later slot is unreadable.
    const uint32_t first = game.address(offset("add_itemid"), 0, {0});
    // 0xA0000FF8 plus 8 bytes reaches 0xA0001000, so only the two 4-byte slots before that
    // boundary can be read.
    game.write_u32(first + 164, 0xA0000FF8);
    game.write_u32(0xA0000FF8, 9);
    game.write_u32(0xA0000FFC, 9);
    const QVector<BagItem> items = bot().list_bag_items();
    EXPECT_EQ(items, (QVector<BagItem>{{9, 0, 0, 0, 1}}));
}

TEST_F(BagTest, MatchingTotalCountsFromTheScanWithoutAProbe)
{
    attach();
    item(0, 0, 0, 7, 7);
    item(40, 2, 0, 5, 1);
    item(12, 0, 7, 0, 7);
    game.write_u32(at("add_numberItems", 0, {12}), 2);
    // 40 covers 8 slots and 12 covers 1, so 64 - 9 = 55 free; the two items found match the count
    // of 2, so no "Check bag" probe is logged.
    EXPECT_EQ(bot().check_bag_slots(), 55);
    EXPECT_EQ(count_log(QStringLiteral("Check bag")), 0);
    EXPECT_EQ(count_log(QStringLiteral("Items count in bag: 2")), 1);
    EXPECT_EQ(count_log(QStringLiteral("Number empty slots: 55")), 1);
    EXPECT_EQ(statuses_of("slots").back().second, QStringLiteral("55"));
}

TEST_F(BagTest, EmptyBagHasSixtyFourFreeSlots)
{
    attach();
    item(0, 0, 0, 7, 7);
    game.write_u32(at("add_numberItems", 0, {12}), 0);
    // With every slot 0 and a count of 0, all 64 slots count as free.
    EXPECT_EQ(bot().check_bag_slots(), 64);
}

TEST_F(BagTest, ProbeFindsTheFirstItemThatCanBeSelected)
{
    attach();
    game.write_u8(at("add_chat", 28, {4}), 1);  // the bag window opens
    const uint32_t selected = at("add_idItemSelected", 0, {592});
    game.write_u32(selected, 0);  // nothing selected yet
    clock->on_sleep = [&] {
        // The third slot of the first row holds an item.
        if (!inputs().empty() && inputs().back() == tap_at(760, 160))
            game.write_u32(selected, 1);
    };
    EXPECT_TRUE(bot().check_bag());
    EXPECT_EQ(count_log(QStringLiteral("Check bag")), 1);
}

TEST_F(BotTest, ChatCommandIsTypedWithAndroidsSpace)
{
    attach();
    game.write_u8(at("add_chat", 0, {4}), 1);
    bot().chat_re_off();
    EXPECT_EQ(count_log(QString::fromUtf8("Đang chat /re off")), 1);
    // Inside the typed text, the space between /re and off is sent as %s.
    EXPECT_EQ(inputs(),
              (std::vector<std::string>{"tap 694 53", "text /re%soffffff", "tap 783 54"}));
}

TEST_F(BotTest, ChatThatNeverOpensIsGivenUpAfterThirtySeconds)
{
    attach();
    game.write_u8(at("add_chat", 0, {4}), 0);
    // A chat that never opens still returns true once it is given up.
    EXPECT_TRUE(bot().chat_re_off());
    for (const std::string& line : inputs())
        EXPECT_EQ(line, "tap 266 546");
    // About one tap each second of the fake clock for thirty seconds; the bounds leave room for
    // one or two taps at the edges.
    EXPECT_GE(inputs().size(), 30u);
    EXPECT_LE(inputs().size(), 32u);
}
