#pragma once
// Points of the game's screen the tasks touch, on the reference screen of 1067 by 600.
// The reference screen was measured on the emulator's window, whose title bar of 30 pixels
// is part of every y here; a tap leaves it out, and so must a swipe or a press made from
// these points.

struct ScreenPoint {
    int x;
    int y;
};

inline constexpr int kTitleBarHeight = 30;

namespace screen {

// The main menu and what it opens.
inline constexpr ScreenPoint kMenuButton{54, 61};
inline constexpr ScreenPoint kMenuBag{177, 110};
inline constexpr ScreenPoint kMenuMove{375, 186};
inline constexpr ScreenPoint kMenuLogout{264, 589};

// Close buttons of the game's windows.
inline constexpr ScreenPoint kCloseCentreWindow{583, 105};  // character, PvP, shop, refinery
inline constexpr ScreenPoint kCloseQuests{981, 115};
inline constexpr ScreenPoint kCloseMove{506, 73};
inline constexpr ScreenPoint kCloseOptions{924, 86};
inline constexpr ScreenPoint kCloseChat{780, 400};
inline constexpr ScreenPoint kCloseChannels{957, 103};
inline constexpr ScreenPoint kCloseEvent{924, 104};
inline constexpr ScreenPoint kCloseMall{1008, 90};
inline constexpr ScreenPoint kCloseMaster{1040, 86};
inline constexpr ScreenPoint kCloseParty{908, 84};
inline constexpr ScreenPoint kCloseBag{1023, 102};
// Buttons of the refine popup, tried in this order until it is gone.
inline constexpr ScreenPoint kRefinePopupButtons[] = {
    {535, 313}, {535, 431}, {535, 335}, {439, 258}, {535, 257}};

// The bag: its 8 by 8 slots, and the empty spot that clears a selection.
inline constexpr ScreenPoint kBagFirstSlot{660, 160};
inline constexpr int kBagSlotWidth = 50;
inline constexpr int kBagSlotHeight = 35;
constexpr ScreenPoint bag_slot(int row, int column)
{
    return {kBagFirstSlot.x + kBagSlotWidth * column, kBagFirstSlot.y + kBagSlotHeight * row};
}
inline constexpr ScreenPoint kBagClearSelection{945, 539};
inline constexpr ScreenPoint kBagFirstPage{673, 488};
inline constexpr ScreenPoint kEquippedItem{1010, 420};
inline constexpr ScreenPoint kItemAction{801, 489};  // refine or sell the selected item

// The chat.
inline constexpr ScreenPoint kChatOpen{266, 576};
inline constexpr ScreenPoint kChatInput{694, 83};
inline constexpr ScreenPoint kChatSend{783, 84};

// Login: the server list, the sub-servers (two columns), the characters.
inline constexpr ScreenPoint kServerList{536, 300};
inline constexpr ScreenPoint kServerFullConfirm{531, 369};
constexpr ScreenPoint sub_server(int number)  // 1 to 12
{
    return {number % 2 == 1 ? 520 : 740, 200 + 65 * ((number - 1) / 2)};
}
constexpr ScreenPoint character_row(int index)  // 0 to 4
{
    return {890, 164 + 58 * index};
}
inline constexpr ScreenPoint kStartGame{833, 555};

// The world map, opened from the mini map.
inline constexpr ScreenPoint kMiniMap{912, 171};
inline constexpr ScreenPoint kWorldMapZoomOut{114, 202};
inline constexpr ScreenPoint kCloseWorldMap{955, 117};
// The move window's rows of maps, at their y.
inline constexpr int kMoveListX = 150;

// Walking: a swipe from the character towards the side to walk to, by the signs of the
// way left to go on each axis (current minus target): [x sign + 1][y sign + 1].
inline constexpr ScreenPoint kWalkFrom{530, 375};
inline constexpr ScreenPoint kWalkTowards[3][3] = {
    // y ahead     y reached     y behind
    {{890, 375}, {650, 495}, {530, 495}},  // x ahead
    {{720, 245}, kWalkFrom, {390, 495}},   // x reached
    {{530, 195}, {390, 180}, {390, 375}},  // x behind
};

// The refinery: its slots along the top, the refine master, the refine button.
inline constexpr int kRefineSlotY = 160;
inline constexpr int kRefineFirstSlotX = 220;
inline constexpr int kRefineLastSlotX = 570;
inline constexpr int kRefineSlotWidth = 50;
inline constexpr ScreenPoint kRefineTakeBack{809, 487};
inline constexpr ScreenPoint kRefineMaster{663, 253};
inline constexpr ScreenPoint kRefineButton{390, 549};
inline constexpr ScreenPoint kRefineConfirm{436, 276};
inline constexpr ScreenPoint kRefinedItem{216, 157};
inline constexpr ScreenPoint kRefinePopupClose{530, 335};

// The shop.
inline constexpr ScreenPoint kShopKeeper{682, 256};
inline constexpr ScreenPoint kShopClearSelection{996, 535};
inline constexpr ScreenPoint kShopPopupClose{436, 297};
inline constexpr ScreenPoint kShopManaPotion{471, 160};
inline constexpr ScreenPoint kShopHealingPotion{319, 160};
inline constexpr ScreenPoint kShopBuy{808, 542};

}  // namespace screen
