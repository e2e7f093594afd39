// The game-state readers and writers, and the per-cycle character refresh.

#include <QDebug>

#include "bot/dunmarrow.h"

namespace {

// Highest accepted map id, equal to the largest id in the layout's map table.
constexpr int kLastMapId = 100;

// The unsigned cast makes negative values fail too: -1 becomes 4294967295, which is above 100.
bool is_map_id(int32_t value) { return static_cast<uint32_t>(value) <= kLastMapId; }

}  // namespace

// Counts a failed read, and only the failure after limit of them resets the count and tries a
// reattach. With limit 2, the third failure in a row triggers it. Successful reads in the callers
// set read_failures back to 0.
void Dunmarrow::count_read_failure(int limit, bool wait_after_attach)
{
    if (++read_failures <= limit)
        return;
    read_failures = 0;
    // After failed attaches the next one waits its turn (attach_failed).
    if (clock->now_ms() < next_attach_ms)
        return;
    // Every read above has released the connection lock; the attach takes it again.
    attach_game_process();
    // Gives the fresh attach time to settle before the caller reads again.
    if (wait_after_attach)
        wait_ms(500);
}

int Dunmarrow::read_map_id()
{
    if (!has_serial())
        return -1;
    const std::optional<int32_t> id = read_value<int32_t>(&GameLayout::add_idmap, 0, {});
    // A successful read of an out-of-range id counts as a failure too.
    if (id && is_map_id(*id)) {
        read_failures = 0;
        return *id;
    }
    log(QStringLiteral("Failed to read data map id"));
    // Map id failures reattach after three in a row and pause 500 ms afterwards.
    count_read_failure(2, true);
    return -1;
}

bool Dunmarrow::is_in_map(const QString& name)
{
    // Unlike read_map_id there is no serial check here; without a connection the read fails and
    // the result is false.
    const std::optional<int32_t> id = read_value<int32_t>(&GameLayout::add_idmap, 0, {});
    const MapEntry* entry = current_layout()->find_map(name);
    return id && is_map_id(*id) && entry && entry->map_id == *id;
}

QString Dunmarrow::read_map_name()
{
    const std::optional<int32_t> id = read_value<int32_t>(&GameLayout::add_idmap, 0, {});
    if (!id || !is_map_id(*id))
        return {};
    // The raw id is reported before the name lookup, so it shows even when the table has no name
    // for it.
    emit_status(QStringLiteral("MAP"), QString::number(*id));
    const QString name = current_layout()->map_name_for_id(*id);
    if (name.isEmpty()) {
        log(QStringLiteral("Failed to read data map"));
        return {};
    }
    qDebug().noquote() << "Tên map : " + name;
    return name;
}

int Dunmarrow::read_level()
{
    if (!has_serial())
        return 0;
    const std::optional<int32_t> raw = read_value<int32_t>(&GameLayout::add_character, 0, {14});
    if (!raw) {
        log(QStringLiteral("Failed to read data LVL"));
        // Level reads tolerate ten failures before a reattach, with no pause after it.
        count_read_failure(10, false);
        return 0;
    }
    read_failures = 0;
    // Only the low 16 bits hold the level: a raw word of 328080 (5 * 65536 + 400) gives 400.
    const int value = static_cast<int>(static_cast<uint32_t>(*raw) & 0xFFFF);
    // Status is sent only on change, so a steady level is not reported every cycle.
    if (value != level) {
        level = value;
        emit_status(QStringLiteral("level"), QString::number(value));
    }
    return value;
}

QString Dunmarrow::read_character_name()
{
    const std::optional<QByteArray> bytes = read_text(&GameLayout::add_character, 0, {0});
    if (!bytes) {
        log_read_failure("Failed to read data name");
        return {};
    }
    // The name is decoded with the local 8-bit codec, while item text is decoded as UTF-8. An
    // empty name is returned but never replaces the stored one.
    const QString name = QString::fromLocal8Bit(*bytes).trimmed();
    if (!name.isEmpty() && name != character_name) {
        character_name = name;
        emit_status(QStringLiteral("name"), name);
    }
    return name;
}

int Dunmarrow::read_position(int32_t chain_offset, std::atomic<int>& last, const char* key,
                             const char* failure_line)
{
    if (!has_serial())
        return -1;
    const std::optional<int32_t> value =
        read_value<int32_t>(&GameLayout::add_posmap, 0, {chain_offset});
    // The accepted range is 1 to kLargestPosition. Zero, negative and larger values are logged and
    // return -1 without touching last.
    if (!value || *value < 1 || *value > Dunmarrow::kLargestPosition) {
        log(QString::fromUtf8(failure_line));
        return -1;
    }
    // exchange stores the new value and returns the old one in one step, so status goes out only
    // when the coordinate moved.
    if (last.exchange(*value) != *value)
        emit_status(QString::fromUtf8(key), QString::number(*value));
    return *value;
}

