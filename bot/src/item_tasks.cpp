// Emptying the bag while training: the schedule, the walks to the shop and the refine
// master, refining, selling, buying potions and merging stacks.

#include <QMap>

#include <cmath>
#include <limits>

#include "bot/dunmarrow.h"
#include "setting_numbers.h"
#include "device/settings_schema.h"

namespace {

constexpr int kScheduleRateMs = 30000;
constexpr int kCounterWalkLimitMs = 60000;
constexpr int kCounterAutoWalkLimitMs = 30000;
constexpr int kCounterAutoWalkMaxStill = 5;
constexpr int kUnreadableMapWaitMs = 1000;
// A teleport lands near the map's gate, not on it: from this close the walk steps there.
constexpr int kGateLandingReach = 7;
constexpr int kItemLimitMs = 10000;
constexpr int kPotionLimitMs = 30000;
constexpr int kFullStack = 99;
constexpr int kMostMerges = 10;

using MapPoint = Dunmarrow::MapPoint;

int whole_distance(const MapPoint& a, const MapPoint& b)
{
    return static_cast<int>(
        std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y));
}

bool is_multi_slot(const BagItem& item)
{
    return item.last_row != item.first_row || item.last_column != item.first_column;
}

MapPoint tap_point(const BagItem& item)
{
    return {660 + 50 * item.first_column, 160 + 35 * item.first_row};
}

// The tap counter of the item loops: k runs 0..5, and k 0 taps the bag's first page.
void step_counter(int& k) { k = k + 1 > 5 ? 0 : k + 1; }

bool marked_for_sale(const QString& name, const QString& price)
{
    if (name.contains(QStringLiteral("Đồ hoàn hảo")) || name.contains(QStringLiteral("Excellent")))
        return true;
    return !name.contains(QStringLiteral("Zen")) &&
           price.trimmed() == QLatin1String("Selling Price: 1");
}

}  // namespace

struct Dunmarrow::CounterWalk {
    const char* map;
    const char* log_line;
    MapPoint counter;
    MapPoint gate;
    float world_x;
    float world_y;
};


void Dunmarrow::schedule_refine()
{
    if (refine_schedule_timer.elapsed_ms() < kScheduleRateMs)
        return;
    refine_schedule_timer.restart();
    using namespace setting_keys::account;
    if (account_setting(refine_on_slots.name, refine_on_slots.bot_default) == QLatin1String("0"))
        return;
    constexpr int kAny = std::numeric_limits<int>::max();
    const int minutes =
        account_number(refine_timer_minutes.name, refine_timer_minutes.bot_default, 0, kAny);
    const bool timer_due =
        account_setting(refine_on_timer.name, refine_on_timer.bot_default) == QLatin1String("1") &&
        minutes > 0 && refine_timer.elapsed_ms() > int64_t{minutes} * 60000;
    if (!timer_due) {
        const int free = check_bag_slots();
        if (account_number(refine_slots.name, refine_slots.bot_default, 0, kAny) < free)
            return;
    }
    refine_timer.restart();
    if (account_setting(only_sell.name, only_sell.bot_default) != QLatin1String("1"))
        refine_items();
    sell_items();
    buy_potions();
}

bool Dunmarrow::go_to_sell_npc()
{
    static const CounterWalk shop{"Elbeland", "Di chuyển đi bán đồ", {44, 228}, {55, 210},
                                  0.528f, 0.361f};
    return walk_to_counter(shop);
}

bool Dunmarrow::go_to_refine_npc()
{
    static const CounterWalk master{"Loren_Market", "Di chuyển đi tinh luyện", {109, 131},
                                    {128, 123}, 0.465f, 0.373f};
    return walk_to_counter(master);
}

