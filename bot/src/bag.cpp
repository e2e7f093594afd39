// The bag: the scan of its slot map, the probe that makes the game load its items, the
// free-slot count with its error handling, and the chat command typed after a login.


#include "bag.h"
#include "platform/log.h"

using platform::log::Subsystem;

namespace {

constexpr int kBagSide = 8;
constexpr int kBagSlots = kBagSide * kBagSide;
// A successful probe is trusted for five minutes, and the relog-or-notify step opens once an hour
// has passed since the last notice.
constexpr int kBagRelogMs = 300000;
constexpr int kBagNoticeMs = 3600000;

// Slots are numbered row by row: row 2, column 3 is 2 * 8 + 3 = 19.
int slot_number(int row, int column) { return row * kBagSide + column; }

}  // namespace

Bag::Bag(BotAccount& bot_account, GameState& game_state, BotInput& bot_input,
         GameWindows& game_windows, std::function<void()> relog_character)
    : account(bot_account),
      game(game_state),
      input(bot_input),
      windows(game_windows),
      relog(std::move(relog_character))
{
    // Backdated so that neither timer holds back the first count: a mismatch may be probed at
    // once, and the relog-or-notify step is open from the start.
    bag_relog_timer.backdate(kBagRelogMs);
    bag_notice_timer.backdate(kBagNoticeMs);
}

void Bag::follow_clock(const WaitClock* clock)
{
    bag_relog_timer.follow(clock);
    bag_notice_timer.follow(clock);
}

// Walks the 8x8 slot map row by row and takes each unvisited slot with a positive value as the
// top-left corner of an item. The item grows right while the slots read the same value, then grows
// down while the whole span of the next row matches. The rectangle is marked visited, so later
// slots inside it are skipped.
QVector<BagItem> Bag::list_bag_items()
{
    bool visited[kBagSlots] = {};
    QVector<BagItem> items;
    for (int r = 0; r < kBagSide; ++r) {
        for (int c = 0; c < kBagSide; ++c) {
            const int n = slot_number(r, c);
            if (visited[n])
                continue;
            const int v = game.read_item_id_value(n);
            platform::log::debug(Subsystem::bot) << "STT: " << n << " id: " << v;
            if (v <= 0)
                continue;
            int last_column = c;
            while (last_column + 1 < kBagSide && !visited[slot_number(r, last_column + 1)] &&
                   game.read_item_id_value(slot_number(r, last_column + 1)) == v)
                ++last_column;
            // A row belongs to the item only when every slot of it under the item reads
            // the same value, so the rectangle never takes in a neighbour's slots.
            int last_row = r;
            // For an item reading 7 in slots (0,0), (0,1), (1,0) and (1,1): last_column grows to
            // 1, row 1 reads 7 in both columns so last_row becomes 1, and row 2 fails, which ends
            // the loop. The item is (0,0) to (1,1).
            for (bool whole = true; whole && last_row + 1 < kBagSide;) {
                for (int cc = c; cc <= last_column && whole; ++cc)
                    whole = game.read_item_id_value(slot_number(last_row + 1, cc)) == v;
                if (whole)
                    ++last_row;
            }
            for (int rr = r; rr <= last_row; ++rr)
                for (int cc = c; cc <= last_column; ++cc)
                    visited[slot_number(rr, cc)] = true;
            items.push_back({v, r, c, last_row, last_column});
            platform::log::debug(Subsystem::bot) << "Found item ID:" << v << " from (" << r + 1 << "," << c + 1
                               << ") to (" << last_row + 1 << "," << last_column + 1 << ")";
        }
    }
    for (const BagItem& item : items)
        platform::log::info(Subsystem::bot) << "Item ID: " << item.value << " from (" << item.first_row + 1 << ","
                  << item.first_column + 1 << ")" << " to (" << item.last_row + 1 << ","
                  << item.last_column + 1 << ")";
    windows.check_ui_windows();
    return items;
}

// The selection is cleared first, so the state read after the tap belongs to this slot alone;
// nothing comes back when that state cannot be read.
std::optional<bool> Bag::pick_item_on_slot(ScreenPoint slot)
{
    input.tap_and_wait(screen::kBagClearSelection);
    input.tap_and_wait(slot);
    return game.item_selected_state();
}

