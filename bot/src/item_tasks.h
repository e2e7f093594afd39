#pragma once
// Emptying the bag while training: the schedule, the walks to the shop and the refine
// master, refining, selling, buying potions and merging stacks.

#include <QVector>

#include <functional>

#include "bag.h"
#include "bot/bag_item.h"
#include "bot/walking_path.h"
#include "bot_account.h"
#include "bot_input.h"
#include "device/stopwatch.h"
#include "game_state.h"
#include "game_windows.h"
#include "training.h"
#include "training_spot.h"

class ItemTasks {
public:
    ItemTasks(BotAccount& account, GameState& game, BotInput& input, GameWindows& windows,
              Bag& bag, Training& training, TrainingSpot& spot);

    void follow_clock(const WaitClock* clock);

    void schedule_refine();
    bool go_to_sell_npc();
    bool go_to_refine_npc();
    void refine_items();
    void sell_items();
    void buy_potions();
    void sort_items();

private:
    struct CounterWalk;
    // A counter where multi-slot items are dealt with one by one (refine master, shop).
    struct ItemCounter {
        ScreenPoint popup_close;
        ScreenPoint clear_selection;
        std::function<bool()> is_open;
        std::function<void()> reopen;
        std::function<void()> act;  // the item is selected
    };
    bool walk_to_counter(const CounterWalk& walk);
    void counter_by_world_map(const CounterWalk& walk);
    void work_multi_slot_items(const QVector<BagItem>& items, const ItemCounter& counter);

    BotAccount& account;
    GameState& game;
    BotInput& input;
    GameWindows& windows;
    Bag& bag;
    Training& training;
    TrainingSpot& spot;
    Stopwatch refine_schedule_timer;
    Stopwatch refine_timer;
    bool refined = false;
};
