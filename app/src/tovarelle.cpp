#include "tovarelle.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QHeaderView>
#include <QIntValidator>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTableWidgetItem>

#include <algorithm>

#include "account_table.h"
#include "app_version.h"
#include "auto_manager.h"
#include "device/process_utils.h"
#include "device/settings_access.h"
#include "device/settings_schema.h"
#include "device/settings_schema_access.h"
#include "platform/desktop_windows.h"
#include "program_start.h"

namespace {

const QStringList& training_map_names()
{
    static const QStringList names{
        "Arena", "Lorencia", "Noria", "Elbeland", "Elbeland 2", "Elbeland 3", "Devias",
        "Devias 2", "Devias 3", "Devias 4", "Dungeon", "Dungeon 2", "Dungeon 3", "Atlans",
        "Atlans 2", "Atlans 3", "Losttower", "Losttower 2", "Losttower 3", "Losttower 4",
        "Losttower 5", "Losttower 6", "Losttower 7", "Tarkan", "Tarkan 2", "Aida", "Aida 2",
        "Icarus", "Crywolf", "Kanturu 1", "Kanturu 2", "Kanturu Remain", "Raklion", "Barracks",
        "Vulcanus", "Swamp of Calmness", "Swamp of Darkness"};
    return names;
}

QTableWidgetItem* centred_item(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

}  // namespace

Tovarelle::Tovarelle(QWidget* parent, int row_count, const ServiceDeployment& deployment)
    : QMainWindow(parent),
      auto_manager(std::make_unique<AutoManager>()),
      path_model(new QStandardItemModel(this)),
      settings(QStringLiteral("settings/settings.ini"), QSettings::IniFormat),
      devices(QStringLiteral("settings/devices.ini"), QSettings::IniFormat),
      service(deployment),
      server_names{QStringLiteral("Lorencia")},
      stat_names{"Strength", "Agility", "Vitality", "Energy", "Command"},
      map_names(training_map_names())
{
    rows = std::clamp(row_count, 1, max_account_rows);
    ui.setupUi(this);
    setWindowTitle(QStringLiteral("Velmora ") + app_version);
    setting_keys::write_profile_setting(setting_keys::version, app_version.toStdString());

    ui.tabs_auto->removeTab(ui.tabs_auto->indexOf(ui.tab_addons));
    for (int i = 0; i < ui.horizontalLayout_proxy->count(); ++i) {
        if (QWidget* widget = ui.horizontalLayout_proxy->itemAt(i)->widget())
            widget->hide();
    }
    if (const auto position = restorable_window_position(read_setting(settings, setting_keys::gui_pos_x),
                                                         read_setting(settings, setting_keys::gui_pos_y)))
        move(*position);

    for (int n = 1; n <= rows; ++n)
        device_names.push_back(device_name_for_row(n));
    ui.tabs_auto->setCurrentWidget(ui.tab_train);
    set_up_logger_table();
    set_up_accounts_table();

    ui.comboBox_map->addItems(map_names);
    ui.LV_move_map->setModel(path_model);
    ui.comboBox_server->addItems(server_names);
    for (int n = 1; n <= 12; ++n)
        ui.comboBox_subserver->addItem(QStringLiteral("Sub%1").arg(n));
    for (int n = 1; n <= 6; ++n)
        ui.comboBox_sttnhanvat->addItem(QString::number(n));

    load_global_settings();
    write_setting(settings, setting_keys::pc_name, QStringLiteral("Client"));
    choose_emulator();
    set_up_emulator();
    auto_manager->start();
}

Tovarelle::~Tovarelle()
{
    write_setting(settings, setting_keys::gui_pos_x, QString::number(pos().x()));
    write_setting(settings, setting_keys::gui_pos_y, QString::number(pos().y()));
    if (is_process_running("Cindermoss.exe"))
        kill_process_by_name(L"Cindermoss.exe");
    // Both threads use the settings file and the adb folder: they end before the window.
    auto_manager->stop_and_wait();
    adb_sync.stop();
}

void Tovarelle::set_up_logger_table()
{
    QTableWidget* log = ui.Table_logger;
    log->setShowGrid(false);
    log->horizontalHeader()->hide();
    log->verticalHeader()->hide();
    log->setSelectionBehavior(QAbstractItemView::SelectRows);
    log->setMouseTracking(true);
    log->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    log->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    log->setColumnWidth(0, 60);
}

void Tovarelle::set_up_accounts_table()
{
    QTableWidget* table = ui.table_accounts;
    QFont font = table->font();
    font.setPointSize(8);
    table->setFont(font);
    table->setShowGrid(false);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { border: 0px solid #000000; }"));
    table->setRowCount(device_names.size());

    const int widths[] = {1, 45, 70, 35, 30, 30, 30, -1, 10};
    for (int column = 0; column < 9; ++column) {
        if (widths[column] < 0) {
            table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
        } else {
            table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
            table->setColumnWidth(column, widths[column]);
        }
    }

    for (int row = 0; row < device_names.size(); ++row) {
        auto* box = new QCheckBox(table);
        box->setStyleSheet(QStringLiteral("QCheckBox{padding: 10px;}"));
        box->setObjectName(device_names[row]);
        box->setChecked(false);
        box->setCursor(Qt::PointingHandCursor);
        row_boxes.append(box);
        connect(box, &QCheckBox::stateChanged, this, &Tovarelle::on_account_check_changed);
        table->setCellWidget(row, account_column::box, box);

        table->setItem(row, 1, new QTableWidgetItem(device_names[row]));
        table->setItem(row, 2, new QTableWidgetItem(QString()));
        for (int column = 3; column <= 6; ++column)
            table->setItem(row, column, centred_item(QStringLiteral("0")));
        table->setItem(row, 7, centred_item(QStringLiteral("OFFLINE")));
        table->setItem(row, 8, centred_item(QStringLiteral("...")));
    }
    table->setMouseTracking(true);
    table->setCurrentItem(nullptr);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QTableWidget::cellClicked, this, &Tovarelle::on_account_cell_clicked);
    connect(table, &QTableWidget::cellDoubleClicked, this,
            &Tovarelle::on_account_cell_double_clicked);
}

void Tovarelle::load_global_settings()
{
    using namespace setting_keys;
    if (read_setting(settings, auto_mode) == QLatin1String("sortItems"))
        ui.radioButton_sortItems->setChecked(true);
    else
        ui.radioButton_train->setChecked(true);

    ui.lineEdit_timetostop->setText(read_setting(settings, time_to_stop));
    ui.lineEdit_timetostop->setValidator(new QIntValidator(1, 9, ui.lineEdit_timetostop));
    ui.lineEdit_columnsort->setText(read_setting(settings, windows_in_column));
    ui.lineEdit_columnsort->setValidator(new QIntValidator(1, 99, ui.lineEdit_columnsort));

    ui.comboBox_changeFPS->addItems({QString(), "5", "10", "15", "20", "25", "30"});
    ui.comboBox_changeFPS->setCurrentText(read_setting(settings, current_fps));

    ui.lineEdit_combinePosX->setValidator(new QIntValidator(0, 999, ui.lineEdit_combinePosX));
    ui.lineEdit_combinePosY->setValidator(new QIntValidator(0, 9999, ui.lineEdit_combinePosY));
    for (const auto& [edit, key] : {std::pair{ui.lineEdit_combinePosX, combine_pos_x},
                                    std::pair{ui.lineEdit_combinePosY, combine_pos_y}}) {
        const QString value = read_setting(settings, key);
        edit->setText(value);
        // The arrangement reads these keys; a first start stores their defaults.
        if (settings_value(settings, key.group, key.name, QString()).isNull())
            write_setting(settings, key, value);
    }

    ui.lineEdit_telegram_ID->setText(read_setting(settings, telegram_id));
    ui.checkBox_telegramPK->setChecked(read_setting(settings, telegram_pk) == QLatin1String("1"));
}

void Tovarelle::choose_emulator()
{
    ui.comboBox_emulator->addItem(QStringLiteral("NoxPlayer"));
    ui.comboBox_emulator->addItem(QStringLiteral("LDPlayer"));
    const QString stored = read_setting(settings, setting_keys::emulator);
    emulator_ = emulator_setting_text(emulator_from_setting(stored));
    // An unknown choice is LDPlayer, and the file says so from now on.
    if (stored != emulator_)
        write_setting(settings, setting_keys::emulator, emulator_);
    ui.comboBox_emulator->setCurrentText(emulator_);
}

void Tovarelle::set_up_emulator()
{
    // adb reads its port range when its server starts, which the sync below may do
    // before the manager has stored the variable for the user.
    qputenv(adb_port_range_variable, adb_port_range_value);

    const Emulator chosen = emulator_from_setting(emulator_);
    const Notify notify = [this](const Notice& notice) { show_notice(notice); };
    const ConsoleDiscovery discovery(settings, notify, find_process_directory);
    const EmulatorPaths paths = set_up_emulator_paths(chosen, discovery, notify);
    if (chosen != Emulator::LDPlayer || paths.adb_folder.empty())
        return;

    const QString bin_dir = QCoreApplication::applicationDirPath() + QStringLiteral("/bin/");
    const QString adb_folder = QString::fromStdString(paths.adb_folder);
    // The window stops the sync before it goes, so `this` outlives the thread's call.
    adb_sync.start(bin_dir, paths.adb_folder, adb_files_to_copy(bin_dir, adb_folder),
                   [this](const QStringList& failed) {
                       if (failed.isEmpty())
                           return;
                       QMetaObject::invokeMethod(this, [this, failed] {
                           show_notice({QStringLiteral("Lỗi"),
                                        QStringLiteral("Không chép được %1 vào thư mục giả lập.")
                                            .arg(failed.join(QStringLiteral(", "))),
                                        true});
                       }, Qt::QueuedConnection);
                   });
}

void Tovarelle::show_notice(const Notice& notice)
{
    QMessageBox box(notice.information_icon ? QMessageBox::Information : QMessageBox::NoIcon,
                    notice.caption, notice.text, QMessageBox::Ok,
                    notice.information_icon ? this : nullptr);
    box.exec();
}

void Tovarelle::on_account_check_changed(int /*state*/)
{
    auto* box = qobject_cast<QCheckBox*>(sender());
    if (!box)
        return;
    for (int row = 0; row < ui.table_accounts->rowCount(); ++row) {
        if (ui.table_accounts->cellWidget(row, account_column::box) == box) {
            // Ticking or unticking a row also selects it.
            on_account_cell_clicked(row, 0);
            qDebug() << box->objectName();
            return;
        }
    }
}

void Tovarelle::on_account_cell_clicked(int row, int /*column*/)
{
    const QTableWidgetItem* item = ui.table_accounts->item(row, account_column::device);
    if (!item)
        return;
    selected_row_ = row;
    selected_device_ = item->text();
    if (!selected_device_.isEmpty())
        ui.tabs_auto->setTabText(ui.tabs_auto->indexOf(ui.tab_train), selected_device_);
}

void Tovarelle::on_account_cell_double_clicked(int row, int /*column*/)
{
    const QTableWidgetItem* item = ui.table_accounts->item(row, account_column::device);
    if (!item)
        return;
    if (platform::WindowHandle window = platform::find_window("", item->text().toStdString()))
        platform::bring_to_front(window);
}

void Tovarelle::update_status(const QVariantMap& status_dict)
{
    apply_status(*ui.table_accounts, status_dict);
}

void Tovarelle::update_logger(const QVariantMap& logger_dict)
{
    if (device_names.indexOf(device_of(logger_dict)) != selected_row_)
        return;
    prepend_log_line(*ui.Table_logger, QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")),
                     logger_dict.value(QStringLiteral("status")).toString());
}