int Dunmarrow::read_pos_x()
{
    // X and Y use the same field and differ only in chain offset, 172 versus 176.
    return read_position(172, last_pos_x, "posX", "Failed to read data posX");
}

int Dunmarrow::read_pos_y()
{
    return read_position(176, last_pos_y, "posY", "Failed to read data posY");
}

bool Dunmarrow::is_in_safe_zone()
{
    const std::optional<uint8_t> flag = read_value<uint8_t>(&GameLayout::add_posmap, 0, {14});
    if (!flag)
        log_read_failure("Failed to read data safezone");
    // Comparing the optional with 1 is false when the read failed, so an unreadable flag means not
    // in a safe zone.
    return flag == 1;
}

bool Dunmarrow::is_auto_on()
{
    const std::optional<int32_t> flag = read_value<int32_t>(&GameLayout::add_auto, 0, {});
    if (!flag)
        log_read_failure("Failed to read auto");
    return flag == 1;
}

int Dunmarrow::read_select_state()
{
    const std::optional<int32_t> raw = read_value<int32_t>(&GameLayout::add_selectNV, 0, {});
    if (!raw)
        return -1;
    const int state = static_cast<int>(static_cast<uint32_t>(*raw) & 0xFF);
    // Only the low byte counts. Values above 10 give -1, the same as a failed read.
    return state <= 10 ? state : -1;
}

bool Dunmarrow::is_server_popup_open()
{
    return read_value<uint8_t>(&GameLayout::add_popupServer, 0, {}) == 1;
}

bool Dunmarrow::is_server_full()
{
    return read_value<uint8_t>(&GameLayout::add_serverFull, 0, {}) == 1;
}

// Tests only the low byte of the word for 1. A null failure_line makes the read silent.
bool Dunmarrow::read_flag_word(LayoutOffset offset, int32_t addend,
                               const std::vector<int32_t>& chain, const char* failure_line)
{
    const std::optional<int32_t> flag = read_value<int32_t>(offset, addend, chain);
    if (!flag && failure_line)
        log_read_failure(failure_line);
    return flag && (*flag & 0xFF) == 1;
}

void Dunmarrow::log_read_failure(const char* line)
{
    // Not connected is no failure to report.
    if (has_serial())
        log(QString::fromUtf8(line));
}

// The shop, refine and bag flags all use add_chat with chain {4} and differ only in addend: 32, 40
// and 28.
bool Dunmarrow::is_shop_open() { return read_flag_word(&GameLayout::add_chat, 32, {4}, nullptr); }

bool Dunmarrow::is_refine_open()
{
    return read_flag_word(&GameLayout::add_chat, 40, {4}, "Failed to read cua so tinh che");
}

bool Dunmarrow::is_bag_open()
{
    return read_flag_word(&GameLayout::add_chat, 28, {4}, "Failed to read tui do");
}

// Reads one byte where is_bag_open reads a whole word. A failed read stays apart from a closed bag
// as nullopt.
std::optional<bool> Dunmarrow::bag_window_state()
{
    const std::optional<uint8_t> flag = read_value<uint8_t>(&GameLayout::add_chat, 28, {4});
    return flag ? std::optional<bool>(*flag == 1) : std::nullopt;
}

bool Dunmarrow::is_bag_window_open() { return bag_window_state().value_or(false); }

bool Dunmarrow::is_move_window_open()
{
    return read_value<uint8_t>(&GameLayout::add_chat, 168, {4}) == 1;
}

std::optional<bool> Dunmarrow::chat_window_state()
{
    const std::optional<uint8_t> flag = read_value<uint8_t>(&GameLayout::add_chat, 0, {4});
    // Any nonzero byte counts as open here, where the other window flags need exactly 1.
    return flag ? std::optional<bool>(*flag != 0) : std::nullopt;
}

bool Dunmarrow::is_chat_window_open() { return chat_window_state().value_or(false); }

bool Dunmarrow::is_map_open()
{
    const std::optional<uint8_t> flag =
        read_value<uint8_t>(&GameLayout::add_checkMapOpen, 0, {1684});
    if (!flag)
        log_read_failure("Failed to read map UI");
    return flag && *flag != 0;
}

