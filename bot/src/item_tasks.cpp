// Emptying the bag while training: the schedule, the walks to the shop and the refine
// master, refining, selling, buying potions and merging stacks.

#include <QMap>

#include <cmath>
#include <limits>

#include "item_tasks.h"
#include "setting_numbers.h"
#include "device/settings_schema.h"

namespace {

// The timings are in milliseconds on the bot's clock: the schedule is checked at most every 30 s,
// and a walk to a counter gives up after 60 s.
constexpr int kScheduleRateMs = 30000;
constexpr int kCounterWalkLimitMs = 60000;
constexpr int kCounterAutoWalkLimitMs = 30000;
constexpr int kCounterAutoWalkMaxStill = 5;
constexpr int kUnreadableMapWaitMs = 1000;
// A teleport lands near the map's gate, not on it: from this close the walk steps there.
constexpr int kGateLandingReach = 7;
// Each item gets 10 s at a counter, and buying potions gets 30 s in all. A count of 99 is a full
// stack, and merging stops once more than 10 merges are done.
constexpr int kItemLimitMs = 10000;
constexpr int kPotionLimitMs = 30000;
constexpr int kFullStack = 99;
constexpr int kMostMerges = 10;

// The straight-line distance truncated toward zero: (0,0) to (3,4) gives 5, and (0,0) to (1,1)
// gives 1.
int whole_distance(const MapPoint& a, const MapPoint& b)
{
    return static_cast<int>(
        std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y));
}

// Only items covering more than one row or column are refined and sold; sorting takes only
// single-slot items.
bool is_multi_slot(const BagItem& item)
{
    return item.last_row != item.first_row || item.last_column != item.first_column;
}

ScreenPoint tap_point(const BagItem& item)
{
    return screen::bag_slot(item.first_row, item.first_column);
}

// The tap counter of the item loops: k runs 0..5, and k 0 taps the bag's first page.
void step_counter(int& k) { k = k + 1 > 5 ? 0 : k + 1; }

// Names with either of the first two markers are always sold. Any other item is sold only when its
// name lacks "Zen" and its price text, once trimmed, is exactly "Selling Price: 1".
bool marked_for_sale(const QString& name, const QString& price)
{
    if (name.contains(QStringLiteral("Đồ hoàn hảo")) || name.contains(QStringLiteral("Excellent")))
        return true;
    return !name.contains(QStringLiteral("Zen")) &&
           price.trimmed() == QLatin1String("Selling Price: 1");
}

}  // namespace

// The counter's map and log line, the counter's tile, the tile of the gate that teleports land
// near, and the screen fractions to tap on the world map to auto-walk to the counter.
struct ItemTasks::CounterWalk {
    const char* map;
    const char* log_line;
    MapPoint counter;
    MapPoint gate;
    float world_x;
    float world_y;
};

ItemTasks::ItemTasks(BotAccount& bot_account, GameState& game_state, BotInput& bot_input,
                     GameWindows& game_windows, Bag& account_bag, Training& account_training,
                     TrainingSpot& training_spot)
    : account(bot_account),
      game(game_state),
      input(bot_input),
      windows(game_windows),
      bag(account_bag),
      training(account_training),
      spot(training_spot)
{
    // Backdated so the first schedule_refine call is not skipped for the rate limit.
    refine_schedule_timer.backdate(kScheduleRateMs);
}

void ItemTasks::follow_clock(const WaitClock* clock)
{
    refine_schedule_timer.follow(clock);
    refine_timer.follow(clock);
}

