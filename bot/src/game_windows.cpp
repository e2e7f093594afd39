// Bringing the screen back to the plain game view: open windows, the refine popup and the
// refine window.

#include "game_windows.h"

namespace {

namespace fields = game_fields;

struct UiWindow {
    const char* key;
    int flag_place;  // in the window block
    ScreenPoint close;
};

// In key order (upper-case keys first), the order in which they are closed.
constexpr UiWindow kWindows[] = {
    {"offset_C", 80, screen::kCloseCentreWindow},
    {"offset_Hoi", 68, screen::kCloseQuests},
    {"offset_M", fields::kMoveWindow, screen::kCloseMove},
    {"offset_PVP", 384, screen::kCloseCentreWindow},
    {"offset_caidat", 148, screen::kCloseOptions},
    {"offset_chat", fields::kChatWindow, screen::kCloseChat},
    {"offset_chinhtuyen", 332, screen::kCloseChannels},
    {"offset_cuahang", fields::kShopWindow, screen::kCloseCentreWindow},
    {"offset_event", 344, screen::kCloseEvent},
    {"offset_mall", 240, screen::kCloseMall},
    {"offset_master", 208, screen::kCloseMaster},
    {"offset_party", 328, screen::kCloseParty},
    {"offset_tinhche", fields::kRefineWindow, screen::kCloseCentreWindow},
    {"offset_tuido", fields::kBagWindow, screen::kCloseBag},
};

}  // namespace

GameWindows::GameWindows(BotAccount& bot_account, GameState& game_state, BotInput& bot_input)
    : account(bot_account), game(game_state), input(bot_input)
{
}

void GameWindows::check_ui_windows()
{
    if (!game.connected())
        return;
    close_open_windows();
    close_refine_popup();
    clear_refine_window();
}

void GameWindows::close_open_windows()
{
    for (const UiWindow& window : kWindows) {
        if (account.stopped())
            return;
        if (game.read(fields::window_flag(window.flag_place)) == 1)
            input.tap(window.close);
        account.wait_ms(50);
    }
}

void GameWindows::close_refine_popup()
{
    if (!game.is_refine_popup_open())
        return;
    for (const ScreenPoint& button : screen::kRefinePopupButtons) {
        if (account.stopped())
            return;
        input.press(button);
        if (!game.is_refine_popup_open())
            return;
    }
}

void GameWindows::clear_refine_window()
{
    const auto refine_flag = fields::window_flag(fields::kRefineWindow);
    for (int round = 0; round < 5 && !account.stopped(); ++round) {
        const std::optional<uint8_t> flag = game.read(refine_flag);
        if (!flag)
            break;
        if (*flag != 1)
            continue;
        input.tap_and_wait(screen::kCloseCentreWindow);
        if (game.read(refine_flag) != 1)
            continue;
        for (int x = screen::kRefineFirstSlotX; x <= screen::kRefineLastSlotX && !account.stopped();
             x += screen::kRefineSlotWidth) {
            input.tap_and_wait(screen::kBagClearSelection);
            input.tap_and_wait(x, screen::kRefineSlotY);
            if (!game.connected())
                continue;
            const std::optional<int32_t> selected = game.read(fields::item_selected);
            if (!selected) {
                account.log(QStringLiteral("Failed to read tui do"));
            } else if (*selected != 0) {
                input.tap_and_wait(screen::kRefineTakeBack);
            }
        }
    }
    account.wait_ms(50);
}

void GameWindows::open_from_menu(ScreenPoint entry, int wait_after)
{
    account.wait_ms(200);
    input.tap_and_wait(screen::kMenuButton);
    input.tap_and_wait(entry, wait_after);
}