// A flag that cannot be read says nothing about the bag: the probe stops there, rather than
// take the bag for closed or empty.
Bag::Found Bag::probe_bag()
{
    // Counts the failed read toward attaching again and ends the probe with ReadFailed.
    const auto read_failed = [this] {
        game.count_read_failure(2, true);
        return Found::ReadFailed;
    };
    account.log(QStringLiteral("Check bag"));
    windows.check_ui_windows();
    windows.open_from_menu(screen::kMenuBag);
    const std::optional<bool> open = game.bag_window_state();
    if (!open)
        return read_failed();
    if (!*open)
        return Found::No;
    const auto pick = [&](ScreenPoint slot) {
        const std::optional<bool> picked = pick_item_on_slot(slot);
        return !picked ? read_failed() : *picked ? Found::Yes : Found::No;
    };
    // The equipped item is tried first, then the slots row by row. The probe stops at the first
    // slot that selects something or cannot be read. A stop returns No, not ReadFailed.
    Found found = pick(screen::kEquippedItem);
    for (int r = 0; r < kBagSide && found == Found::No; ++r) {
        for (int c = 0; c < kBagSide && found == Found::No; ++c) {
            if (account.stopped())
                return Found::No;
            found = pick(screen::bag_slot(r, c));
        }
    }
    return found;
}

Bag::Found Bag::bag_check()
{
    const Found found = probe_bag();
    if (found == Found::No)
        windows.check_ui_windows();
    return found;
}

// A failed read counts as no item here.
bool Bag::check_bag() { return bag_check() == Found::Yes; }

// Compares the game's item count with the items found in the slot map, for at most four scans.
// While the last successful probe is under five minutes old, a mismatch is accepted as it stands.
// Otherwise each pass may relog or notify, then probes; a successful probe ends the loop with a
// fresh scan.
int Bag::check_bag_slots()
{
    QVector<BagItem> items;
    for (int attempts = 0;; ++attempts) {
        const int total = game.read_item_count();
        items = list_bag_items();
        account.log(QStringLiteral("Items count in bag: ") + QString::number(items.size()));
        // With a total of 5 but 4 items found, a probe that succeeded two minutes ago ends the
        // loop at once with 4 items. Once five minutes have passed, it probes again.
        if (total == items.size() || attempts >= 3 || bag_relog_timer.elapsed_ms() <= kBagRelogMs ||
            account.stopped())
            break;
        if (bag_notice_timer.elapsed_ms() > kBagNoticeMs) {
            // bag_errors lasts across calls: the first two passes over the hour relog, and the
            // third notifies and restarts the hour. A relog alone does not restart the timer.
            if (bag_errors < 2) {
                account.log(QStringLiteral("Chọn lại nhân vật"));
                relog();
                ++bag_errors;
            } else {
                account.send_notification(
                    (QStringLiteral("Tài khoản: ") + game.character_name() +
                     QStringLiteral(" Tab: ") + account.device() +
                     QStringLiteral(" lỗi túi đồ, hãy kiểm tra đảm bảo không có đồ trong túi "
                                    "event Gremonicase và trong shop cá nhân!"))
                        .toStdString());
                bag_errors = 0;
                bag_notice_timer.restart();
            }
        }
        // The list from the successful probe is accepted without comparing counts again. The relog
        // timer restarts, so the next five minutes trust the scan.
        if (probe_bag() == Found::Yes) {
            bag_relog_timer.restart();
            items = list_bag_items();
            break;
        }
        windows.check_ui_windows();
    }
    int occupied = 0;
    for (const BagItem& item : items)
        occupied += item.slot_count();
    // 64 slots less those the found items take.
    const int free_slots = kBagSlots - occupied;
    account.log(QStringLiteral("Number empty slots: ") + QString::number(free_slots));
    windows.check_ui_windows();
    account.wait_ms(500);
    account.status(StatusKey::Slots, QString::number(free_slots));
    return free_slots;
}

// Reads the chat window, tapping its opener while it reads closed, for up to 30 seconds on the
// bot's clock, then sends the command. A stop returns true. Running out of time returns false only
// when the last read failed.
bool Bag::chat_re_off()
{
    const int64_t start = account.clock()->now_ms();
    bool read_failed = false;
    for (;;) {
        if (account.stopped())
            return true;
        account.log(QStringLiteral("Đang chat /re off"));
        if (account.clock()->now_ms() - start > 30000)
            return !read_failed;
        // A failed read is no closed window: no blind tap; after a few the bot attaches
        // again and reads once more.
        const std::optional<bool> open = game.chat_window_state();
        read_failed = !open;
        if (read_failed) {
            game.count_read_failure(2, true);
            account.wait_ms(1000);
            continue;
        }
        if (*open)
            break;
        account.log(QStringLiteral("Bật giao diện chat"));
        input.tap_and_wait(screen::kChatOpen, 1000);
    }
    account.log(QStringLiteral("Gửi nội dung chat"));
    input.tap_and_wait(screen::kChatInput);
    input.input_text(QStringLiteral("/re%soffffff"));
    account.wait_ms(500);
    input.tap_and_wait(screen::kChatSend);
    return true;
}
