#pragma once
// The bot of one account: the face its worker, the application and the tests use. Inside,
// it is made of parts with narrow state (the account's basics, the instance link, the game
// state, the input and the tasks), which it owns and forwards to. Created on the GUI
// thread, driven from its worker's thread; the GUI thread only reads live values (map,
// position, last click point), which never block it for long.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bot/bag_item.h"
#include "bot/game_layout.h"
#include "bot/instance_connection.h"
#include "bot/walking_path.h"
#include "bot/wait_clock.h"
#include "service/deployment.h"

class Dunmarrow : public QObject {
    Q_OBJECT

public:
    using Connection = InstanceConnection;
    using MapPoint = ::MapPoint;
    static constexpr int kLargestPosition = ::kLargestPosition;

    explicit Dunmarrow(const ServiceDeployment& deployment = built_in_deployment());
    ~Dunmarrow() override;

    // Set by the worker right after construction.
    void set_device(const QString& name, int number);
    // Downloads the game-memory offsets and puts the new layout in place whole. The worker
    // calls it first thing on its own thread, so the GUI thread never waits for the service;
    // a live read meanwhile sees the layout without offsets or the whole new one. False when
    // the download failed (the account is told why); the next try is due after
    // ms_until_layout_due, and a refusal for good ends the auto.
    bool load_layout();
    int64_t ms_until_layout_due() const;
    GameLayout game_layout() const;

    // Flags set by the GUI thread.
    void set_paused(bool on);
    void set_stop(bool on);
    bool is_stopped() const;

    // Replaces the time source of waits and login stopwatches.
    void set_wait_clock(std::shared_ptr<WaitClock> clock);
    std::shared_ptr<WaitClock> wait_clock() const;

    Connection connection() const;
    int level_value() const;
    QString last_character_name() const;

    // Shared operations.
    void log(const QString& text, bool silent = false);
    // Repeats the log held back: the counts whose interval has run out (the worker's own
    // sleeps call it; the bot's waits do so themselves), or all of them (the worker ends).
    void tell_due_log_repeats();
    void tell_held_log_repeats();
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

    // Training and movement.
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
    int recent_kill_count() const;

    // Item tasks and the round.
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

signals:
    void botLoggerUpdate(QString status);
    void botStatusUpdate(QString key, QString status);

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};
