#pragma once
// The main window: one row per emulator instance with its account's status, the account's
// settings, the program-wide settings and the log.

#include <QList>
#include <QMainWindow>
#include <QSettings>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <memory>

#include "adb_sync.h"
#include "device/ldplayer_console.h"
#include "device/nox_player_console.h"
#include "emulator_setup.h"
#include "service/deployment.h"
#include "service/service_client.h"
#include "ui_tovarelle.h"

class AutoManager;
class QCheckBox;
class QStandardItemModel;

class Tovarelle : public QMainWindow {
    Q_OBJECT
public:
    Tovarelle(QWidget* parent, int rows,
              const ServiceDeployment& deployment = built_in_deployment());
    ~Tovarelle() override;

    int selected_row() const { return selected_row_; }
    const QString& selected_device() const { return selected_device_; }
    const QString& emulator() const { return emulator_; }

public slots:
    void update_status(const QVariantMap& status_dict);
    void update_logger(const QVariantMap& logger_dict);

private:
    void set_up_logger_table();
    void set_up_accounts_table();
    void load_global_settings();
    void choose_emulator();
    void set_up_emulator();
    void show_notice(const Notice& notice);

    void on_account_check_changed(int state);
    void on_account_cell_clicked(int row, int column);
    void on_account_cell_double_clicked(int row, int column);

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
    QStandardItemModel* path_model = nullptr;
    QSettings settings;
    QSettings devices;
    ServiceClient service;
    const QStringList server_names;
    const QStringList stat_names;
    const QStringList map_names;
    AdbSync adb_sync;
};
