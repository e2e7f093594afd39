// The game-state readers and writers, and the per-cycle character refresh.

#include "game_state.h"

#include <algorithm>

#include "platform/log.h"
#include "retry_pause.h"

using platform::log::Subsystem;

namespace {

constexpr int kTextBytes = 100;
constexpr int kLastMapId = 100;

// The unsigned cast rejects negatives: -1 becomes 4294967295, which is above 100.
bool is_map_id(int32_t value) { return static_cast<uint32_t>(value) <= kLastMapId; }

namespace fields = game_fields;

}  // namespace

// Stores the account, link and offset source. Nothing is downloaded until load_layout is called.
GameState::GameState(BotAccount& bot_account, InstanceLink& instance, OffsetSource source)
    : account(bot_account), link(instance), offsets(std::move(source))
{
}

// Calls the offset source once. It then ends auto, schedules a retry, or installs a fresh
// GameLayout built from the downloaded key/value pairs.
bool GameState::load_layout()
{
    const GameDataDownload download = offsets();
    // A refusal stops auto for this account and, unlike other failures, sets no retry time.
    if (download.refused) {
        account.end_auto(QStringLiteral("Can not get game data"),
                         QStringLiteral("The service refused the game data (%1): log in again, "
                                        "auto has stopped for this id")
                             .arg(QString::fromStdString(download.failure)));
        return false;
    }
    if (!download.failure.empty()) {
        ++failed_downloads;
        // Each failure in a row waits whatever retry_pause_ms gives for the new count.
        // ms_until_layout_due reports the time left.
        next_download_ms = account.now_ms() + retry_pause_ms(failed_downloads);
        account.status(StatusKey::Status, QStringLiteral("Can not get game data"));
        // The log line repeats only when the failure text changes, while the status is set on
        // every failure.
        if (download.failure != download_failure_told)
            account.log(QStringLiteral("Can not get game data: %1")
                            .arg(QString::fromStdString(download.failure)));
        download_failure_told = download.failure;
        return false;
    }
    // The layout is filled completely before it is published, so layout() never hands out a
    // half-filled one.
    auto loaded = std::make_shared<GameLayout>();
    loaded->apply_game_data(download.offsets);
    {
        std::lock_guard<std::mutex> lock(layout_mutex);
        // Only the pointer swap is under the lock. A caller still holding the old pointer from
        // layout() keeps using that layout until it lets go.
        layout_ = std::move(loaded);
    }
    // Recovery is announced only after at least one failed download.
    if (failed_downloads > 0) {
        account.log(QStringLiteral("Game data downloaded"));
        account.status(StatusKey::Status, QStringLiteral("Running..."));
    }
    failed_downloads = 0;
    next_download_ms = 0;
    download_failure_told.clear();
    return true;
}

int64_t GameState::ms_until_layout_due() const
{
    // Clamped at 0. After a success next_download_ms is 0, so a load counts as due at once.
    return std::max<int64_t>(0, next_download_ms - account.now_ms());
}

std::shared_ptr<const GameLayout> GameState::layout() const
{
    std::lock_guard<std::mutex> lock(layout_mutex);
    // Returns a copy of the pointer taken under the lock, so it stays valid across a later
    // load_layout.
    return layout_;
}

std::optional<QByteArray> GameState::read(const GameField<GameText>& field)
{
    char buffer[kTextBytes] = {};
    // The buffer starts zeroed. The text ends at the first NUL, or takes all 100 bytes when there
    // is none.
    if (!transfer(field, buffer, kTextBytes, false))
        return std::nullopt;
    return QByteArray(buffer, static_cast<int>(qstrnlen(buffer, kTextBytes)));
}

void GameState::count_read_failure(int limit, bool wait_after_attach)
{
    // A few failed reads may be a hiccup of a working connection; with an instance that
    // did not answer the last attach there is none, and the next try comes when it is due.
    const bool unreachable = link.attach_failure() == InstanceLink::AttachFailure::Unreachable;
    // With limit 2 and a reachable instance, the third failure in a row goes on past this check.
    // After an attach the instance did not answer, the first failure does.
    if (++read_failures <= limit && !unreachable)
        return;
    read_failures = 0;
    // The count is already reset, even when no attach is due yet.
    if (!link.attach_due())
        return;
    // Every read above has released the connection lock; the attach takes it again.
    link.attach_game_process();
    if (wait_after_attach)
        account.wait_ms(500);
}

void GameState::log_read_failure(const char* line)
{
    if (link.has_serial())
        account.log(QString::fromUtf8(line));
}

int GameState::read_map_id()
{
    if (!link.has_serial())
        return -1;
    const std::optional<int32_t> id = read(fields::map_id);
    // A successful read of an id above 100 or below 0 counts as a failure.
    if (id && is_map_id(*id)) {
        read_failures = 0;
        return *id;
    }
    account.log(QStringLiteral("Failed to read data map id"));
    // Three map id failures in a row reattach, followed by a 500 ms pause.
    count_read_failure(2, true);
    return -1;
}

