#pragma once
// One round of the bot: log in again, sort the bag, or train on the map for the level and
// keep the item schedule.

#include <QSet>
#include <QString>

#include "bot_account.h"
#include "game_state.h"
#include "item_tasks.h"
#include "login.h"
#include "training.h"
#include "training_spot.h"

class BotRound {
public:
    BotRound(BotAccount& account, GameState& game, Login& login, Training& training,
             ItemTasks& items, TrainingSpot& spot);

    void run_auto_round();

private:
    bool choose_training_map();

    BotAccount& account;
    GameState& game;
    Login& login;
    Training& training;
    ItemTasks& items;
    TrainingSpot& spot;
    QSet<QString> unknown_maps_reported;
};
