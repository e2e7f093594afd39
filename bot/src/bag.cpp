// The bag: the scan of its slot map, the probe that makes the game load its items, the
// free-slot count with its error handling, and the chat command typed after a login.

#include <QDebug>

#include <iostream>

#include "bot/dunmarrow.h"

namespace {

constexpr int kBagSide = 8;
constexpr int kBagSlots = kBagSide * kBagSide;
constexpr int kBagRelogMs = 300000;
constexpr int kBagNoticeMs = 3600000;

int slot_number(int row, int column) { return row * kBagSide + column; }
int slot_x(int column) { return 660 + 50 * column; }
int slot_y(int row) { return 160 + 35 * row; }

}  // namespace

QVector<BagItem> Dunmarrow::list_bag_items()
{
    bool visited[kBagSlots] = {};
    QVector<BagItem> items;
    for (int r = 0; r < kBagSide; ++r) {
        for (int c = 0; c < kBagSide; ++c) {
            const int n = slot_number(r, c);
            if (visited[n])
                continue;
            const int v = read_item_id_value(n);
            qDebug().nospace() << "STT: " << n << " id: " << v;
            if (v <= 0)
                continue;
            int last_column = c;
            while (last_column + 1 < kBagSide && !visited[slot_number(r, last_column + 1)] &&
                   read_item_id_value(slot_number(r, last_column + 1)) == v)
                ++last_column;
            // A row belongs to the item only when every slot of it under the item reads
            // the same value, so the rectangle never takes in a neighbour's slots.
            int last_row = r;
            for (bool whole = true; whole && last_row + 1 < kBagSide;) {
                for (int cc = c; cc <= last_column && whole; ++cc)
                    whole = read_item_id_value(slot_number(last_row + 1, cc)) == v;
                if (whole)
                    ++last_row;
            }
            for (int rr = r; rr <= last_row; ++rr)
                for (int cc = c; cc <= last_column; ++cc)
                    visited[slot_number(rr, cc)] = true;
            items.push_back({v, r, c, last_row, last_column});
            qDebug().nospace() << "Found item ID:" << v << " from (" << r + 1 << "," << c + 1
                               << ") to (" << last_row + 1 << "," << last_column + 1 << ")";
        }
    }
    for (const BagItem& item : items)
        std::cout << "Item ID: " << item.value << " from (" << item.first_row + 1 << ","
                  << item.first_column + 1 << ")" << " to (" << item.last_row + 1 << ","
                  << item.last_column + 1 << ")" << std::endl;
    check_ui_windows();
    return items;
}

std::optional<bool> Dunmarrow::pick_item_on_slot(int x, int y)
{
    tap(945, 539, 1);
    wait_ms(500);
    tap(x, y, 1);
    wait_ms(500);
    return item_selected_state();
}

// A flag that cannot be read says nothing about the bag: the probe stops there, rather than
// take the bag for closed or empty.
Dunmarrow::Found Dunmarrow::probe_bag()
{
    const auto read_failed = [this] {
        count_read_failure(2, true);
        return Found::ReadFailed;
    };
    log(QStringLiteral("Check bag"));
    check_ui_windows();
    wait_ms(200);
    tap(54, 61, 1);
    wait_ms(500);
    tap(177, 110, 1);
    wait_ms(500);
    const std::optional<bool> open = bag_window_state();
    if (!open)
        return read_failed();
    if (!*open)
        return Found::No;
    const auto pick = [&](int x, int y) {
        const std::optional<bool> picked = pick_item_on_slot(x, y);
        return !picked ? read_failed() : *picked ? Found::Yes : Found::No;
    };
    Found found = pick(1010, 420);
    for (int r = 0; r < kBagSide && found == Found::No; ++r) {
        for (int c = 0; c < kBagSide && found == Found::No; ++c) {
            if (stop)
                return Found::No;
            found = pick(slot_x(c), slot_y(r));
        }
    }
    return found;
}

Dunmarrow::Found Dunmarrow::bag_check()
{
    const Found found = probe_bag();
    if (found == Found::No)
        check_ui_windows();
    return found;
}

bool Dunmarrow::check_bag() { return bag_check() == Found::Yes; }

int Dunmarrow::check_bag_slots()
{
    QVector<BagItem> items;
    for (int attempts = 0;; ++attempts) {
        const int total = read_item_count();
        items = list_bag_items();
        log(QStringLiteral("Items count in bag: ") + QString::number(items.size()));
        if (total == items.size() || attempts >= 3 || bag_relog_timer.elapsed_ms() <= kBagRelogMs ||
            stop)
            break;
        if (bag_notice_timer.elapsed_ms() > kBagNoticeMs) {
            if (bag_errors < 2) {
                log(QStringLiteral("Chọn lại nhân vật"));
                logout_game();
                ++bag_errors;
            } else {
                send_notification(
                    (QStringLiteral("Tài khoản: ") + character_name + QStringLiteral(" Tab: ") +
                     device +
                     QStringLiteral(" lỗi túi đồ, hãy kiểm tra đảm bảo không có đồ trong túi "
                                    "event Gremonicase và trong shop cá nhân!"))
                        .toStdString());
                bag_errors = 0;
                bag_notice_timer.restart();
            }
        }
        if (probe_bag() == Found::Yes) {
            bag_relog_timer.restart();
            items = list_bag_items();
            break;
        }
        check_ui_windows();
    }
    int occupied = 0;
    for (const BagItem& item : items)
        occupied += item.slot_count();
    const int free_slots = kBagSlots - occupied;
    log(QStringLiteral("Number empty slots: ") + QString::number(free_slots));
    check_ui_windows();
    wait_ms(500);
    emit_status(QStringLiteral("slots"), QString::number(free_slots));
    return free_slots;
}

bool Dunmarrow::chat_re_off()
{
    const int64_t start = clock->now_ms();
    bool read_failed = false;
    for (;;) {
        if (stop)
            return true;
        log(QStringLiteral("Đang chat /re off"));
        if (clock->now_ms() - start > 30000)
            return !read_failed;
        // A failed read is no closed window: no blind tap; after a few the bot attaches
        // again and reads once more.
        const std::optional<bool> open = chat_window_state();
        read_failed = !open;
        if (read_failed) {
            count_read_failure(2, true);
            wait_ms(1000);
            continue;
        }
        if (*open)
            break;
        log(QStringLiteral("Bật giao diện chat"));
        tap(266, 576, 1);
        wait_ms(1000);
    }
    log(QStringLiteral("Gửi nội dung chat"));
    tap(694, 83, 1);
    wait_ms(500);
    input_text(QStringLiteral("/re%soffffff"));
    wait_ms(500);
    tap(783, 84, 1);
    wait_ms(500);
    return true;
}