bool GameState::is_in_map(const QString& name)
{
    // There is no serial check here; without a connection the read fails and the result is false.
    const std::optional<int32_t> id = read(fields::map_id);
    const MapEntry* entry = layout()->find_map(name);
    return id && is_map_id(*id) && entry && entry->map_id == *id;
}

QString GameState::read_map_name()
{
    const std::optional<int32_t> id = read(fields::map_id);
    if (!id || !is_map_id(*id))
        return {};
    // The raw id is reported before the lookup, so it shows even for ids missing from the table.
    account.status(StatusKey::Map, QString::number(*id));
    const QString name = layout()->map_name_for_id(*id);
    if (name.isEmpty()) {
        account.log(QStringLiteral("Failed to read data map"));
        return {};
    }
    platform::log::debug(Subsystem::bot) << "Tên map : " << name.toStdString();
    return name;
}

int GameState::read_level()
{
    if (!link.has_serial())
        return 0;
    const std::optional<int32_t> raw = read(fields::level);
    if (!raw) {
        account.log(QStringLiteral("Failed to read data LVL"));
        // Ten level failures are tolerated before a reattach, and no pause follows it.
        count_read_failure(10, false);
        return 0;
    }
    read_failures = 0;
    // Only the low 16 bits count: 328080 (5 * 65536 + 400) gives 400.
    const int value = static_cast<int>(static_cast<uint32_t>(*raw) & 0xFFFF);
    if (value != level_) {
        level_ = value;
        account.status(StatusKey::Level, QString::number(value));
    }
    return value;
}

QString GameState::read_character_name()
{
    const std::optional<QByteArray> bytes = read(fields::character_name);
    if (!bytes) {
        log_read_failure("Failed to read data name");
        return {};
    }
    // The name uses the local 8-bit codec, while item text uses UTF-8. An empty name never
    // overwrites character_name_.
    const QString name = QString::fromLocal8Bit(*bytes).trimmed();
    if (!name.isEmpty() && name != character_name_) {
        character_name_ = name;
        account.status(StatusKey::Name, name);
    }
    return name;
}

int GameState::read_position(const GameField<int32_t>& field, std::atomic<int>& last,
                             StatusKey key, const char* failure_line)
{
    if (!link.has_serial())
        return -1;
    const std::optional<int32_t> value = read(field);
    // Valid positions run from 1 to kLargestPosition. Anything else is logged and returns -1 with
    // last unchanged.
    if (!value || *value < 1 || *value > kLargestPosition) {
        account.log(QString::fromUtf8(failure_line));
        return -1;
    }
    // exchange swaps in the new value atomically, so status is sent only when the coordinate
    // changed.
    if (last.exchange(*value) != *value)
        account.status(key, QString::number(*value));
    return *value;
}

int GameState::read_pos_x()
{
    return read_position(fields::position_x, last_pos_x, StatusKey::PosX,
                         "Failed to read data posX");
}

int GameState::read_pos_y()
{
    return read_position(fields::position_y, last_pos_y, StatusKey::PosY,
                         "Failed to read data posY");
}

// Sleeps after each read, even a failed one, so a sleep_after_ms of 50 adds 100 ms. If either
// coordinate fails, the result is nullopt, since read_position then returns -1.
std::optional<MapPoint> GameState::read_position_pair(int sleep_after_ms)
{
    const int x = read_pos_x();
    if (sleep_after_ms > 0)
        account.clock()->sleep_ms(sleep_after_ms);
    const int y = read_pos_y();
    if (sleep_after_ms > 0)
        account.clock()->sleep_ms(sleep_after_ms);
    if (x < 0 || y < 0)
        return std::nullopt;
    return MapPoint{x, y};
}

bool GameState::is_in_safe_zone()
{
    const std::optional<uint8_t> flag = read(fields::safe_zone);
    if (!flag)
        log_read_failure("Failed to read data safezone");
    // A failed read compares unequal to 1, so an unreadable flag reports not in a safe zone.
    return flag == 1;
}

bool GameState::is_auto_on()
{
    const std::optional<int32_t> flag = read(fields::auto_hunt);
    if (!flag)
        log_read_failure("Failed to read auto");
    return flag == 1;
}

int GameState::read_select_state()
{
    const std::optional<int32_t> raw = read(fields::character_select);
    if (!raw)
        return -1;
    const int state = static_cast<int>(static_cast<uint32_t>(*raw) & 0xFF);
    // Only the low byte is kept. Values above 10 give -1, the same as a failed read.
    return state <= 10 ? state : -1;
}

bool GameState::is_server_popup_open() { return read(fields::server_popup) == 1; }

bool GameState::is_server_full() { return read(fields::server_full) == 1; }

bool GameState::read_flag_word(const GameField<int32_t>& field, const char* failure_line)
{
    const std::optional<int32_t> flag = read(field);
    if (!flag && failure_line)
        log_read_failure(failure_line);
    // Only the low byte of the word is tested for 1. A null failure_line keeps the failure out of
    // the log.
    return flag && (*flag & 0xFF) == 1;
}

bool GameState::is_shop_open()
{
    return read_flag_word(fields::window_flag_word(fields::kShopWindow), nullptr);
}