bool Dunmarrow::walk_to_counter(const CounterWalk& walk)
{
    leave_training_point();
    const QString map = QString::fromUtf8(walk.map);
    log(QString::fromUtf8(walk.log_line));
    const int64_t begun = clock->now_ms();
    while (!stop) {
        if (clock->now_ms() - begun > kCounterWalkLimitMs)
            return false;
        if (!is_in_map(map)) {
            if (read_map_id() == -1) {
                // Nothing to act on until the map reads again.
                wait_ms(kUnreadableMapWaitMs);
                continue;
            }
            if (is_auto_on())
                set_auto_hunt(false, 0, 0);
            teleport(map);
            if (!is_in_map(map))
                continue;
        }
        const int x = read_pos_x();
        wait_ms(10);
        const int y = read_pos_y();
        wait_ms(10);
        if (x < 0 || y < 0)
            continue;
        const MapPoint here{x, y};
        const int d = whole_distance(here, walk.counter);
        if (d <= 1)
            return true;
        if (d <= 7) {
            move_to_point(walk.counter.x, walk.counter.y, map, true);
            continue;
        }
        const int c = whole_distance(here, walk.gate);
        if (c <= 1)
            counter_by_world_map(walk);
        else if (c <= kGateLandingReach)
            move_to_point(walk.gate.x, walk.gate.y, map, true);
        else
            teleport(map);
    }
    return false;
}

void Dunmarrow::counter_by_world_map(const CounterWalk& walk)
{
    tap(912, 171, 1);
    wait_ms(500);
    if (!is_map_open())
        return;
    tap_fraction(walk.world_x, walk.world_y);
    wait_ms(1000);
    close_world_map();
    MapPoint last{};
    follow_auto_walk(walk.counter, kCounterAutoWalkLimitMs, kCounterAutoWalkMaxStill,
                     [](double d) { return d <= 1.0; }, &last);
    close_world_map();
}

void Dunmarrow::tap_and_wait(int x, int y, int wait_after)
{
    tap(x, y, 1);
    wait_ms(wait_after);
}

void Dunmarrow::press(int x, int y, int wait_after)
{
    swipe(x, y, x, y, 500);
    wait_ms(wait_after);
}

// Gives each multi-slot item at most 10 s and two selection attempts at a counter; once
// the item is selected, `act` deals with it and the next item follows.
void Dunmarrow::work_multi_slot_items(const QVector<BagItem>& items, const ItemCounter& counter)
{
    int k = 0;
    for (const BagItem& item : items) {
        if (stop)
            break;
        if (!is_multi_slot(item))
            continue;
        const MapPoint at = tap_point(item);
        int attempts = 0;
        const int64_t begun = clock->now_ms();
        while (!stop && clock->now_ms() - begun <= kItemLimitMs) {
            if (is_refine_popup_open())
                press(counter.popup_press.x, counter.popup_press.y);
            if (!counter.is_open()) {
                counter.reopen();
                continue;
            }
            if (attempts >= 2)
                break;
            if (k == 0)
                tap_and_wait(673, 488);
            step_counter(k);
            tap_and_wait(counter.list_tap.x, counter.list_tap.y);
            tap_and_wait(at.x, at.y);
            if (read_item_slot_value()) {
                counter.act();
                break;
            }
            ++attempts;
        }
    }
}

void Dunmarrow::refine_items()
{
    log(QStringLiteral("Tinh luyen"));
    if (go_to_refine_npc()) {
        emit_status(QStringLiteral("status"), QStringLiteral("Refinery"));
        const QVector<BagItem> items = list_bag_items();
        check_ui_windows();
        ItemCounter master;
        master.popup_press = {530, 305};
        master.list_tap = {945, 539};
        master.is_open = [this] { return is_refine_open() && is_bag_open(); };
        master.reopen = [this] {
            check_ui_windows();
            tap_and_wait(663, 253);
        };
        master.act = [this] {
            log(QStringLiteral("Item: ") + read_item_name());
            tap_and_wait(801, 489);
            if (read_refine_rate() <= 0)
                return;
            tap_and_wait(390, 549, 1000);
            press(436, 246, 1000);
            tap_and_wait(216, 157);
            if (read_item_slot_value()) {
                tap_and_wait(801, 489);
                log(QStringLiteral("Refinery success!"));
                refined = true;
            } else {
                log(QStringLiteral("Refinery fail!"));
            }
            check_ui_windows();
        };
        work_multi_slot_items(items, master);
        check_ui_windows();
    }
    if (refined && !stop)
        sort_items();
}

