// A full bag while training: the schedule walks to the refine master and the shop through
// teleports and the world map, refines (successes and failures), sells by the sale rules,
// buys potions and returns to training; the sorting mode merges stacks and logs out.

#include <QString>

#include <memory>

#include "e2e_fixture.h"

namespace bot_e2e {
namespace {

using gamesim::BagItem;
using gamesim::Game;
using gamesim::Instance;
using gamesim::InstanceOptions;

const gamesim::MapPoint kPoint{120, 112};

BagItem tall_item(const char* name, int value, int column, int rows, const char* price)
{
    BagItem item;
    item.value = value;
    item.first_column = item.last_column = column;
    item.last_row = rows - 1;
    item.name = name;
    item.price = price;
    return item;
}

using BagTasksEndToEnd = EndToEndTest;

TEST_F(BagTasksEndToEnd, FullBagIsRefinedSoldRestockedAndTrainingGoesOn)
{
    InstanceOptions o;
    o.number = 426;
    o.character.level = 57;
    o.character.map_id = 2;
    o.character.pos_x = kPoint.x;
    o.character.pos_y = kPoint.y;
    // Four tall items, then apples in every other slot but ten. Items of one kind still
    // differ in their slot values, as the game's do.
    o.bag = {tall_item("Bow", 31, 0, 2, "Selling Price: 1"),
             tall_item("Excellent Sword", 32, 1, 3, "Selling Price: 900"),
             tall_item("Brass Armor", 33, 2, 2, "Selling Price: 1"),
             tall_item("Legendary Staff", 34, 3, 3, "Selling Price: 5000")};
    for (int slot = 3 * 8; slot < 64; ++slot)
        o.bag.push_back(gamesim::stack_item("Apple", 1, slot / 8, slot % 8, 100 + slot));
    for (int column = 4; column < 8; ++column)
        o.bag.push_back(gamesim::stack_item("Apple", 1, 0, column, 100 + column));
    Instance& instance = add_instance_in_world(o);
    instance.with_game([](Game& g) {
        g.set_refine_odds(50, 3);
        return 0;
    });
    write_training_map(426, 1, "Devias 2", 50, kPoint.x, kPoint.y);
    write_account(426, "tinhluyen_trangthai", "1");
    write_account(426, "tinhluyen_number_slots", "10");

    Dunmarrow& bot = attached_bot(426);
    bot.refresh_character();
    bot.run_auto_round();  // trains, then the bag is due

    const auto game = [&](auto f) { return instance.with_game(f); };
    const int refined = game([](Game& g) { return g.refine_successes(); });
    const int lost = game([](Game& g) { return g.refine_failures(); });
    EXPECT_EQ(refined + lost, 4);
    EXPECT_GE(refined, 1);
    EXPECT_GE(lost, 1);
    // Sold: what is Excellent, or sells for 1 Zen; the staff worth 5000 stays.
    const auto sold = game([](Game& g) { return g.sold(); });
    for (const std::string& name : sold)
        EXPECT_TRUE(name.find("Excellent") != std::string::npos || name.find("Bow") == 0 ||
                    name.find("Brass Armor") == 0)
            << name;
    EXPECT_EQ(static_cast<int>(sold.size()) + lost, 4 - game([](Game& g) {
        int staffs = 0;
        for (const BagItem& item : g.bag())
            staffs += item.name.rfind("Legendary Staff", 0) == 0;
        return staffs;
    }));
    EXPECT_EQ(game([](Game& g) { return g.bought(); }),
              (std::vector<std::string>{"Mana Potion", "Healing Potion"}));
    const QStringList statuses = statuses_of("status");
    const int refinery = statuses.indexOf("Refinery");
    const int selling = statuses.indexOf("Sell items", std::max(refinery, 0));
    const int buying = statuses.indexOf(QStringLiteral("Mua máu và mana"), std::max(selling, 0));
    EXPECT_TRUE(refinery >= 0 && selling > refinery && buying > selling)
        << statuses.join(", ").toStdString();

    // Back to training (a walk without a path may take a few rounds); the bot's own trips
    // count as no kill.
    for (int round = 0; round < 10 && !game([](Game& g) { return g.auto_hunt(); }); ++round) {
        bot.refresh_character();
        bot.run_auto_round();
    }
    EXPECT_TRUE(game([](Game& g) { return g.auto_hunt() && g.character().map_id == 2; }))
        << logs.mid(logs.size() - 30).join("\n").toStdString();
    EXPECT_EQ(logs.filter(QStringLiteral("Vừa bị PK")).size(), 0);
    EXPECT_TRUE(service->messages().empty());
}

TEST_F(BagTasksEndToEnd, TeleportsLandNearTheGateAndTheCounterWalksWalkTheRest)
{
    InstanceOptions o;
    o.number = 429;
    o.character.map_id = 2;
    o.character.pos_x = kPoint.x;
    o.character.pos_y = kPoint.y;
    Instance& instance = add_instance_in_world(o);
    instance.with_game([](Game& g) {
        g.set_arrival_spread(3, 5);
        return 0;
    });
    Dunmarrow& bot = attached_bot(429);
    const auto game = [&](auto f) { return instance.with_game(f); };
    const struct {
        const char* name;
        bool (Dunmarrow::*walk)();
        int map_id;
        gamesim::MapPoint counter;
    } walks[] = {{"shop", &Dunmarrow::go_to_sell_npc, gamesim::kShopMap, gamesim::kShopCounter},
                 {"refine master", &Dunmarrow::go_to_refine_npc, gamesim::kRefineMap,
                  gamesim::kRefineCounter}};
    for (const auto& w : walks) {
        SCOPED_TRACE(w.name);
        instance.clear_touches();
        const int teleports = game([](Game& g) { return g.teleports(); });
        EXPECT_TRUE((bot.*w.walk)());
        EXPECT_EQ(game([](Game& g) { return g.teleports(); }), teleports + 1);
        const gamesim::Character at = game([](Game& g) { return g.character(); });
        EXPECT_EQ(at.map_id, w.map_id);
        EXPECT_LE(std::abs(at.pos_x - w.counter.x), 1);
        EXPECT_LE(std::abs(at.pos_y - w.counter.y), 1);
        // Landed off the gate: the joystick walked there before the world map was opened.
        const std::vector<gamesim::Touch> touches = instance.touches();
        const int world_map = find_touch(touches, gamesim::tap_point(912, 171));
        ASSERT_GE(world_map, 0);
        int walked = 0;
        for (int i = 0; i < world_map; ++i)
            walked += touches[i].kind == gamesim::Touch::Kind::Press &&
                      find_touch({touches[i]}, gamesim::swipe_point(530, 345)) == 0;
        EXPECT_GT(walked, 0);
    }
}

TEST_F(BagTasksEndToEnd, SortingModeMergesStacksAndLogsOut)
{
    InstanceOptions o;
    o.number = 427;
    o.bag = {gamesim::stack_item("Jewel of Bless", 40, 0, 0, 14),
             gamesim::stack_item("Jewel of Bless", 30, 0, 1, 15),
             gamesim::stack_item("Jewel of Soul", 99, 0, 2, 16),
             gamesim::stack_item("Jewel of Soul", 7, 0, 3, 17)};
    Instance& instance = add_instance_in_world(o);
    write_setting("settings", "auto_Mode", "sortItems");
    Dunmarrow& bot = attached_bot(427);
    bot.refresh_character();
    bot.run_auto_round();

    instance.with_game([](Game& g) {
        std::map<std::string, std::vector<int>> counts;
        for (const BagItem& item : g.bag())
            counts[item.name].push_back(gamesim::stack_count(item));
        EXPECT_EQ(counts["Jewel of Bless"], std::vector<int>{70});
        std::sort(counts["Jewel of Soul"].begin(), counts["Jewel of Soul"].end());
        EXPECT_EQ(counts["Jewel of Soul"], (std::vector<int>{7, 99}));  // a full stack stays
        return 0;
    });
    // Logged out to the character selection, and from there back in.
    EXPECT_TRUE(statuses_of("status").contains("Logout"));
    EXPECT_EQ(instance.with_game([](Game& g) { return g.world_entries(); }), 2);
}

}  // namespace
}  // namespace bot_e2e
