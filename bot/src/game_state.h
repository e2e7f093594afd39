#pragma once
// The game as the bot sees it through the memory server: the layout in place, every read
// and write of the game's memory, the failed reads that lead to attaching again, and what
// the last reads found (level, character name, position).

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bot/game_fields.h"
#include "bot/game_layout.h"
#include "bot/walking_path.h"
#include "bot_account.h"
#include "instance_link.h"
#include "service/game_data_download.h"

// The service's game data (offset key -> hexadecimal text), or why it gave none.
using OffsetSource = std::function<GameDataDownload()>;

class GameState {
public:
    GameState(BotAccount& account, InstanceLink& link, OffsetSource offsets);

    // Downloads the offsets and puts the new layout in place whole: a read meanwhile sees
    // the layout without offsets or the whole new one. A failed download keeps the old
    // layout and tells the account its cause once; the next try waits longer after every
    // failure in a row. A refusal of the login ends the auto.
    bool load_layout();
    int64_t ms_until_layout_due() const;
    std::shared_ptr<const GameLayout> layout() const;
    // The instance's serial is known (reads may work).
    bool connected() const { return link.has_serial(); }

    // A field's value; nothing when not connected, when its offset was never delivered or
    // when the memory server fails.
    template <typename T>
    std::optional<T> read(const GameField<T>& field)
    {
        T value{};
        if (!transfer(field, &value, sizeof value, false))
            return std::nullopt;
        return value;
    }
    std::optional<QByteArray> read(const GameField<GameText>& field);
    template <typename T>
    bool write(const GameField<T>& field, T value)
    {
        return transfer(field, &value, sizeof value, true);
    }

    // Counts a failed read; past `limit` in a row the game is attached again (when its turn
    // has come), with a short wait after it when asked.
    void count_read_failure(int limit, bool wait_after_attach);
    // A failed read that is worth a log line: not connected is no failure to report.
    void log_read_failure(const char* line);

    int read_map_id();  // -1 when unreadable
    bool is_in_map(const QString& name);
    QString read_map_name();
    int read_level();
    QString read_character_name();
    int read_pos_x();  // -1 when unreadable or out of range
    int read_pos_y();
    // Both coordinates, with a sleep on the clock after each read when asked.
    std::optional<MapPoint> read_position_pair(int sleep_after_ms);
    bool is_in_safe_zone();
    bool is_auto_on();
    int read_select_state();
    bool is_server_popup_open();
    bool is_server_full();
    bool is_shop_open();
    bool is_refine_open();
    bool is_bag_open();
    bool is_bag_window_open();
    bool is_move_window_open();
    bool is_chat_window_open();
    bool is_map_open();
    bool is_refine_popup_open();
    int read_refine_rate();
    int read_item_count();
    int read_item_id_value(int slot);
    bool read_item_slot_value();
    QString read_item_name();
    QString read_item_price();
    QString read_item_option(int index);
    // Window and selection flags; nothing when the read fails.
    std::optional<bool> chat_window_state();
    std::optional<bool> bag_window_state();
    std::optional<bool> item_selected_state();

    void set_auto_hunt(bool on, int x, int y);
    bool set_move_window_flag(uint8_t value);
    bool set_move_list_scroll(float value);

    int refresh_character();

    int level() const { return level_; }
    QString character_name() const { return character_name_; }
    // Where the last refresh found the character standing.
    MapPoint standing() const { return {still_x, still_y}; }
    void set_standing(const MapPoint& p)
    {
        still_x = p.x;
        still_y = p.y;
    }

private:
    template <typename T>
    bool transfer(const GameField<T>& field, void* buffer, int32_t size, bool write)
    {
        const std::optional<uint32_t> offset = layout()->offset(field.offset);
        return offset &&
               link.transfer(*offset, field.addend, field.chain(), buffer, size, write);
    }
    int read_position(const GameField<int32_t>& field, std::atomic<int>& last, StatusKey key,
                      const char* failure_line);
    // A 4-byte flag, set when its lowest byte is 1; a failed read logs `failure_line`.
    bool read_flag_word(const GameField<int32_t>& field, const char* failure_line);
    QString read_selected_item_text(const GameField<GameText>& field, const char* failure_line);

    BotAccount& account;
    InstanceLink& link;
    OffsetSource offsets;
    // Replaced whole, never changed in place: both threads read it.
    std::shared_ptr<const GameLayout> layout_ = std::make_shared<const GameLayout>();
    mutable std::mutex layout_mutex;
    int read_failures = 0;
    // Failed game-data downloads in a row, when the next is due (the bot's clock) and the
    // cause the account was last told.
    int failed_downloads = 0;
    int64_t next_download_ms = 0;
    std::string download_failure_told;
    int level_ = 0;
    QString character_name_;
    std::atomic<int> last_pos_x{0};
    std::atomic<int> last_pos_y{0};
    int still_x = 0;
    int still_y = 0;
};