// Runs at most once per 30 s, and not at all when refine_on_slots is "0". The timer is due when it
// is on, minutes > 0 and more than minutes × 60000 ms have passed; 15 minutes means more than
// 900000 ms. When it is not due, the bag count must be at most refine_slots: with refine_slots 5,
// a count of 3 goes on and a count of 8 returns. Refining is skipped when only_sell is "1";
// selling and buying follow either way.
void ItemTasks::schedule_refine()
{
    if (refine_schedule_timer.elapsed_ms() < kScheduleRateMs)
        return;
    refine_schedule_timer.restart();
    using namespace setting_keys::account;
    if (account.account_setting(refine_on_slots.name, refine_on_slots.bot_default) ==
        QLatin1String("0"))
        return;
    constexpr int kAny = std::numeric_limits<int>::max();
    const int minutes = account.account_number(refine_timer_minutes.name,
                                               refine_timer_minutes.bot_default, 0, kAny);
    const bool timer_due =
        account.account_setting(refine_on_timer.name, refine_on_timer.bot_default) ==
            QLatin1String("1") &&
        minutes > 0 && refine_timer.elapsed_ms() > int64_t{minutes} * 60000;
    if (!timer_due) {
        const int free = bag.check_bag_slots();
        if (account.account_number(refine_slots.name, refine_slots.bot_default, 0, kAny) < free)
            return;
    }
    refine_timer.restart();
    if (account.account_setting(only_sell.name, only_sell.bot_default) != QLatin1String("1"))
        refine_items();
    sell_items();
    buy_potions();
}

bool ItemTasks::go_to_sell_npc()
{
    static const CounterWalk shop{"Elbeland", "Di chuyển đi bán đồ", {44, 228}, {55, 210},
                                  0.528f, 0.361f};
    return walk_to_counter(shop);
}

bool ItemTasks::go_to_refine_npc()
{
    static const CounterWalk master{"Loren_Market", "Di chuyển đi tinh luyện", {109, 131},
                                    {128, 123}, 0.465f, 0.373f};
    return walk_to_counter(master);
}

// Leaves the training spot, then loops for up to 60 s. Off the map, it turns auto hunt off and
// teleports, unless the map id is unreadable. On the map, it reads the position and steps
// according to the distance. Within 1 tile of the counter it has arrived, and within 7 it walks
// there. Otherwise it acts by the distance to the gate: at the gate it uses the world map, within
// 7 it walks to the gate, and farther away it teleports again. With the counter at (44,228),
// standing at (50,228) gives a distance of 6, so it walks to the counter.
bool ItemTasks::walk_to_counter(const CounterWalk& walk)
{
    spot.leave();
    const QString map = QString::fromUtf8(walk.map);
    account.log(QString::fromUtf8(walk.log_line));
    const int64_t begun = account.clock()->now_ms();
    while (!account.stopped()) {
        if (account.clock()->now_ms() - begun > kCounterWalkLimitMs)
            return false;
        if (!game.is_in_map(map)) {
            if (game.read_map_id() == -1) {
                // Nothing to act on until the map reads again.
                account.wait_ms(kUnreadableMapWaitMs);
                continue;
            }
            if (game.is_auto_on())
                game.set_auto_hunt(false, 0, 0);
            training.teleport(map);
            if (!game.is_in_map(map))
                continue;
        }
        const int x = game.read_pos_x();
        account.wait_ms(10);
        const int y = game.read_pos_y();
        account.wait_ms(10);
        // A failed read gives -1, and the position is read again on the next pass.
        if (x < 0 || y < 0)
            continue;
        const MapPoint here{x, y};
        const int d = whole_distance(here, walk.counter);
        if (d <= 1)
            return true;
        if (d <= 7) {
            training.move_to_point(walk.counter.x, walk.counter.y, map, true);
            continue;
        }
        const int c = whole_distance(here, walk.gate);
        if (c <= 1)
            counter_by_world_map(walk);
        else if (c <= kGateLandingReach)
            training.move_to_point(walk.gate.x, walk.gate.y, map, true);
        else
            training.teleport(map);
    }
    return false;
}

// Taps the counter's place on the world map, then follows the auto-walk for up to 30 s until it is
// within 1.0 of the counter.
void ItemTasks::counter_by_world_map(const CounterWalk& walk)
{
    if (!training.open_world_map())
        return;
    input.tap_fraction(walk.world_x, walk.world_y);
    account.wait_ms(1000);
    training.close_world_map();
    MapPoint last{};
    training.follow_auto_walk(walk.counter, kCounterAutoWalkLimitMs, kCounterAutoWalkMaxStill,
                              [](double d) { return d <= 1.0; }, &last);
    training.close_world_map();
}

