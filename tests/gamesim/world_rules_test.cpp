// The world's rules: walking over time, the game's own walk, auto-hunt drift, teleport,
// kills, the counters and the bag's stacks.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gamesim/game_rules.h"

namespace gamesim {
namespace {

// Checks the game simulator's world rules by driving a Game with taps and swipes at
// reference-screen points, then reading back the character's cell, its map, the open windows and
// the game's counters. Each test gets its game from game_in_world, which builds a Character at a
// chosen cell, starts the Game and taps through the opening screens until the world screen shows;
// tap, press and where are thin wrappers over the Game calls. Time only moves through advance,
// which takes an absolute clock in milliseconds, so walking, auto-walk and auto-hunt results
// depend on the clock value passed and on when a press began. Bag, shop and refine tests seed the
// bag with set_bag and then select and move items by tapping slots.
void tap(Game& g, int x, int y) { g.tap(tap_point(x, y)); }
void press(Game& g, int x, int y, int ms) { g.press(swipe_point(x, y), swipe_point(x, y), ms); }
MapPoint where(const Game& g) { return {g.character().pos_x, g.character().pos_y}; }

// The four taps after start are the reference-screen spots of the steps that lead into the world;
// the EXPECT_EQ fails the calling test, not this helper, if any step lands elsewhere.
Game game_in_world(MapPoint at = {120, 80})
{
    Character c;
    c.pos_x = at.x;
    c.pos_y = at.y;
    Game g(c);
    g.start();
    tap(g, 536, 300);
    tap(g, 520, 200);
    tap(g, 890, 164);
    tap(g, 833, 555);
    EXPECT_EQ(g.screen(), Screen::World);
    return g;
}

TEST(WorldRules, JoystickWalksItsDirectionForTheSwipesDuration)
{
    // The bot's eight swipe ends from the pad and the map direction each walks.
    const struct {
        int x, y, dx, dy;
    } cases[] = {{890, 345, 1, 1},  {650, 465, 1, 0},   {530, 465, 1, -1}, {390, 465, 0, -1},
                 {390, 345, -1, -1}, {390, 150, -1, 0}, {530, 165, -1, 1}, {720, 215, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Game g = game_in_world();
        g.advance(1000);
        // The press begins at the current clock, 1000, and holds until 2000; at clock 1500 half
        // the hold has passed and one cell has been walked, so a hold walks two cells per second.
        g.press(swipe_point(530, 345), swipe_point(c.x, c.y), 1000);
        g.advance(1500);  // halfway: one cell
        EXPECT_EQ(where(g), (MapPoint{120 + c.dx, 80 + c.dy}));
        // Clock 5000 is three seconds after the finger lifted at 2000, yet the position must still
        // be exactly two cells away, so walking stops with the press.
        g.advance(5000);  // the finger lifted after a second: two cells, no more
        EXPECT_EQ(where(g), (MapPoint{120 + 2 * c.dx, 80 + 2 * c.dy}));
        EXPECT_FALSE(g.walking());
    }
    // A drag that starts away from the pad walks nowhere.
    Game g = game_in_world();
    // The drag starts at 200,200, away from the pad, so even a full second of movement leaves the
    // character on its cell.
    g.press(swipe_point(200, 200), swipe_point(400, 200), 1000);
    g.advance(3000);
    EXPECT_EQ(where(g), (MapPoint{120, 80}));
}

TEST(WorldRules, TeleportTakesTheRowAtTheListsScroll)
{
    Game g = game_in_world();
    tap(g, 54, 61);
    tap(g, 375, 186);
    ASSERT_TRUE(g.window_open("offset_M"));
    // The scroll decides which row lies under a tap, so the same tap height picks different
    // destinations at different scrolls.
    g.set_move_scroll(83);
    tap(g, 150, 180);  // Dungeon at scroll 83 (Loren_Market at scroll 0)
    EXPECT_EQ(g.character().map_id, 1);
    // Tolerates a landing up to two cells off on each axis, since a teleport may land around its
    // arrival point rather than on it.
    const auto near = [](MapPoint p, MapPoint arrival) {
        return std::abs(p.x - arrival.x) <= 2 && std::abs(p.y - arrival.y) <= 2;
    };
    EXPECT_TRUE(near(where(g), kDefaultArrival));
    EXPECT_FALSE(g.window_open("offset_M"));
    // The counter goes up once per completed teleport; the second teleport below is not checked
    // against it.
    EXPECT_EQ(g.teleports(), 1);

    tap(g, 54, 61);
    tap(g, 375, 186);
    g.set_move_scroll(0);
    tap(g, 150, 300);
    EXPECT_EQ(g.character().map_id, kShopMap);
    EXPECT_TRUE(near(where(g), kShopGate));
}

TEST(WorldRules, TeleportsLandAroundTheirArrivalPointAsTheSeedSays)
{
    // Runs thirty teleports to the same row with the given spread and seed and records each
    // landing cell in order.
    const auto landings = [](int spread, unsigned seed) {
        Game g = game_in_world();
        g.set_arrival_spread(spread, seed);
        std::vector<MapPoint> out;
        for (int i = 0; i < 30; ++i) {
            tap(g, 54, 61);
            tap(g, 375, 186);
            g.set_move_scroll(0);
            tap(g, 150, 300);  // Elbeland
            out.push_back(where(g));
        }
        return out;
    };
    const std::vector<MapPoint> first = landings(3, 7);
    // Equal seeds must give the same thirty landings and a different seed a different sequence, so
    // the spread is drawn from the seeded generator.
    EXPECT_EQ(landings(3, 7), first);
    EXPECT_NE(landings(3, 8), first);
    int off_gate = 0;
    for (const MapPoint& p : first) {
        // No landing may lie more than the spread, three cells, from the gate on either axis.
        EXPECT_LE(std::abs(p.x - kShopGate.x), 3);
        EXPECT_LE(std::abs(p.y - kShopGate.y), 3);
        off_gate += !(p == kShopGate);
    }
    // More than twenty of the thirty landings must miss the gate itself, so a spread of three
    // really moves the character.
    EXPECT_GT(off_gate, 20);
    // A spread of zero puts every landing exactly on the gate, whatever the seed.
    for (const MapPoint& p : landings(0, 7))
        EXPECT_EQ(p, kShopGate);
}

TEST(WorldRules, WorldMapWalksToATappedPlaceOrAMarker)
{
    Game g = game_in_world(kShopGate);
    g.character().map_id = kShopMap;
    tap(g, 912, 171);
    ASSERT_TRUE(g.world_map_open());
    // The point is given as a fraction of the reference screen size, so it stays correct if the
    // reference width or height changes.
    g.tap({static_cast<int>(0.528 * kReferenceWidth), static_cast<int>(0.361 * kReferenceHeight)});
    tap(g, 955, 117);
    EXPECT_FALSE(g.world_map_open());
    EXPECT_TRUE(g.auto_walking());
    g.advance(1000);
    const double d0 = std::hypot(kShopGate.x - kShopCounter.x, kShopGate.y - kShopCounter.y);
    const double d1 = std::hypot(where(g).x - kShopCounter.x, where(g).y - kShopCounter.y);
    // After one second the distance to the counter must have shrunk by about
    // kAutoWalkCellsPerSecond, with one cell of slack for a path that is not a straight line.
    EXPECT_NEAR(d0 - d1, kAutoWalkCellsPerSecond, 1.0);
    g.advance(60000);
    EXPECT_EQ(where(g), kShopCounter);

    // Anywhere else on the map: that fraction of its 256 cells.
    tap(g, 912, 171);
    // On a 256-cell map this point reads as half across and a quarter down, 128 and 64, and this
    // time a tap on the map alone sets the destination.
    g.tap({534, 150});  // a half across, a quarter down
    g.advance(200000);
    EXPECT_EQ(where(g), (MapPoint{128, 64}));
}

TEST(WorldRules, AutoHuntDriftsWithinItsRadiusAndAKillEndsIt)
{
    Game g = game_in_world({50, 50});
    // With a radius of 3 around 50,50 the drift must keep both coordinates between 47 and 53 at
    // every one of the 200 one-second steps.
    g.events().hunt_drift_radius = 3;
    g.set_auto_hunt(true, {50, 50});
    bool moved = false;
    for (int t = 1; t <= 200; ++t) {
        // The advance results are OR-ed together, so at least one step of the 200 must report
        // true.
        moved = g.advance(t * 1000) || moved;
        ASSERT_LE(std::abs(where(g).x - 50), 3);
        ASSERT_LE(std::abs(where(g).y - 50), 3);
    }
    EXPECT_TRUE(moved);

    // A kill sends the character to the town's safe spot inside the safe zone, turns auto-hunt off
    // and counts one death.
    g.kill_character();
    EXPECT_EQ(g.character().map_id, kTownMap);
    EXPECT_TRUE(g.character().safe_zone);
    EXPECT_FALSE(g.auto_hunt());
    EXPECT_EQ(where(g), kTownSafeSpot);
    EXPECT_EQ(g.deaths(), 1);
}

TEST(WorldRules, ShopSellsAndSellsPotionsOnlyAtItsCounter)
{
    Game g = game_in_world(kShopGate);
    g.character().map_id = kShopMap;
    BagItem sword;
    sword.value = 30;
    sword.last_row = 2;
    sword.name = "Excellent Sword";
    g.set_bag({sword});
    // The character still stands on the gate, so this tap must not open the shop; the same tap at
    // the counter opens both the shop and the bag window.
    tap(g, 682, 256);  // away from the counter
    EXPECT_FALSE(g.window_open("offset_cuahang"));
    g.character().pos_x = kShopCounter.x;
    g.character().pos_y = kShopCounter.y;
    tap(g, 682, 256);
    ASSERT_TRUE(g.window_open("offset_cuahang"));
    ASSERT_TRUE(g.window_open("offset_tuido"));

    // Selects the sword in the bag's first slot; the next tap sells it, emptying the bag and
    // recording its name.
    tap(g, 660, 160);
    ASSERT_NE(g.selected_item(), nullptr);
    tap(g, 801, 489);
    EXPECT_TRUE(g.bag().empty());
    EXPECT_EQ(g.sold(), std::vector<std::string>{"Excellent Sword"});

    // Selecting a shop slot makes the shop's item, here the Mana Potion, the selected item; each
    // tap at 808,542 buys the selected one, so two slots give two purchases in order.
    tap(g, 471, 160);
    ASSERT_NE(g.selected_item(), nullptr);
    EXPECT_EQ(g.selected_item()->name, "Mana Potion");
    tap(g, 808, 542);
    tap(g, 319, 160);
    tap(g, 808, 542);
    EXPECT_EQ(g.bought(), (std::vector<std::string>{"Mana Potion", "Healing Potion"}));
    // The two bought potions carry the values 201 and 202 in the first two bag slots.
    EXPECT_EQ(g.slot_value(0), 201);
    EXPECT_EQ(g.slot_value(1), 202);
}

TEST(WorldRules, RefiningSucceedsOrLosesTheItemByItsOdds)
{
    for (const int percent : {100, 0}) {
        SCOPED_TRACE(percent);
        Game g = game_in_world(kRefineCounter);
        g.character().map_id = kRefineMap;
        // Odds of 100 and 0 make the outcome certain, so each pass tests one branch, with seed 7
        // held fixed.
        g.set_refine_odds(percent, 7);
        BagItem bow;
        bow.value = 31;
        bow.last_row = 2;
        bow.name = "Bow";
        g.set_bag({bow});
        tap(g, 663, 253);
        ASSERT_TRUE(g.window_open("offset_tinhche"));
        tap(g, 660, 160);
        tap(g, 801, 489);  // into the refine slot
        EXPECT_TRUE(g.bag().empty());
        // Moving the bow into the refine slot sets the shown rate to 50, and any finished attempt
        // resets it to 0.
        EXPECT_EQ(g.refine_rate(), 50);
        // The half-second press and the tap that follows run the refine attempt.
        press(g, 436, 246, 500);
        tap(g, 216, 157);
        if (percent == 100) {
            ASSERT_NE(g.selected_item(), nullptr);
            // On success the refined item is left selected, with " +1" added to its name, and this
            // tap puts it back into the bag; on failure nothing is selected and the item is gone.
            tap(g, 801, 489);  // back into the bag
            ASSERT_EQ(g.bag().size(), 1u);
            EXPECT_EQ(g.bag()[0].name, "Bow +1");
            EXPECT_EQ(g.refine_successes(), 1);
        } else {
            EXPECT_EQ(g.selected_item(), nullptr);
            EXPECT_TRUE(g.bag().empty());
            EXPECT_EQ(g.refine_failures(), 1);
        }
        EXPECT_EQ(g.refine_rate(), 0);
    }
}

TEST(WorldRules, DraggingAStackOntoAnotherFillsItUpToAFullStack)
{
    Game g = game_in_world();
    g.set_bag({stack_item("Jewel of Bless", 60, 0, 0), stack_item("Jewel of Bless", 50, 0, 1),
               stack_item("Jewel of Soul", 5, 0, 2)});
    tap(g, 54, 61);
    tap(g, 177, 110);
    // Dragging the 50 onto the 60 gives 110, more than a full stack, so the target fills to
    // kFullStack and the dragged stack keeps the remaining 11.
    g.press(tap_point(710, 160), tap_point(660, 160), 1000);  // 50 onto 60: 99 and 11 left
    ASSERT_EQ(g.bag().size(), 3u);
    EXPECT_EQ(stack_count(g.bag()[0]), kFullStack);
    EXPECT_EQ(stack_count(g.bag()[1]), 11);
    // The drag targets a stack of a different name, so neither stack changes and the Jewel of Soul
    // keeps its 5.
    g.press(tap_point(760, 160), tap_point(710, 160), 1000);  // another item: nothing moves
    EXPECT_EQ(stack_count(g.bag()[2]), 5);
    g.set_bag({stack_item("Jewel of Bless", 3, 0, 0), stack_item("Jewel of Bless", 4, 1, 0)});
    // Here 4 onto 3 gives 7, within a full stack, so the dragged stack merges away and the bag
    // keeps a single entry.
    g.press(tap_point(660, 195), tap_point(660, 160), 1000);
    ASSERT_EQ(g.bag().size(), 1u);
    EXPECT_EQ(stack_count(g.bag()[0]), 7);
}

}  // namespace
}  // namespace gamesim