bool GameState::is_refine_open()
{
    return read_flag_word(fields::window_flag_word(fields::kRefineWindow),
                          "Failed to read cua so tinh che");
}

bool GameState::is_bag_open()
{
    return read_flag_word(fields::window_flag_word(fields::kBagWindow), "Failed to read tui do");
}

std::optional<bool> GameState::bag_window_state()
{
    // Reads one byte of the bag flag and keeps a failed read as nullopt. is_bag_open instead reads
    // the whole word and folds failure into false.
    const std::optional<uint8_t> flag = read(fields::window_flag(fields::kBagWindow));
    return flag ? std::optional<bool>(*flag == 1) : std::nullopt;
}

bool GameState::is_bag_window_open() { return bag_window_state().value_or(false); }

bool GameState::is_move_window_open()
{
    return read(fields::window_flag(fields::kMoveWindow)) == 1;
}

std::optional<bool> GameState::chat_window_state()
{
    const std::optional<uint8_t> flag = read(fields::window_flag(fields::kChatWindow));
    // Any nonzero byte counts as open, where the other window flags need exactly 1.
    return flag ? std::optional<bool>(*flag != 0) : std::nullopt;
}

bool GameState::is_chat_window_open() { return chat_window_state().value_or(false); }

bool GameState::is_map_open()
{
    const std::optional<uint8_t> flag = read(fields::world_map_open);
    if (!flag)
        log_read_failure("Failed to read map UI");
    return flag && *flag != 0;
}

bool GameState::is_refine_popup_open()
{
    return read_flag_word(fields::refine_popup_open, "Failed to read cua so tinh che");
}

int GameState::read_refine_rate() { return read(fields::refine_rate).value_or(-1); }

int GameState::read_item_count()
{
    const std::optional<int32_t> count = read(fields::item_count);
    if (!count)
        return -1;
    account.log(QStringLiteral("Total items (Bag+Shop+EventChests): ") + QString::number(*count));
    return *count;
}

int GameState::read_item_id_value(int slot)
{
    // Slots outside 0 to 63 return -1 before any read. A failed read gives -1 as well.
    if (slot < 0 || slot > 63)
        return -1;
    const std::optional<int32_t> raw = read(fields::bag_slot(slot));
    return raw ? static_cast<int>(static_cast<uint32_t>(*raw) & 0xFF) : -1;
}

std::optional<bool> GameState::item_selected_state()
{
    const std::optional<int32_t> value = read(fields::item_selected);
    if (!value) {
        log_read_failure("Failed to read tui do");
        return std::nullopt;
    }
    // Any nonzero value counts as selected. The value_or wrapper below turns a failed read into
    // false.
    return *value != 0;
}

bool GameState::read_item_slot_value() { return item_selected_state().value_or(false); }

QString GameState::read_selected_item_text(const GameField<GameText>& field,
                                           const char* failure_line)
{
    const std::optional<QByteArray> text = read(field);
    if (!text) {
        log_read_failure(failure_line);
        return {};
    }
    return QString::fromUtf8(*text).trimmed();
}

QString GameState::read_item_name()
{
    return read_selected_item_text(fields::item_name, "Failed to read item name");
}

QString GameState::read_item_price()
{
    return read_selected_item_text(fields::item_price, "Failed to read item price");
}

QString GameState::read_item_option(int index)
{
    if (index < 0)
        return {};
    // Negative indexes return early and never reach item_option. A failed read returns an empty
    // string without logging.
    const std::optional<QByteArray> text = read(fields::item_option(index));
    return text ? QString::fromUtf8(*text).trimmed() : QString();
}

void GameState::set_auto_hunt(bool on, int x, int y)
{
    if (!link.has_serial())
        return;
    const std::optional<int32_t> flag = read(fields::auto_hunt);
    if (!flag) {
        account.log(QStringLiteral("Failed to read auto"));
        return;
    }
    // Writes only when the game's flag differs from the request. Flag values other than 0 and 1
    // are left untouched.
    if (*flag == 1 && !on) {
        write(fields::auto_hunt, int32_t{0});
    } else if (*flag == 0 && on) {
        // The hunt point is written only after the flag write succeeds. Switching off leaves the
        // point unchanged.
        if (write(fields::auto_hunt, int32_t{1})) {
            write(fields::auto_hunt_x, int32_t{x});
            write(fields::auto_hunt_y, int32_t{y});
        }
    }
}

bool GameState::set_move_window_flag(uint8_t value)
{
    return write(fields::window_flag(fields::kMoveWindow), value);
}

bool GameState::set_move_list_scroll(float value)
{
    return write(fields::move_list_scroll, value);
}

// Returns 1 whenever a serial is set, even if every read below fails. Each read reports its own
// status changes and failures.
int GameState::refresh_character()
{
    if (!link.has_serial())
        return 0;
    read_character_name();
    read_level();
    read_map_name();
    const int x = read_pos_x();
    // still_x and still_y hold the last good coordinate, since a failed read returns -1 and is
    // skipped.
    if (x > 0)
        still_x = x;
    const int y = read_pos_y();
    if (y > 0)
        still_y = y;
    return 1;
}