// Gives each multi-slot item at most 10 s and two selection attempts at a counter; once
// the item is selected, `act` deals with it and the next item follows.
void ItemTasks::work_multi_slot_items(const QVector<BagItem>& items, const ItemCounter& counter)
{
    // `k` runs on across all the items, so the bag's first page is tapped on every sixth selection
    // attempt overall, not once per item.
    int k = 0;
    for (const BagItem& item : items) {
        if (account.stopped())
            break;
        if (!is_multi_slot(item))
            continue;
        const ScreenPoint at = tap_point(item);
        int attempts = 0;
        const int64_t begun = account.clock()->now_ms();
        // Reopening the counter does not count as an attempt, so a counter that will not open uses
        // up the item's 10 s. Two failed selections move on to the next item, and a selected item
        // gets `act` once.
        while (!account.stopped() && account.clock()->now_ms() - begun <= kItemLimitMs) {
            if (game.is_refine_popup_open())
                input.press(counter.popup_close);
            if (!counter.is_open()) {
                counter.reopen();
                continue;
            }
            if (attempts >= 2)
                break;
            if (k == 0)
                input.tap_and_wait(screen::kBagFirstPage);
            step_counter(k);
            input.tap_and_wait(counter.clear_selection);
            input.tap_and_wait(at);
            if (game.read_item_slot_value()) {
                counter.act();
                break;
            }
            ++attempts;
        }
    }
}

void ItemTasks::refine_items()
{
    account.log(QStringLiteral("Tinh luyen"));
    // A failed walk skips refining, but `refined` is still checked after it.
    if (go_to_refine_npc()) {
        account.status(StatusKey::Status, QStringLiteral("Refinery"));
        const QVector<BagItem> items = bag.list_bag_items();
        windows.check_ui_windows();
        ItemCounter master;
        master.popup_close = screen::kRefinePopupClose;
        master.clear_selection = screen::kBagClearSelection;
        master.is_open = [this] { return game.is_refine_open() && game.is_bag_open(); };
        master.reopen = [this] {
            windows.check_ui_windows();
            input.tap_and_wait(screen::kRefineMaster);
        };
        master.act = [this] {
            account.log(QStringLiteral("Item: ") + game.read_item_name());
            input.tap_and_wait(screen::kItemAction);
            // A rate of 0 or less, or a failed read, leaves the item unrefined.
            if (game.read_refine_rate() <= 0)
                return;
            input.tap_and_wait(screen::kRefineButton, 1000);
            input.press(screen::kRefineConfirm, 1000);
            input.tap_and_wait(screen::kRefinedItem);
            // After refining, tapping the refined item's place selects something only when the
            // refine succeeded, and the item action is then taken on it.
            if (game.read_item_slot_value()) {
                input.tap_and_wait(screen::kItemAction);
                account.log(QStringLiteral("Refinery success!"));
                refined = true;
            } else {
                account.log(QStringLiteral("Refinery fail!"));
            }
            windows.check_ui_windows();
        };
        work_multi_slot_items(items, master);
        windows.check_ui_windows();
    }
    if (refined && !account.stopped())
        sort_items();
}

void ItemTasks::sell_items()
{
    if (!go_to_sell_npc())
        return;
    account.status(StatusKey::Status, QStringLiteral("Sell items"));
    const QVector<BagItem> items = bag.list_bag_items();
    windows.check_ui_windows();
    ItemCounter shop;
    shop.popup_close = screen::kShopPopupClose;
    shop.clear_selection = screen::kShopClearSelection;
    shop.is_open = [this] { return game.is_shop_open() && game.is_bag_open(); };
    shop.reopen = [this] { input.tap_and_wait(screen::kShopKeeper); };
    shop.act = [this] {
        const QString name = game.read_item_name();
        const QString price = game.read_item_price();
        account.log(QStringLiteral("Item: ") + name);
        if (marked_for_sale(name, price))
            input.tap_and_wait(screen::kItemAction);
    };
    work_multi_slot_items(items, shop);
    windows.check_ui_windows();
}

