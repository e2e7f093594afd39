#pragma once
// The bag: the scan of its slot map, the probe that makes the game load its items, the
// free-slot count with its error handling, and the chat command typed after a login.

#include <QVector>

#include <functional>
#include <optional>

#include "bot/bag_item.h"
#include "bot_account.h"
#include "bot_input.h"
#include "device/stopwatch.h"
#include "game_state.h"
#include "game_windows.h"

class Bag {
public:
    enum class Found { No, Yes, ReadFailed };

    // `relog` chooses the character again, which makes the game load the bag afresh.
    Bag(BotAccount& account, GameState& game, BotInput& input, GameWindows& windows,
        std::function<void()> relog);

    void follow_clock(const WaitClock* clock);

    QVector<BagItem> list_bag_items();
    bool check_bag();
    int check_bag_slots();
    // The probe; when nothing was found, the game windows are closed again. A failed read
    // ends it with ReadFailed and counts toward attaching again.
    Found bag_check();
    // False when its time ran out with the chat window unreadable (failed reads count
    // toward attaching again): the command was not sent.
    bool chat_re_off();

private:
    Found probe_bag();
    std::optional<bool> pick_item_on_slot(ScreenPoint slot);

    BotAccount& account;
    GameState& game;
    BotInput& input;
    GameWindows& windows;
    std::function<void()> relog;
    Stopwatch bag_relog_timer;
    Stopwatch bag_notice_timer;
    int bag_errors = 0;
};
