/*
 * Tests of the simulated game's rules that drive a Game only through taps, presses and typed text
 * at reference-screen points, then check what its getters report. The login test walks the server
 * selection, the sub-server popup, the server-full popup and the character slot. Most other tests
 * start from game_in_world, which replays that walk, and cover windows, the bag, chat, the refine
 * popup, the menu's way back to the character selection and a stopped game. The last test checks
 * how parse_offsets reads hex text.
 */
#include <gtest/gtest.h>

#include "game_memory.h"
#include "gamesim/game_rules.h"

namespace gamesim {
namespace {

// Goes through tap_point, so (x, y) is a reference point as a bot sends it and lands 30 pixels
// higher.
void tap(Game& g, int x, int y) { g.tap(tap_point(x, y)); }
// A press starts and ends at one swipe point, which has no vertical shift.
void press(Game& g, int x, int y, int ms) { g.press(swipe_point(x, y), swipe_point(x, y), ms); }

// Replays the login: server popup, sub-server 1, the character's slot, then enter. The slot row's
// y is 164 + 58 * (slot - 1), so slot 3 gives 280, the tap that selects slot index 2 in the login
// test.
Game game_in_world(Character c = {})
{
    Game g(c);
    g.start();
    tap(g, 536, 300);
    tap(g, 520, 200);
    g.tap(tap_point(890, 164 + 58 * (c.slot - 1)));
    tap(g, 833, 555);
    return g;
}

TEST(GameRules, LoginWalksServerSubServerFullPopupAndSlot)
{
    Character c;
    c.slot = 3;
    c.map_id = 7;
    Game g(c);
    EXPECT_EQ(g.map_id(), -1);
    g.start();
    // Set after start(), so the next sub-server choice is answered by the full popup.
    g.events().server_full_times = 1;
    EXPECT_EQ(g.map_id(), kServerSelectionMap);

    tap(g, 520, 395);  // a sub-server before the popup is open does nothing
    EXPECT_FALSE(g.server_popup_open());
    tap(g, 536, 300);
    ASSERT_TRUE(g.server_popup_open());

    tap(g, 520, 395);  // Sub7, full
    EXPECT_TRUE(g.server_full_popup_open());
    EXPECT_EQ(g.map_id(), kServerSelectionMap);
    // This tap lands at y 339, the same screen point as the presses below, so only the length of
    // the touch differs.
    tap(g, 531, 369);            // a short touch on the popup's button is not enough
    press(g, 531, 339, 100);
    EXPECT_TRUE(g.server_full_popup_open());
    press(g, 531, 339, 500);     // the long press
    EXPECT_FALSE(g.server_full_popup_open());

    tap(g, 520, 395);
    EXPECT_EQ(g.subserver(), 7);
    ASSERT_EQ(g.map_id(), kCharacterSelectionMap);
    EXPECT_EQ(g.selected_slot(), 0);

    // selected_slot is 0, which is slot 1, but the character sits in slot 3, so entering does
    // nothing.
    tap(g, 833, 555);  // slot 1 holds no character of ours
    EXPECT_EQ(g.screen(), Screen::CharacterSelection);
    tap(g, 890, 280);
    EXPECT_EQ(g.selected_slot(), 2);
    tap(g, 833, 555);
    EXPECT_EQ(g.screen(), Screen::World);
    EXPECT_EQ(g.map_id(), 7);
    EXPECT_EQ(g.world_entries(), 1);
}

TEST(GameRules, SubServerButtonsFollowTheGrid)
{
    const struct {
        int number;
        int x;
        int y;
    } cases[] = {{1, 520, 200}, {2, 740, 200}, {7, 520, 395}, {12, 740, 525}};
    for (const auto& c : cases) {
        Game g;
        g.start();
        tap(g, 536, 300);
        // Fed straight as a screen point: the landing point of a reference tap is (x, y - 30), so
        // this is 2 pixels off on each axis.
        g.tap({c.x + 2, c.y - 30 - 2});  // scaled pixels drift a little
        EXPECT_EQ(g.subserver(), c.number) << c.x << "," << c.y;
        EXPECT_EQ(g.map_id(), kCharacterSelectionMap);
    }
}

TEST(GameRules, EveryWindowClosesAtItsOwnPoint)
{
    for (const GameWindow& w : game_windows()) {
        Game g = game_in_world();
        g.open_window(w.key);
        ASSERT_TRUE(g.window_open(w.key));
        g.tap(w.close);
        EXPECT_FALSE(g.window_open(w.key)) << w.key;
    }
    // A fixed count, so adding or dropping a window fails here.
    EXPECT_EQ(game_windows().size(), 14u);
}

TEST(GameRules, SharedClosePointClosesOneWindowPerTap)
{
    Game g = game_in_world();
    g.open_window("offset_C");
    g.open_window("offset_cuahang");
    // Both windows close at this point, and each tap closes only one of them.
    tap(g, 583, 105);
    EXPECT_FALSE(g.window_open("offset_C"));
    EXPECT_TRUE(g.window_open("offset_cuahang"));
    tap(g, 583, 105);
    EXPECT_FALSE(g.window_open("offset_cuahang"));
}

TEST(GameRules, BagOpensFromTheMenuAndSelectsTheItemUnderATap)
{
    Game g = game_in_world();
    BagItem potion;
    potion.value = 9;
    // Row 0, column 7: slot 7. The armour covers rows 2 to 5 and columns 0 to 1, so slot 41 is its
    // last slot.
    potion.first_column = potion.last_column = 7;
    potion.name = "Healing Potion";
    BagItem armour;
    armour.value = 40;
    armour.first_row = 2;
    armour.last_row = 5;
    armour.last_column = 1;
    g.set_bag({potion, armour});
    g.events().item_total_offset = 1;

    EXPECT_EQ(g.slot_value(7), 9);
    EXPECT_EQ(g.slot_value(5 * 8 + 1), 40);
    EXPECT_EQ(g.slot_value(6 * 8), 0);
    // Two items plus item_total_offset 1.
    EXPECT_EQ(g.item_total(), 3);

    tap(g, 710, 335);  // a slot while the bag is closed
    EXPECT_EQ(g.selected_item(), nullptr);
    // Opens the menu; the next tap opens the bag from it.
    tap(g, 54, 61);
    tap(g, 177, 110);
    ASSERT_TRUE(g.window_open("offset_tuido"));
    tap(g, 710, 335);  // row 5, column 1
    ASSERT_NE(g.selected_item(), nullptr);
    EXPECT_EQ(g.selected_item()->value, 40);
    tap(g, 945, 539);
    EXPECT_EQ(g.selected_item(), nullptr);
    tap(g, 1010, 160);
    ASSERT_NE(g.selected_item(), nullptr);
    EXPECT_EQ(g.selected_item()->name, "Healing Potion");
    tap(g, 1023, 102);
    EXPECT_FALSE(g.window_open("offset_tuido"));
    EXPECT_EQ(g.selected_item(), nullptr);
}

TEST(GameRules, ChatSendsWhatWasTypedIntoItsInput)
{
    Game g = game_in_world();
    // Ignored because no chat input has focus.
    g.input_text("ignored");
    tap(g, 266, 576);
    ASSERT_TRUE(g.window_open("offset_chat"));
    g.input_text("not focused");
    tap(g, 694, 83);
    // "%s" becomes a blank, as with Android's input text.
    g.input_text("/re%soffffff");
    tap(g, 783, 84);
    ASSERT_EQ(g.sent_chat().size(), 1u);
    EXPECT_EQ(g.sent_chat()[0], "/re offffff");
    tap(g, 780, 400);
    EXPECT_FALSE(g.window_open("offset_chat"));
}

TEST(GameRules, RefinePopupGivesWayAfterItsPresses)
{
    Game g = game_in_world();
    g.open_refine_popup();
    tap(g, 535, 313);  // a tap is no press
    EXPECT_TRUE(g.refine_popup_open());
    // With refine_popup_presses at its default of 2, the popup stays open after the first press
    // and closes after the second.
    g.press(tap_point(535, 313), tap_point(535, 313), 500);
    EXPECT_TRUE(g.refine_popup_open());
    g.press(tap_point(535, 431), tap_point(535, 431), 500);
    EXPECT_FALSE(g.refine_popup_open());
}

TEST(GameRules, MenuLeavesTheWorldForTheCharacterSelection)
{
    Character c;
    c.slot = 2;
    Game g = game_in_world(c);
    g.open_window("offset_party");
    // The menu's way out then lands on map 54 instead of 74.
    g.events().character_selection_map = kCharacterSelectionMapAlt;
    tap(g, 54, 61);
    tap(g, 264, 589);
    EXPECT_EQ(g.map_id(), kCharacterSelectionMapAlt);
    // Slot 2 keeps its index, 1, so entering right away works.
    EXPECT_EQ(g.selected_slot(), 1);
    EXPECT_FALSE(g.window_open("offset_party"));
    tap(g, 833, 555);
    EXPECT_EQ(g.screen(), Screen::World);
}

TEST(GameRules, StoppedGameIgnoresInputAndRestartsOnServerSelection)
{
    Game g = game_in_world();
    g.force_stop();
    EXPECT_FALSE(g.running());
    tap(g, 536, 300);
    EXPECT_FALSE(g.server_popup_open());
    g.start();
    // A fresh start begins with the server popup closed.
    EXPECT_EQ(g.map_id(), kServerSelectionMap);
    EXPECT_FALSE(g.server_popup_open());
}

TEST(GameMemoryLayout, OffsetsAreReadAsTheServiceDeliversThem)
{
    // Accepts a 0x prefix, a leading blank and either letter case; text over 32 bits and text that
    // is not hex are left out of the result instead of raising an error.
    const auto offsets = parse_offsets({{"add_idmap", "0x1C3F0B4"},
                                        {"add_chat", " ff"},
                                        {"add_auto", "1a2B"},
                                        {"add_posmap", "100000000"},  // above 32 bits
                                        {"add_party", "zz"}});
    EXPECT_EQ(offsets.at("add_idmap"), 0x1C3F0B4u);
    EXPECT_EQ(offsets.at("add_chat"), 0xFFu);
    EXPECT_EQ(offsets.at("add_auto"), 0x1A2Bu);
    EXPECT_EQ(offsets.count("add_posmap"), 0u);
    EXPECT_EQ(offsets.count("add_party"), 0u);
}

}  // namespace
}  // namespace gamesim
