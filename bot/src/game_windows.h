#pragma once
// Bringing the screen back to the plain game view (open windows, the refine popup, the
// refine window), and the main menu's entries.

#include "bot_account.h"
#include "bot_input.h"
#include "game_state.h"
#include "screen_points.h"

class GameWindows {
public:
    GameWindows(BotAccount& account, GameState& game, BotInput& input);

    void check_ui_windows();
    void close_open_windows();
    void close_refine_popup();
    void clear_refine_window();
    // Opens the main menu and taps `entry` in it, then waits `wait_after`.
    void open_from_menu(ScreenPoint entry, int wait_after = 500);

private:
    BotAccount& account;
    GameState& game;
    BotInput& input;
};
