#pragma once
// The bot of one account: what it knows about its emulator instance, its game process and
// its settings, and the operations its tasks are made of. Created on the GUI thread, driven
// from its worker's thread; the GUI thread only reads live values (map, position, last
// click point), which never block it for long.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bot/bag_item.h"
#include "bot/game_layout.h"
#include "bot/wait_clock.h"
#include "device/adb_device.h"
#include "device/ldplayer_console.h"
#include "device/nox_player_console.h"
#include "device/stopwatch.h"
#include "memclient/qz.h"
#include "service/deployment.h"
#include "service/service_client.h"

class Dunmarrow : public QObject {
    Q_OBJECT

public:
    // The connection values as one consistent copy.
    struct Connection {
        QString serial;
        QzSocket socket = 0;
        uint32_t game_pid = 0;
        int32_t process_handle = 0;
        uint32_t libmain_base = 0;
        uint16_t server_port = 0;
    };

    explicit Dunmarrow(const ServiceDeployment& deployment = built_in_deployment());
    ~Dunmarrow() override;

    // Set by the worker right after construction.
    void set_device(const QString& name, int number);
    // Downloads the game-memory offsets and puts the new layout in place whole. The worker
    // calls it first thing on its own thread, so the GUI thread never waits for the service;
    // a live read meanwhile sees the layout without offsets or the whole new one.
    void load_layout();
    GameLayout game_layout() const { return *current_layout(); }

    // Flags set by the GUI thread.
    void set_paused(bool on);
    void set_stop(bool on);
    bool is_stopped() const { return stop; }

    // Replaces the time source of waits and login stopwatches.
    void set_wait_clock(std::shared_ptr<WaitClock> clock);

    Connection connection() const;
    int level_value() const { return level; }
    QString last_character_name() const { return character_name; }

    // Shared operations.
    void log(const QString& text, bool silent = false);
    void emit_status(const QString& key, const QString& value);
    void wait_ms(int ms);
    void tap(int x, int y, int count = 1);
    void swipe(int x1, int y1, int x2, int y2, int ms);
    void input_text(const QString& text);
    static int random_int(int lo, int hi);
    void send_notification(const std::string& text);

    // Emulator connection and the game app.
    void connect_emulator();
    void restart_emulator();
    bool is_game_running();
    void stop_game();
    void start_game();
    // Runs one adb command: the GUI thread calls it from a thread of its own.
    std::pair<float, float> last_click_point();

    void attach_game_process();

    // Game-state readers; each gives its failure value when the read fails.
    int read_map_id();
    bool is_in_map(const QString& name);
    QString read_map_name();
    int read_level();
    QString read_character_name();
    int read_pos_x();  // -1 when unreadable or out of range
    int read_pos_y();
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

    void set_auto_hunt(bool on, int x, int y);
    bool set_move_window_flag(uint8_t value);
    bool set_move_list_scroll(float value);

    int refresh_character();

    // Game windows.
    void check_ui_windows();
    void close_open_windows();
    void close_refine_popup();
    void clear_refine_window();

    // The bag.
    QVector<BagItem> list_bag_items();
    bool check_bag();
    int check_bag_slots();
    // False when its time ran out with the chat window unreadable (failed reads count
    // toward attaching again): the command was not sent.
    bool chat_re_off();

    // Login.
    bool login_game();
    void logout_game();
    void check_game_closed();

    // ---- Training, movement, item tasks, the round, proxy and optimisation ----
    struct MapPoint {
        int x = 0;
        int y = 0;
        bool operator==(const MapPoint& o) const { return x == o.x && y == o.y; }
    };
    // Map coordinates of the game run from 1 to this; 0 stands for no point.
    static constexpr int kLargestPosition = 19999;
    // "x|y" points joined by "_"; parts that are not two whole numbers from 0 to
    // kLargestPosition are skipped with a console line, and the non-empty ones among them
    // go to `refused`.
    static std::vector<MapPoint> parse_walking_path(const QString& path,
                                                    QStringList* refused = nullptr);
    static int nearest_point_index(const MapPoint& p, const std::vector<MapPoint>& points);

    void train_at_point(const QString& map_name, int x, int y, const QString& path,
                        const QString& click_flag, float click_x, float click_y);
    void toggle_auto_hunt(bool on, int x, int y);
    bool move_to_point(int x, int y, const QString& map_name, bool precise);
    void move_along_path(const std::vector<MapPoint>& points, const QString& map_name, int x,
                         int y, const QString& click_flag, float click_x, float click_y);
    void teleport(const QString& map_name);

