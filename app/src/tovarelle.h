#pragma once
// The main window: one row per emulator instance with its account's status, the account's
// settings, the program-wide settings and the log.

#include <QList>
#include <QMainWindow>
#include <QSettings>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <memory>

#include "adb_sync.h"
#include "login_request.h"
#include "passing_notice.h"
#include "run_all_schedule.h"
#include "window_mover.h"
#include "worker_pool.h"
#include "device/ldplayer_console.h"
#include "device/nox_player_console.h"
#include "emulator_setup.h"
#include "failed_write_notice.h"
#include "device/settings_schema.h"
#include "service/deployment.h"
#include "service/service_client.h"
#include "ui_tovarelle.h"

class AccountPanel;
class AutoManager;
class CopySettingsDialog;
class LiveCapture;
class QCheckBox;
class RunAllDialog;

class Tovarelle : public QMainWindow {
    Q_OBJECT
public:
    Tovarelle(QWidget* parent, int rows,
              const ServiceDeployment& deployment = built_in_deployment());
    ~Tovarelle() override;

    int selected_row() const { return selected_row_; }
    const QString& selected_device() const { return selected_device_; }
    const QString& emulator() const { return emulator_; }

    // Commands of the accounts' context menu.
    void show_context_menu(int row, int column);
    void stop_current_auto(int row);
    void close_current_game(int row);
    void close_all_games();
    void pause_all();
    void stop_all();
    void tick_row(int row);

    // Arrangement of the emulator windows.
    void combine_windows();
    void sort_windows();
    int running_movers() const { return movers.running(); }
    // The movers' time limit runs on `source` from now on (tests).
    void follow_mover_clock(const TimeSource* source) { movers.follow(source); }

    RunAllSchedule& run_all_schedule() { return run_all_starts_; }
    WorkerPool& workers() { return *workers_; }
    LiveCapture& live_capture() { return *live_capture_; }
    // How long a worker's message box stays open.
    void set_notice_lifetime(int ms) { notice_lifetime_ms = ms; }
    bool closing_games() const { return close_games.busy(); }

signals:
    // An action for the worker of `device`; every worker receives it and only that one acts.
    void send_to_workers(QString device, QString action);

public slots:
    void update_status(const QVariantMap& status_dict);
    void update_logger(const QVariantMap& logger_dict);

private:
    // Writes a global setting; when the file refuses it, `show_stored` puts what the file
    // holds back into the field.
    bool store_setting(const setting_keys::SettingsKey& key, const QString& value,
                       const std::function<void(const QString& stored)>& show_stored);
    void store_if_accepted(QLineEdit* edit, const setting_keys::SettingsKey& key);
    void show_auto_mode(const QString& mode);
    void set_fps();
    void on_emulator_changed();
    void send_test_notification();
    void open_chat_id_link();
    void copy_settings_clicked();
    void run_all(int start, int end);
    void on_accounts_right_clicked(const QPoint& position);

    void set_up_logger_table();
    void set_up_accounts_table();
    void load_global_settings();
    void choose_emulator();
    void set_up_emulator();
    void show_notice(const Notice& notice);

    void on_account_check_changed(int state);
    // The one current account: the table's selected row, the train tab's title and the
    // account the panel edits.
    void select_account(int row);
    void on_account_cell_clicked(int row, int column);
    void on_account_cell_double_clicked(int row, int column);
    void on_game_finished(const QString& result);
    void untick_device(const QString& device);
    void untick_all();
    void attach_worker(GameWorker& worker);

    Ui::TovarelleClass ui;
    QVector<QString> device_names;
    bool ready = true;
    int rows = 5;
    QList<QCheckBox*> row_boxes;
    int selected_row_ = 0;
    QString selected_device_;
    NoxPlayerConsole nox_console;
    LdPlayerConsole ld_console;
    QString emulator_;
    std::unique_ptr<AutoManager> auto_manager;
    QSettings settings;
    QSettings devices;
    FailedWriteNotice failed_writes_;
    ServiceDeployment deployment_;
    ServiceClient service;
    AccountPanel* account_panel = nullptr;
    CopySettingsDialog* copy_dialog = nullptr;
    RunAllDialog* run_all_dialog = nullptr;
    RunAllSchedule run_all_starts_;
    LoginRequest test_message;  // the messenger test runs off the GUI thread
    WindowMovers movers;
    AdbSync adb_sync;
    LoginRequest close_games;  // the console quits of Close All Games, off the GUI thread
    int notice_lifetime_ms = passing_notice_ms;
    // Last: they go first, the capture before the workers it borrows.
    std::unique_ptr<WorkerPool> workers_;
    std::unique_ptr<LiveCapture> live_capture_;
};
