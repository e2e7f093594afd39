#pragma once
// The per-account panel of the main window: shows the selected account's group of
// settings/devices.ini and writes every change of its widgets there at once.

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <functional>

#include "device/settings_schema.h"

class FailedWriteNotice;
namespace platform::profile {
class Snapshot;
}
namespace Ui {
class TovarelleClass;
}
class QStandardItemModel;
class QWidget;

// Map names offered for training: the game layout's map table, in its order.
const QStringList& training_map_names();

class AccountPanel : public QObject {
    Q_OBJECT
public:
    // Shows a message box: caption, then text.
    using Notify = std::function<void(const QString&, const QString&)>;

    AccountPanel(Ui::TovarelleClass& ui, QSettings& devices, Notify notify,
                 FailedWriteNotice& failed_writes, QObject* parent);

    // Loads the whole account into the widgets; nothing is written while they fill. With
    // no account the panel takes no input, as there is nowhere to store it.
    void update_account_settings_on_GUI(const QString& device_clicked);
    const QString& device() const { return device_; }
    QString current_map_tab() const;
    // Inserts a walking-path point below the current one (at the end without one) and
    // stores the path.
    void add_path_point(const QString& point);

private:
    void fill_combos();
    void connect_map_widgets();
    void connect_account_widgets();
    void show_current_map_train_setting();
    // From `file`, devices.ini read once for all the keys shown.
    void show_map_train_setting(const platform::profile::Snapshot& file);
    void show_add_points(const platform::profile::Snapshot& file);

    bool writable() const { return ready_ && !device_.isEmpty(); }
    // The write's result; a refused write is told and the panel shows the file again.
    bool saved(bool written);
    void write_map(const setting_keys::MapKey& key, const QString& value);
    void write_account(const setting_keys::AccountKey& key, const QString& value);
    void check_start_level();

    void remove_move_map_listview();
    void clear_move_map_listview();
    void save_path();
    void move_add_points_row(int step);
    void save_add_points_order();

    Ui::TovarelleClass& ui_;
    QSettings& devices_;
    Notify notify_;
    FailedWriteNotice& failed_writes_;
    QStandardItemModel* path_model_;
    QString device_;
    bool ready_ = true;
    bool checking_level_ = false;
};
