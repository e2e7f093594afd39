#pragma once
// Logging the account into the game world, leaving it, and noticing a closed game.

#include <QString>

#include "bag.h"
#include "bot_account.h"
#include "bot_input.h"
#include "device/stopwatch.h"
#include "game_state.h"
#include "game_windows.h"
#include "instance_link.h"
#include "training_spot.h"

class Login {
public:
    Login(BotAccount& account, InstanceLink& link, GameState& game, BotInput& input,
          GameWindows& windows, Bag& bag, TrainingSpot& spot);

    void follow_clock(const WaitClock* clock) { game_check_timer.follow(clock); }

    bool login_game();
    void logout_game();
    void check_game_closed();

private:
    BotAccount& account;
    InstanceLink& link;
    GameState& game;
    BotInput& input;
    GameWindows& windows;
    Bag& bag;
    TrainingSpot& spot;
    // Login choices, read from the account's group at every attempt.
    QString server = QStringLiteral("Devias");
    QString subserver = QStringLiteral("Sub1");
    int character_slot = 1;
    bool check_now = true;
    Stopwatch game_check_timer;
};