void ItemTasks::buy_potions()
{
    if (!go_to_sell_npc())
        return;
    account.status(StatusKey::Status, QStringLiteral("Mua máu và mana"));
    windows.check_ui_windows();
    bool mana = false;
    bool healing = false;
    const int64_t begun = account.clock()->now_ms();
    // The loop ends when both potions have been bought, on a stop, or after 30 s. A bought potion
    // is not tried again, and a failed healing selection starts the next pass.
    while (!account.stopped() && account.clock()->now_ms() - begun <= kPotionLimitMs) {
        if (game.is_refine_popup_open())
            input.press(screen::kShopPopupClose);
        if (!game.is_shop_open() || !game.is_bag_open()) {
            input.tap_and_wait(screen::kShopKeeper);
            continue;
        }
        if (!mana) {
            input.tap_and_wait(screen::kShopClearSelection);
            input.tap_and_wait(screen::kShopManaPotion);
            if (game.read_item_slot_value()) {
                const QString name = game.read_item_name();
                account.log(QStringLiteral("Item: ") + name);
                if (name.contains(QStringLiteral("Mana Potion"))) {
                    input.tap_and_wait(screen::kShopBuy);
                    mana = true;
                }
            }
        }
        if (!healing) {
            input.tap_and_wait(screen::kShopClearSelection);
            input.tap_and_wait(screen::kShopHealingPotion);
            if (!game.read_item_slot_value())
                continue;
            const QString name = game.read_item_name();
            account.log(QStringLiteral("Item: ") + name);
            if (name.contains(QStringLiteral("Healing Potion"))) {
                input.tap_and_wait(screen::kShopBuy);
                healing = true;
            }
            if (!healing)
                continue;
        }
        if (mana)
            break;
    }
    windows.check_ui_windows();
}

// The first stack seen of each known name becomes the target for that name. Later stacks with the
// same name are dragged onto it and their counts added. Since the check comes before each item, up
// to 11 merges can happen.
void ItemTasks::sort_items()
{
    account.log(QStringLiteral("Xep item"));
    account.status(StatusKey::Status, QStringLiteral("Sort items"));
    bag.check_bag();
    const QVector<BagItem> items = bag.list_bag_items();
    windows.check_ui_windows();
    struct Stack {
        ScreenPoint at;
        int count = 0;
    };
    QMap<QString, Stack> targets;
    static const QString keywords[] = {QStringLiteral("refining stone"),
                                       QStringLiteral("Jewel of")};
    int merged = 0;
    for (const BagItem& item : items) {
        if (account.stopped() || merged > kMostMerges)
            break;
        if (is_multi_slot(item))
            continue;
        const ScreenPoint at = tap_point(item);
        const int64_t begun = account.clock()->now_ms();
        while (!account.stopped() && account.clock()->now_ms() - begun <= kItemLimitMs) {
            if (!game.is_bag_open()) {
                windows.check_ui_windows();
                windows.open_from_menu(screen::kMenuBag);
                continue;
            }
            input.tap_and_wait(screen::kBagClearSelection);
            input.tap_and_wait(at);
            if (!game.read_item_slot_value())
                break;
            const QString name = game.read_item_name();
            bool known = false;
            // A name is known when it contains either keyword, whatever the letter case.
            for (const QString& keyword : keywords)
                known = known || name.contains(keyword, Qt::CaseInsensitive);
            if (!known)
                break;
            account.log(QStringLiteral("Item: ") + name);
            const QString option = game.read_item_option(1);
            account.log(QStringLiteral("Number items: ") +
                option.mid(option.lastIndexOf(QLatin1Char(':')) + 1).trimmed());
            // A count the game cannot hold is a misread: the item stays where it is.
            const std::optional<int> read_count = stack_count(option, kFullStack);
            if (!read_count || *read_count == kFullStack)
                break;
            const int count = *read_count;
            const auto target = targets.find(name);
            // Example: a first stack of 40 becomes the target. A second stack of 30 is dragged
            // onto it, making 70, and a third of 50 makes 120. Once the target holds 99 or more,
            // the next stack with that name becomes the new target.
            if (target == targets.end() || target->count >= kFullStack) {
                targets[name] = {at, count};
                break;
            }
            account.log(QStringLiteral("Sorting ") + name);
            // The selection is cleared before the drag moves the stack onto the target's place.
            input.tap_and_wait(screen::kBagClearSelection);
            input.drag(at, target->at, 1000);
            account.wait_ms(500);
            target->count += count;
            ++merged;
            break;
        }
    }
    windows.check_ui_windows();
}