    void schedule_refine();
    bool go_to_sell_npc();
    bool go_to_refine_npc();
    void refine_items();
    void sell_items();
    void buy_potions();
    void sort_items();

    void run_auto_round();

    // Safe to call from any thread: uses adb only, never the memory-server connection.
    QString set_emulator_proxy(bool adding);
    void optimize_emulator();

    // Sets the stop flag; an input command that has just been decided on gets up to
    // `bound` to start, so no command begins after this returns. One that has run longer
    // is already at the instance and is not waited for. True when no command runs.
    bool halt_input(std::chrono::milliseconds bound);
    std::shared_ptr<WaitClock> wait_clock() const { return clock; }
    int recent_kill_count() const { return pk_times.size(); }

signals:
    void botLoggerUpdate(QString status);
    void botStatusUpdate(QString key, QString status);

private:
    enum class Found { No, Yes, ReadFailed };
    enum class Transfer { Read, Write };
    // One of the delivered offsets, looked up in the layout in place at the time of the call.
    using LayoutOffset = GameOffset GameLayout::*;

    std::shared_ptr<const GameLayout> current_layout() const;
    // Memory access under the connection lock: a direct read or write at the address when
    // `chain` is empty, else along the pointer chain. False when not connected, when the
    // offset was never delivered or when the memory server fails.
    bool transfer_game(LayoutOffset offset, int32_t addend, const std::vector<int32_t>& chain,
                       void* buffer, int32_t size, Transfer direction);
    bool read_game(LayoutOffset offset, int32_t addend, const std::vector<int32_t>& chain,
                   void* out, int32_t size);
    bool write_game(LayoutOffset offset, int32_t addend, const std::vector<int32_t>& chain,
                    const void* data, int32_t size);
    template <typename T>
    std::optional<T> read_value(LayoutOffset offset, int32_t addend,
                                const std::vector<int32_t>& chain)
    {
        T value{};
        if (!read_game(offset, addend, chain, &value, sizeof value))
            return std::nullopt;
        return value;
    }
    std::optional<QByteArray> read_text(LayoutOffset offset, int32_t addend,
                                        const std::vector<int32_t>& chain);
    // Held for one memory-server call; the thread the bot lives in (the GUI thread) waits
    // only briefly and gets an unlocked lock when it gives up.
    std::unique_lock<std::timed_mutex> lock_connection() const;
    bool has_serial() const;
    QString serial_copy() const;
    void set_serial(const QString& value);

    // Gives up on the account: the reason goes to the log and the status, and the stop flag
    // ends the worker; ticking the account again starts afresh.
    void end_auto(const QString& status_text, const QString& log_line);

    void count_read_failure(int limit, bool wait_after_attach);
    enum class AttachFailure { None, Unreachable, NoProcess, NoHandle, NoLibrary };
    void attach_succeeded();
    void attach_failed(AttachFailure cause);
    int read_position(int32_t chain_offset, std::atomic<int>& last, const char* key,
                      const char* failure_line);
    // A 4-byte flag, set when its lowest byte is 1; a failed read logs `failure_line`.
    bool read_flag_word(LayoutOffset offset, int32_t addend,
                        const std::vector<int32_t>& chain, const char* failure_line);
    void log_read_failure(const char* line);
    QString read_selected_item_text(int32_t chain_offset, const char* failure_line);
    void close_connection();

    void connect_nox();
    void connect_ldplayer();
    void lost_window(const QString& closed_status);
    bool accept_serial(const std::string& candidate);
    bool nox_vm_belongs_to_instance();
    void wait_until_ld_window_gone();
    bool ld_window_open();
    QString account_setting(const char* key, const char* fallback);
    // A number of the account's group: its value when it is one within [low, high] (a
    // fraction: from 0 to 1), else the key's fallback, with one log line per bad text.
    int account_number(const std::string& key, const char* fallback, int low, int high);
    float account_fraction(const std::string& key, const char* fallback);
    void report_bad_setting(const QString& key, const QString& text);