void Dunmarrow::sell_items()
{
    if (!go_to_sell_npc())
        return;
    emit_status(QStringLiteral("status"), QStringLiteral("Sell items"));
    const QVector<BagItem> items = list_bag_items();
    check_ui_windows();
    ItemCounter shop;
    shop.popup_press = {436, 267};
    shop.list_tap = {996, 535};
    shop.is_open = [this] { return is_shop_open() && is_bag_open(); };
    shop.reopen = [this] { tap_and_wait(682, 256); };
    shop.act = [this] {
        const QString name = read_item_name();
        const QString price = read_item_price();
        log(QStringLiteral("Item: ") + name);
        if (marked_for_sale(name, price))
            tap_and_wait(801, 489);
    };
    work_multi_slot_items(items, shop);
    check_ui_windows();
}

void Dunmarrow::buy_potions()
{
    if (!go_to_sell_npc())
        return;
    emit_status(QStringLiteral("status"), QStringLiteral("Mua máu và mana"));
    check_ui_windows();
    bool mana = false;
    bool healing = false;
    const int64_t begun = clock->now_ms();
    while (!stop && clock->now_ms() - begun <= kPotionLimitMs) {
        if (is_refine_popup_open())
            press(436, 267);
        if (!is_shop_open() || !is_bag_open()) {
            tap_and_wait(682, 256);
            continue;
        }
        if (!mana) {
            tap_and_wait(996, 535);
            tap_and_wait(471, 160);
            if (read_item_slot_value()) {
                const QString name = read_item_name();
                log(QStringLiteral("Item: ") + name);
                if (name.contains(QStringLiteral("Mana Potion"))) {
                    tap_and_wait(808, 542);
                    mana = true;
                }
            }
        }
        if (!healing) {
            tap_and_wait(996, 535);
            tap_and_wait(319, 160);
            if (!read_item_slot_value())
                continue;
            const QString name = read_item_name();
            log(QStringLiteral("Item: ") + name);
            if (name.contains(QStringLiteral("Healing Potion"))) {
                tap_and_wait(808, 542);
                healing = true;
            }
            if (!healing)
                continue;
        }
        if (mana)
            break;
    }
    check_ui_windows();
}

void Dunmarrow::sort_items()
{
    log(QStringLiteral("Xep item"));
    emit_status(QStringLiteral("status"), QStringLiteral("Sort items"));
    check_bag();
    const QVector<BagItem> items = list_bag_items();
    check_ui_windows();
    struct Stack {
        MapPoint at;
        int count = 0;
    };
    QMap<QString, Stack> targets;
    static const QString keywords[] = {QStringLiteral("refining stone"), QStringLiteral("Jewel of")};
    int merged = 0;
    for (const BagItem& item : items) {
        if (stop || merged > kMostMerges)
            break;
        if (is_multi_slot(item))
            continue;
        const MapPoint at = tap_point(item);
        const int64_t begun = clock->now_ms();
        while (!stop && clock->now_ms() - begun <= kItemLimitMs) {
            if (!is_bag_open()) {
                check_ui_windows();
                wait_ms(200);
                tap_and_wait(54, 61);
                tap_and_wait(177, 110);
                continue;
            }
            tap_and_wait(945, 539);
            tap_and_wait(at.x, at.y);
            if (!read_item_slot_value())
                break;
            const QString name = read_item_name();
            bool known = false;
            for (const QString& keyword : keywords)
                known = known || name.contains(keyword, Qt::CaseInsensitive);
            if (!known)
                break;
            log(QStringLiteral("Item: ") + name);
            const QString option = read_item_option(1);
            log(QStringLiteral("Number items: ") +
                option.mid(option.lastIndexOf(QLatin1Char(':')) + 1).trimmed());
            // A count the game cannot hold is a misread: the item stays where it is.
            const std::optional<int> read_count = stack_count(option, kFullStack);
            if (!read_count || *read_count == kFullStack)
                break;
            const int count = *read_count;
            const auto target = targets.find(name);
            if (target == targets.end() || target->count >= kFullStack) {
                targets[name] = {at, count};
                break;
            }
            log(QStringLiteral("Sorting ") + name);
            tap_and_wait(945, 539);
            swipe(at.x, at.y - 30, target->at.x, target->at.y - 30, 1000);
            wait_ms(500);
            target->count += count;
            ++merged;
            break;
        }
    }
    check_ui_windows();
}