bool Dunmarrow::is_refine_popup_open()
{
    return read_flag_word(&GameLayout::add_popup_tinhche, 0, {8}, "Failed to read cua so tinh che");
}

int Dunmarrow::read_refine_rate()
{
    return read_value<int32_t>(&GameLayout::add_tile_TinhLuyen, 0, {}).value_or(-1);
}

int Dunmarrow::read_item_count()
{
    const std::optional<int32_t> count = read_value<int32_t>(&GameLayout::add_numberItems, 0, {12});
    if (!count)
        return -1;
    log(QStringLiteral("Total items (Bag+Shop+EventChests): ") + QString::number(*count));
    return *count;
}

int Dunmarrow::read_item_id_value(int slot)
{
    // Only slots 0 to 63 are read. The slot becomes the second chain step at 4 bytes apiece, so
    // slot 5 gives {164, 20}.
    if (slot < 0 || slot > 63)
        return -1;
    const std::optional<int32_t> raw =
        read_value<int32_t>(&GameLayout::add_itemid, 0, {164, 4 * slot});
    // The low byte of the slot word is returned. An out-of-range slot and a failed read both give
    // -1.
    return raw ? static_cast<int>(static_cast<uint32_t>(*raw) & 0xFF) : -1;
}

std::optional<bool> Dunmarrow::item_selected_state()
{
    const std::optional<int32_t> value =
        read_value<int32_t>(&GameLayout::add_idItemSelected, 0, {592});
    if (!value) {
        log_read_failure("Failed to read tui do");
        return std::nullopt;
    }
    return *value != 0;
}

bool Dunmarrow::read_item_slot_value() { return item_selected_state().value_or(false); }

QString Dunmarrow::read_selected_item_text(int32_t chain_offset, const char* failure_line)
{
    const std::optional<QByteArray> text =
        read_text(&GameLayout::add_idItemSelected, 0, {chain_offset});
    if (!text) {
        log_read_failure(failure_line);
        return {};
    }
    return QString::fromUtf8(*text).trimmed();
}

QString Dunmarrow::read_item_name()
{
    return read_selected_item_text(2260, "Failed to read item name");
}

QString Dunmarrow::read_item_price()
{
    return read_selected_item_text(2460, "Failed to read item price");
}

QString Dunmarrow::read_item_option(int index)
{
    if (index < 0)
        return {};
    // Options lie 255 bytes apart from add_opItemSelected, so index 2 reads at addend 510.
    // Failures here are not logged.
    const std::optional<QByteArray> text =
        read_text(&GameLayout::add_opItemSelected, 255 * index, {});
    return text ? QString::fromUtf8(*text).trimmed() : QString();
}

void Dunmarrow::set_auto_hunt(bool on, int x, int y)
{
    if (!has_serial())
        return;
    const std::optional<int32_t> flag = read_value<int32_t>(&GameLayout::add_auto, 0, {});
    if (!flag) {
        log(QStringLiteral("Failed to read auto"));
        return;
    }
    // Writes only when the game's flag differs from the request. A flag other than 0 or 1 is left
    // alone.
    if (*flag == 1 && !on) {
        const int32_t off = 0;
        write_game(&GameLayout::add_auto, 0, {}, &off, sizeof off);
    } else if (*flag == 0 && on) {
        const int32_t one = 1;
        const int32_t px = x;
        const int32_t py = y;
        // The hunt point at addends 288 and 292 is written only after the flag write succeeds.
        // Switching off leaves the point as it was.
        if (write_game(&GameLayout::add_auto, 0, {}, &one, sizeof one)) {
            write_game(&GameLayout::add_auto, 288, {}, &px, sizeof px);
            write_game(&GameLayout::add_auto, 292, {}, &py, sizeof py);
        }
    }
}

bool Dunmarrow::set_move_window_flag(uint8_t value)
{
    return write_game(&GameLayout::add_chat, 168, {4}, &value, sizeof value);
}

bool Dunmarrow::set_move_list_scroll(float value)
{
    // Same addend as the move-window flag but with chain {800}, and it writes a float.
    return write_game(&GameLayout::add_chat, 168, {800}, &value, sizeof value);
}

int Dunmarrow::refresh_character()
{
    // The return value only says a serial was set. The reads below log their own failures and
    // still lead to 1.
    if (!has_serial())
        return 0;
    read_character_name();
    read_level();
    read_map_name();
    const int x = read_pos_x();
    // still_x and still_y keep the last good coordinate, because a failed read returns -1 and
    // leaves them as they were.
    if (x > 0)
        still_x = x;
    const int y = read_pos_y();
    if (y > 0)
        still_y = y;
    return 1;
}