    // A failed read ends the probe with ReadFailed and counts toward attaching again.
    Found probe_bag();
    // The probe; when nothing was found, the game windows are closed again.
    Found bag_check();
    std::optional<bool> pick_item_on_slot(int x, int y);
    // Window and selection flags; nothing when the read fails.
    std::optional<bool> chat_window_state();
    std::optional<bool> bag_window_state();
    std::optional<bool> item_selected_state();

    int64_t active_ms() const;

    // ---- Training, movement and item tasks ----
    struct CounterWalk;
    // A counter where multi-slot items are dealt with one by one (refine master, shop).
    struct ItemCounter {
        MapPoint popup_press;
        MapPoint list_tap;
        std::function<bool()> is_open;
        std::function<void()> reopen;
        std::function<void()> act;  // the item is selected
    };
    void work_multi_slot_items(const QVector<BagItem>& items, const ItemCounter& counter);
    void handle_kill();
    QDateTime now_for_kills() const;
    // The bot leaves its training point by itself: the next absence is no kill and
    // nothing to wait out in the safe zone.
    void leave_training_point()
    {
        if (was_training)
            left_by_itself = true;
        was_training = false;
    }
    std::optional<MapPoint> read_position_pair(int sleep_after_ms);
    void tap_fraction(float fx, float fy);
    void tap_and_wait(int x, int y, int wait_after = 500);
    void press(int x, int y, int wait_after = 500);
    bool walk_to_counter(const CounterWalk& walk);
    void counter_by_world_map(const CounterWalk& walk);
    bool follow_auto_walk(const MapPoint& target, int64_t limit_ms, int max_still,
                          const std::function<bool(double)>& arrived, MapPoint* last);
    void close_world_map();
    bool choose_training_map();
    AdbDevice adb_copy() const;

    // Identity.
    std::string device_bytes;
    QString device;
    int device_number = 0;
    // Login choices, read from the account's group at every attempt.
    QString server = QStringLiteral("Devias");
    QString subserver = QStringLiteral("Sub1");
    int character_slot = 1;
    int level = 0;
    std::atomic<bool> paused{false};
    std::atomic<bool> stop{false};
    bool check_now = true;

    NoxPlayerConsole nox_console;
    LdPlayerConsole ld_console;
    QString emulator;
    AdbDevice adb;
    // Replaced whole, never changed in place: both threads read it.
    std::shared_ptr<const GameLayout> layout = std::make_shared<const GameLayout>();
    mutable std::mutex layout_mutex;
    Stopwatch adb_error_timer;
    Stopwatch game_check_timer;
    Stopwatch connect_timer;
    Stopwatch refine_schedule_timer;
    Stopwatch bag_relog_timer;
    Stopwatch refine_timer;
    int bag_errors = 0;
    Stopwatch bag_notice_timer;
    int still_x = 0;
    int still_y = 0;
    bool refined = false;
    bool was_training = false;
    bool left_by_itself = false;  // away from the point on the bot's own trip, not yet back
    uint32_t nox_vm_pid = 0;
    QString character_name;
    std::atomic<int> last_pos_x{0};
    std::atomic<int> last_pos_y{0};
    int read_failures = 0;
    // Attaching after failures: how the last one ended, how many failed in a row, when the
    // readers may try again (the bot's clock) and how often the game was started since the
    // last attach that worked.
    AttachFailure attach_failure = AttachFailure::None;
    int failed_attaches = 0;
    int64_t next_attach_ms = 0;
    int game_starts_since_attach = 0;

    // The serial and the memory-server connection, guarded by connection_mutex.
    Connection link;
    mutable std::timed_mutex connection_mutex;

    QSettings settings;
    QSettings devices;
    std::string game_activity = "com.korvath.zenq/com.korvath.zenq.GameMain";
    std::string game_package = "com.korvath.zenq";
    ServiceClient layout_client;  // the game-data download only
    ServiceClient notifier;       // messenger notifications only
    std::shared_ptr<WaitClock> clock;
    std::atomic<int64_t> paused_ms{0};  // time waits spent paused, for the login stopwatches
    QList<QDateTime> pk_times;
    QSet<QString> unknown_maps_reported;
    QSet<QString> bad_settings_reported;  // "key=text" already in the log
    int64_t kill_clock_origin_ms = 0;
    QDateTime kill_wall_origin;
    // Held around every input command, so a stop can wait for the one being started.
    std::mutex input_mutex;
    std::atomic<int64_t> input_started_ms{0};  // steady time the running command began; 0: none
    class InputCommand;
    PauseSignal pause_signal;
};
