/*
 * Main window with one table row per emulator instance. Ticking or unticking a row's box makes the
 * worker pool start, resume or pause that row's game worker. Selecting a row loads that account
 * into the account panel and puts its name on the train tab. Global fields write to settings.ini
 * as they change; a failed write puts the stored value back and raises a notice. Workers report
 * status, log lines and messages through signals wired in attach_worker. Run All ticks rows from a
 * timer schedule, and the destructor ends the schedule, capture, workers and background threads in
 * that order.
 */
#include "tovarelle.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QHeaderView>
#include <QIntValidator>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableWidgetItem>
#include <QUrl>

#include <algorithm>
#include <string>
#include <vector>

#include "accepted_text.h"
#include "account_panel.h"
#include "account_table.h"
#include "app_version.h"
#include "auto_manager.h"
#include "bot/status_key.h"
#include "copy_settings_dialog.h"
#include "device/process_paths.h"
#include "device/process_utils.h"
#include "device/qt_messages.h"
#include "device/settings_access.h"
#include "device/settings_schema.h"
#include "device/settings_schema_access.h"
#include "live_capture.h"
#include "platform/desktop_windows.h"
#include "program_start.h"
#include "run_all_dialog.h"
#include "window_arrangement.h"

namespace {

// Used for the number and status columns, which read better centred.
QTableWidgetItem* centred_item(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// A tab widget lays out and repaints all of itself, and asks its window to lay out again,
// whenever its tab bar asks, even when the bar keeps its size, as it does when the train
// tab takes another account's name. With many accounts ticked that work stalled the
// window; the tab bar repaints its own tabs anyway.
class KeepLayoutWhileTabBarKeepsSize : public QObject {
public:
    // Parented to the tab widget, so it is deleted with the tab widget and needs no owner of its
    // own.
    explicit KeepLayoutWhileTabBarKeepsSize(QTabWidget& tabs) : QObject(&tabs), tabs_(tabs)
    {
        tabs.installEventFilter(this);
    }

    // Lets a layout request through only when the tab bar's size hint or the widget's minimum size
    // hint differs from the last request; returning true swallows the event. The first request
    // always passes, because the stored sizes start invalid.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &tabs_ || event->type() != QEvent::LayoutRequest)
            return false;
        const QSize bar = tabs_.tabBar()->sizeHint();
        const QSize least = tabs_.minimumSizeHint();
        const bool same = bar == bar_ && least == least_;
        bar_ = bar;
        least_ = least;
        return same;
    }

private:
    QTabWidget& tabs_;
    QSize bar_;
    QSize least_;
};

}  // namespace

// Construction order matters. The settings files open before any widget reads them, the table is
// built before the panel and capture that use it, and the auto manager starts last, once its
// signal has a receiver.
Tovarelle::Tovarelle(QWidget* parent, int row_count, const ServiceDeployment& deployment)
    : QMainWindow(parent),
      auto_manager(std::make_unique<AutoManager>()),
      settings(QStringLiteral("settings/settings.ini"), settings_format()),
      devices(QStringLiteral("settings/devices.ini"), settings_format()),
      failed_writes_([this](const QString& caption, const QString& text) {
          // After the handler that wrote: the field already shows the file again.
          QMetaObject::invokeMethod(
              this, [this, caption, text] { show_notice({caption, text, true}); },
              Qt::QueuedConnection);
      }),
      deployment_(deployment),
      service(deployment),
      run_all_starts_([this](int row) { tick_row(row); })
{
    // Any row count is forced into 1 to max_account_rows: 0 gives one row and 500 gives 200.
    rows = std::clamp(row_count, 1, max_account_rows);
    ui.setupUi(this);
    // The form takes "Tovarelle.ico" from the working folder; without it, the built-in one.
    // (An icon of a missing file is not null: it just has no picture.)
    if (windowIcon().availableSizes().isEmpty())
        setWindowIcon(program_icon());
    setWindowTitle(QStringLiteral("Velmora ") + app_version);
    setting_keys::write_profile_setting(setting_keys::version, app_version.toStdString());

    // The instances must carry the device names the program looks for.
    ui.label_11->setText(ui.label_11->text().replace(QStringLiteral("Plenn("), QStringLiteral("Wexa(")));

    // The add-ons tab is taken out and every widget of the proxy row is hidden, so neither can be
    // reached from this window.
    ui.tabs_auto->removeTab(ui.tabs_auto->indexOf(ui.tab_addons));
    for (int i = 0; i < ui.horizontalLayout_proxy->count(); ++i) {
        if (QWidget* widget = ui.horizontalLayout_proxy->itemAt(i)->widget())
            widget->hide();
    }
    // If the stored position is outside the accepted range or is not a number, the window keeps
    // the position the form gives it.
    if (const auto position = restorable_window_position(read_setting(settings, setting_keys::gui_pos_x),
                                                         read_setting(settings, setting_keys::gui_pos_y)))
        move(*position);

    // Names are 1-based: row 0 holds device_name_for_row(1). This list must be filled before
    // set_up_accounts_table, which sizes the table from it.
    for (int n = 1; n <= rows; ++n)
        device_names.push_back(device_name_for_row(n));
    ui.tabs_auto->setCurrentWidget(ui.tab_train);
    new KeepLayoutWhileTabBarKeepsSize(*ui.tabs_auto);
    set_up_logger_table();
    set_up_accounts_table();

    // The panel and the worker pool are made before the capture, which takes both by reference.
    account_panel = new AccountPanel(
        ui, devices,
        [this](const QString& caption, const QString& text) { show_notice({caption, text, true}); },
        failed_writes_, this);
    // The pool makes each worker with the window's deployment and hands every new worker to
    // attach_worker, which connects its signals.
    workers_ = std::make_unique<WorkerPool>(
        [this](const QString& device) { return std::make_unique<GameWorker>(device, deployment_); },
        [this](GameWorker& worker) { attach_worker(worker); });
    // A worker that ends by itself unticks its row, and that untick goes through
    // on_account_check_changed like any other.
    connect(workers_.get(), &WorkerPool::ended_by_itself, this, &Tovarelle::untick_device);
    live_capture_ = std::make_unique<LiveCapture>(
        ui, devices, *account_panel, *workers_,
        [this](const QString& caption, const QString& text) { show_notice({caption, text, true}); },
        [this](const QString& device, const QString& action) { emit send_to_workers(device, action); },
        failed_writes_);
    copy_dialog = new CopySettingsDialog(devices, failed_writes_, width(), this);
    run_all_dialog = new RunAllDialog(settings, failed_writes_, this);
    connect(run_all_dialog, &RunAllDialog::run_requested, this, &Tovarelle::run_all);

    load_global_settings();
    write_setting(settings, setting_keys::pc_name, QStringLiteral("Client"));
    choose_emulator();
    // Connected only after choose_emulator has filled and set the combo, so the start-up values
    // neither store a setting nor raise the restart notice.
    connect(ui.comboBox_emulator, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &Tovarelle::on_emulator_changed);
    set_up_emulator();
    // The manager writes the same file from its own thread; its failures are told here.
    connect(auto_manager.get(), &AutoManager::settings_written, this,
            [this](bool written, const QString& file) {
                failed_writes_.check(written, file, FailedWriteNotice::Origin::Program);
            },
            Qt::QueuedConnection);
    auto_manager->start();
}

Tovarelle::~Tovarelle()
{
    // The workers end before anything goes; the capture first, as it may borrow one.
    run_all_starts_.cancel();
    live_capture_.reset();
    workers_->stop_all_and_wait(WorkerPool::shutdown_wait_ms);
    // Stored for restorable_window_position at the next start.
    write_setting(settings, setting_keys::gui_pos_x, QString::number(pos().x()));
    write_setting(settings, setting_keys::gui_pos_y, QString::number(pos().y()));
    if (is_process_running("Cindermoss.exe"))
        kill_process_by_name(L"Cindermoss.exe");
    // Both threads use the settings file and the adb folder: they end before the window.
    auto_manager->stop_and_wait();
    adb_sync.stop();
    movers.stop_all();
}

// Hidden headers and whole-row selection. Column 1 takes the spare width; the other columns follow
// their contents.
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
    // One current account, so one selected row.
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { border: 0px solid #000000; }"));
    table->setRowCount(device_names.size());

    // Widths are in pixels, and -1 marks the one stretching column (7). Every other column keeps
    // its fixed width when the window is resized.
    const int widths[] = {1, 45, 70, 35, 30, 30, 30, -1, 10};
    for (int column = 0; column < 9; ++column) {
        if (widths[column] < 0) {
            table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
        } else {
            table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
            table->setColumnWidth(column, widths[column]);
        }
    }

    // Each box is named after its device, so untick_device can find it by name. row_boxes keeps
    // the boxes in row order, so tick_row and untick_all reach a box by its index.
    for (int row = 0; row < device_names.size(); ++row) {
        auto* box = new QCheckBox(table);
        box->setStyleSheet(QStringLiteral("QCheckBox{padding: 10px;}"));
        box->setObjectName(device_names[row]);
        box->setChecked(false);
        box->setCursor(Qt::PointingHandCursor);
        row_boxes.append(box);
        // stateChanged fires for every change, whether the user, tick_row or untick_all makes it,
        // so each of them starts or pauses the worker in the same way.
        connect(box, &QCheckBox::stateChanged, this, &Tovarelle::on_account_check_changed);
        // The user's own tick selects the row; Run All's ticks and a worker's end do not
        // move the account being edited.
        connect(box, &QCheckBox::clicked, this, [this, row] { select_account(row); });
        table->setCellWidget(row, account_column::box, box);

        // Column 1 holds the device name, which select_account and the menu actions read back.
        // Column 2 starts empty, columns 3 to 6 start at "0", column 7 "OFFLINE" and column 8
        // "...".
        table->setItem(row, 1, new QTableWidgetItem(device_names[row]));
        table->setItem(row, 2, new QTableWidgetItem(QString()));
        for (int column = 3; column <= 6; ++column)
            table->setItem(row, column, centred_item(QStringLiteral("0")));
        table->setItem(row, 7, centred_item(QStringLiteral("OFFLINE")));
        table->setItem(row, 8, centred_item(QStringLiteral("...")));
    }
    // As wide as the box and its padding: a narrower column gets Qt's minimum, which
    // follows the font and can hide half the box.
    if (!row_boxes.isEmpty())
        table->setColumnWidth(account_column::box, row_boxes.first()->sizeHint().width());
    table->setMouseTracking(true);
    // With no current item at start, no row is selected until the user picks one.
    table->setCurrentItem(nullptr);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QTableWidget::cellClicked, this, &Tovarelle::on_account_cell_clicked);
    connect(table, &QTableWidget::cellDoubleClicked, this,
            &Tovarelle::on_account_cell_double_clicked);
    connect(table, &QTableWidget::customContextMenuRequested, this,
            &Tovarelle::on_accounts_right_clicked);
    // Arrow keys move the current row, and the account with it.
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Skips the row that is already selected, unless no device is selected yet, so a
                // click that select_account has already handled is not done twice.
                if (current.isValid() &&
                    (current.row() != selected_row_ || selected_device_.isEmpty()))
                    select_account(current.row());
            });
}

// Returns true once the value is written. If the write fails, failed_writes_ reports it,
// show_stored gets what the file still holds so the widget can go back to it, and the result is
// false.
bool Tovarelle::store_setting(const setting_keys::SettingsKey& key, const QString& value,
                              const std::function<void(const QString& stored)>& show_stored)
{
    if (failed_writes_.check(write_setting(settings, key, value), settings.fileName()))
        return true;
    show_stored(read_setting(settings, key));
    return false;
}

void Tovarelle::store_if_accepted(QLineEdit* edit, const setting_keys::SettingsKey& key)
{
    // Stores on each change, but only a text that holds_accepted_text passes. If the write fails,
    // the stored text is put back with signals blocked, so the restore does not trigger another
    // write.
    connect(edit, &QLineEdit::textChanged, this, [this, edit, key] {
        if (holds_accepted_text(*edit))
            store_setting(key, edit->text(), [edit](const QString& stored) {
                const QSignalBlocker quiet(edit);
                edit->setText(stored);
            });
    });
}

void Tovarelle::show_auto_mode(const QString& mode)
{
    // Both radios are blocked, so checking one does not fire toggled and write the mode straight
    // back.
    const QSignalBlocker quiet_train(ui.radioButton_train);
    const QSignalBlocker quiet_sort(ui.radioButton_sortItems);
    // Any stored mode other than "sortItems", an empty one included, shows train.
    if (mode == QLatin1String("sortItems"))
        ui.radioButton_sortItems->setChecked(true);
    else
        ui.radioButton_train->setChecked(true);
}

void Tovarelle::load_global_settings()
{
    using namespace setting_keys;
    show_auto_mode(read_setting(settings, auto_mode));
    for (const auto& [radio, mode] : {std::pair{ui.radioButton_train, "train"},
                                      std::pair{ui.radioButton_sortItems, "sortItems"}}) {
        // toggled also fires for the radio that turns off; only the one that turns on writes its
        // mode.
        connect(radio, &QRadioButton::toggled, this, [this, mode = mode](bool on) {
            if (on)
                store_setting(auto_mode, QString::fromUtf8(mode),
                              [this](const QString& stored) { show_auto_mode(stored); });
        });
    }

    ui.lineEdit_timetostop->setText(read_setting(settings, time_to_stop));
    // The validator keeps typing to 1 to 9, and store_if_accepted writes only texts its check
    // accepts.
    ui.lineEdit_timetostop->setValidator(new QIntValidator(1, 9, ui.lineEdit_timetostop));
    store_if_accepted(ui.lineEdit_timetostop, time_to_stop);
    ui.lineEdit_columnsort->setText(read_setting(settings, windows_in_column));
    ui.lineEdit_columnsort->setValidator(new QIntValidator(1, 99, ui.lineEdit_columnsort));
    store_if_accepted(ui.lineEdit_columnsort, windows_in_column);
    connect(ui.pushButton_sortWindow, &QPushButton::clicked, this, &Tovarelle::sort_windows);

    // The empty first item stands for no chosen rate: set_fps stores it but sends nothing.
    ui.comboBox_changeFPS->addItems({QString(), "5", "10", "15", "20", "25", "30"});
    // Set before set_fps is connected, so loading the stored rate does not send it to the console
    // again.
    ui.comboBox_changeFPS->setCurrentText(read_setting(settings, current_fps));
    connect(ui.comboBox_changeFPS, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &Tovarelle::set_fps);

    // Filled after their handlers: a first start stores the defaults the arrangement reads.
    ui.lineEdit_combinePosX->setValidator(new QIntValidator(0, 999, ui.lineEdit_combinePosX));
    ui.lineEdit_combinePosY->setValidator(new QIntValidator(0, 9999, ui.lineEdit_combinePosY));
    store_if_accepted(ui.lineEdit_combinePosX, combine_pos_x);
    store_if_accepted(ui.lineEdit_combinePosY, combine_pos_y);
    ui.lineEdit_combinePosX->setText(read_setting(settings, combine_pos_x));
    ui.lineEdit_combinePosY->setText(read_setting(settings, combine_pos_y));
    connect(ui.pushButton_CombineWindows, &QPushButton::clicked, this, &Tovarelle::combine_windows);

    ui.lineEdit_telegram_ID->setText(read_setting(settings, telegram_id));
    // The chat ID is stored on every keystroke with no acceptance check, and an emptied field is
    // stored too.
    connect(ui.lineEdit_telegram_ID, &QLineEdit::textChanged, this, [this](const QString& text) {
        store_setting(telegram_id, text, [this](const QString& stored) {
            const QSignalBlocker quiet(ui.lineEdit_telegram_ID);
            ui.lineEdit_telegram_ID->setText(stored);
        });
    });
    connect(ui.pushButton_telegramTEST, &QPushButton::clicked, this,
            &Tovarelle::send_test_notification);
    connect(ui.pushButton_getTelegramID, &QPushButton::clicked, this,
            &Tovarelle::open_chat_id_link);
    // Only "1" ticks the box; any other stored text, an empty one included, leaves it clear.
    ui.checkBox_telegramPK->setChecked(read_setting(settings, telegram_pk) == QLatin1String("1"));
    connect(ui.checkBox_telegramPK, &QCheckBox::stateChanged, this, [this](int state) {
        // Written as "1" or "0", so a partly checked state counts as "0".
        store_setting(telegram_pk, state == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0"),
                      [this](const QString& stored) {
                          const QSignalBlocker quiet(ui.checkBox_telegramPK);
                          ui.checkBox_telegramPK->setChecked(stored == QLatin1String("1"));
                      });
    });
}

void Tovarelle::set_fps()
{
    const QString text = ui.comboBox_changeFPS->currentText();
    const auto show_stored = [this](const QString& stored) {
        const QSignalBlocker quiet(ui.comboBox_changeFPS);
        ui.comboBox_changeFPS->setCurrentText(stored);
    };
    // A rate the file cannot keep is not sent either: the combo shows what stays in force.
    if (!store_setting(setting_keys::current_fps, text, show_stored))
        return;
    if (text.isEmpty())
        return;  // no frame rate chosen: nothing to send
    // Without a console path found at start, the rate stays in the file but is not applied.
    if (dnconsole_path.empty()) {
        show_notice({QStringLiteral("Lỗi"),
                     QStringLiteral("Không tìm thấy LDPlayer (dnconsole.exe), chưa đổi được FPS"),
                     true});
        return;
    }
    ld_console.set_global_fps(text.toInt());
    show_notice({QStringLiteral("Restart Auto"),
                 QStringLiteral("Vui lòng khởi động lại giả lập để áp dung FPS mới"), true});
}

void Tovarelle::on_emulator_changed()
{
    const QString chosen = ui.comboBox_emulator->currentText();
    const auto show_stored = [this](const QString& stored) {
        const QSignalBlocker quiet(ui.comboBox_emulator);
        ui.comboBox_emulator->setCurrentText(stored);
    };
    // If the file cannot keep the choice, the combo goes back to the stored one and no restart is
    // asked for.
    if (!store_setting(setting_keys::emulator, chosen, show_stored))
        return;
    // The console paths and adb set-up are made at start: until the next start the
    // running emulator's console stays in use.
    show_notice({QStringLiteral("Restart Auto"),
                 QStringLiteral("Vui lòng khởi động lại auto, mở sẵn giả lập %1 để xác định cài "
                                "đặt, không mở chung với các giả lập khác")
                     .arg(chosen),
                 true});
}

void Tovarelle::send_test_notification()
{
    // Read from the file rather than the field, so the test goes to the ID that is actually kept.
    const std::string chat_id = read_setting(settings, setting_keys::telegram_id).toStdString();
    if (chat_id.empty()) {
        show_notice({QStringLiteral("Lỗi"),
                     QStringLiteral("Chưa gửi tin nhắn thử: hãy điền ID của bạn trước."), true});
        return;
    }
    // The thread gets its own copy of the deployment and builds its own client, so it shares no
    // state with the window's service.
    const ServiceDeployment deployment = deployment_;
    // One test at a time: the button waits for the answer.
    ui.pushButton_telegramTEST->setEnabled(false);
    // test_message sends on its own thread and calls the second function back on the GUI thread,
    // where the button is enabled again and the outcome is shown.
    test_message.start<MessengerResult>(
        [deployment, chat_id] {
            ServiceClient client(deployment);
            return client.send_telegram_message(chat_id, "Test Message");
        },
        [this, chat_id](MessengerResult result) {
            ui.pushButton_telegramTEST->setEnabled(true);
            if (result.sent)
                show_notice({QStringLiteral("Thông báo"),
                             QStringLiteral("Đã gửi tin nhắn thử đến ID %1.")
                                 .arg(QString::fromStdString(chat_id)),
                             true});
            else
                show_notice({QStringLiteral("Lỗi"),
                             QStringLiteral("Không gửi được tin nhắn thử: %1")
                                 .arg(QString::fromStdString(result.reason)),
                             true});
        });
}

void Tovarelle::open_chat_id_link()
{
    // In strict mode, a malformed address is invalid; an empty or invalid address, or one that is
    // not http or https, opens nothing.
    const QUrl link(read_setting(settings, setting_keys::telegram_id_link), QUrl::StrictMode);
    // Only a web page: the address comes from a file anybody may edit.
    const QString scheme = link.scheme();
    if (link.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
        QDesktopServices::openUrl(link);
}

void Tovarelle::choose_emulator()
{
    ui.comboBox_emulator->addItem(QStringLiteral("NoxPlayer"));
    ui.comboBox_emulator->addItem(QStringLiteral("LDPlayer"));
    const QString stored = read_setting(settings, setting_keys::emulator);
    // The stored text is mapped to an emulator and back to its setting text, so emulator_ holds a
    // name the rest of the window compares against.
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
    // Paths are set up for either choice, but only Emulator::LDPlayer with an adb folder found
    // goes on to copy files; any other case stops here.
    if (chosen != Emulator::LDPlayer || paths.adb_folder.empty())
        return;

    const QString bin_dir = QCoreApplication::applicationDirPath() + QStringLiteral("/bin/");
    const QString adb_folder = QString::fromStdString(paths.adb_folder);
    // The window stops the sync before it goes, so `this` outlives the thread's call.
    adb_sync.start(bin_dir, paths.adb_folder, adb_files_to_copy(bin_dir, adb_folder),
                   [this](const QStringList& failed) {
                       if (failed.isEmpty())
                           return;
                       // The callback runs on the sync thread. Only when some files failed is a
                       // notice queued to the GUI thread, which is where a message box may be
                       // shown.
                       QMetaObject::invokeMethod(this, [this, failed] {
                           show_notice({QStringLiteral("Lỗi"),
                                        QStringLiteral("Không chép được %1 vào thư mục giả lập.")
                                            .arg(failed.join(QStringLiteral(", "))),
                                        true});
                       }, Qt::QueuedConnection);
                   });
}

// A caption that starts with the error word gets a warning icon whatever the flag. Otherwise
// information_icon picks between Information and no icon, and it also decides whether the box is
// parented to this window.
void Tovarelle::show_notice(const Notice& notice)
{
    // Errors are captioned "Lỗi ..." and say so with their icon too.
    const QMessageBox::Icon icon = notice.caption.startsWith(QStringLiteral("Lỗi"))
        ? QMessageBox::Warning
        : notice.information_icon ? QMessageBox::Information : QMessageBox::NoIcon;
    QMessageBox box(icon, notice.caption, notice.text, QMessageBox::Ok,
                    notice.information_icon ? this : nullptr);
    box.setTextFormat(Qt::PlainText);  // texts may carry what the user or a server wrote
    // exec blocks until Ok is pressed, and queued calls still run inside its event loop meanwhile.
    box.exec();
}

void Tovarelle::on_account_check_changed(int state)
{
    // Asking the table for each row's box costs a look-up per row: Pause All over a few
    // hundred rows made that quadratic.
    auto* box = qobject_cast<QCheckBox*>(sender());
    // Signals from any other sender, or from a box that is not one of the rows, are ignored.
    if (!box || !row_boxes.contains(box))
        return;
    const QString device = box->objectName();
    qCDebug(log_app) << device;
    GameWorker* worker = workers_->worker(device);
    if (state == Qt::Checked) {
        qCDebug(log_app) << "checked";
        // Ticked: with no worker, one is started; a paused worker resumes; a running worker is
        // left alone.
        if (!worker) {
            workers_->start(device);
        } else if (worker->is_paused()) {
            qCDebug(log_app) << "Resume thread";
            worker->resume();
        }
    } else if (state == Qt::Unchecked) {
        qCDebug(log_app) << "unchecked";
        // Unticked: a worker pauses rather than stops; with no worker, cancel_start is asked for
        // the device instead.
        if (worker)
            worker->pause();
        else
            workers_->cancel_start(device);
    }
}

void Tovarelle::attach_worker(GameWorker& worker)
{
    connect(&worker, &GameWorker::finished, this, &Tovarelle::on_game_finished);
    connect(&worker, &GameWorker::status, this, &Tovarelle::update_status);
    connect(&worker, &GameWorker::logger, this, &Tovarelle::update_logger);
    // Queued, so the window's emit returns before a worker handles the action.
    connect(this, &Tovarelle::send_to_workers, &worker, &GameWorker::signal_from_main_GUI,
            Qt::QueuedConnection);
    const QString device = worker.device_name();
    connect(&worker, &GameWorker::user_message, this,
            [this, device](const QString& caption, const QString& text) {
                // Each message shows as a notice that closes itself and is also handed to the live
                // capture with its device.
                show_passing_notice(this, caption, text, notice_lifetime_ms);
                live_capture_->on_worker_message(device, text);
            });
}

void Tovarelle::on_game_finished(const QString& result)
{
    // result is a device name. A device with no worker is ignored, so a second finish for the same
    // device does nothing.
    if (!workers_->worker(result))
        return;
    workers_->stop(result);
    untick_device(result);
}

void Tovarelle::untick_device(const QString& device)
{
    // Found by the object name set_up_accounts_table gave the box; a name with no box does
    // nothing.
    if (auto* box = ui.table_accounts->findChild<QCheckBox*>(device))
        box->setChecked(false);
}

void Tovarelle::select_account(int row)
{
    QTableWidget* table = ui.table_accounts;
    // A row without a device item leaves the current selection as it was.
    const QTableWidgetItem* item = table->item(row, account_column::device);
    if (!item)
        return;
    selected_row_ = row;
    selected_device_ = item->text();
    table->selectRow(row);
    if (!selected_device_.isEmpty())
        ui.tabs_auto->tabBar()->setTabText(ui.tabs_auto->indexOf(ui.tab_train), selected_device_);
    account_panel->update_account_settings_on_GUI(selected_device_);
}

void Tovarelle::on_account_cell_clicked(int row, int column)
{
    if (!ui.table_accounts->item(row, account_column::device))
        return;
    // The press that made the row current has selected it already.
    if (row != selected_row_ || selected_device_.isEmpty() ||
        ui.table_accounts->currentRow() != row)
        select_account(row);
    // A click on the status column also opens the row menu, after the row is selected.
    if (column == account_column::status)
        show_context_menu(row, column);
}

void Tovarelle::on_accounts_right_clicked(const QPoint& position)
{
    qCDebug(log_app) << "right clocked";
    const QTableWidgetItem* item = ui.table_accounts->itemAt(position);
    if (!item)
        return;
    const int row = item->row();
    const int column = item->column();
    // Column 2 selects the row without opening the menu a second time.
    on_account_cell_clicked(row, 2);
    show_context_menu(row, column);
}

void Tovarelle::show_context_menu(int row, int /*column*/)
{
    QMenu menu;
    // Each action captures the clicked row, so it acts on that row even if the selection moves
    // while the menu is open.
    menu.addAction(QStringLiteral("Stop Current Auto"), this, [this, row] { stop_current_auto(row); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Close Curent Game"), this, [this, row] { close_current_game(row); });
    menu.addSeparator();
    // The dialog runs modal; a confirmed range arrives later through run_requested in run_all.
    menu.addAction(QStringLiteral("Run All"), this, [this] { run_all_dialog->exec(); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Copy Settings"), this, &Tovarelle::copy_settings_clicked);
    menu.addSeparator();
    QMenu* all = menu.addMenu(QStringLiteral("Tất cả"));
    all->addAction(QStringLiteral("Pause All"), this, &Tovarelle::pause_all);
    all->addAction(QStringLiteral("Stop All"), this, &Tovarelle::stop_all);
    all->addSeparator();
    all->addAction(QStringLiteral("Close All Games"), this, &Tovarelle::close_all_games);
    all->addSeparator();
    all->addAction(QStringLiteral("Combine Games"), this, &Tovarelle::combine_windows);
    all->addAction(QStringLiteral("Sort Games"), this, &Tovarelle::sort_windows);
    menu.exec(QCursor::pos());
}

void Tovarelle::stop_current_auto(int row)
{
    if (const QTableWidgetItem* item = ui.table_accounts->item(row, account_column::device))
        on_game_finished(item->text());
}

void Tovarelle::close_current_game(int row)
{
    const QTableWidgetItem* item = ui.table_accounts->item(row, account_column::device);
    if (!item)
        return;
    const std::string device = item->text().toStdString();
    if (emulator_ == QLatin1String("NoxPlayer"))
        nox_console.quit_instance(device);
    else
        ld_console.quit_instance(device);
}

void Tovarelle::close_all_games()
{
    std::vector<std::string> names;
    // Names for rows 1 to rows, the same as device_names, so every instance of the table is asked
    // to quit.
    for (int n = 1; n <= rows; ++n)
        names.push_back(device_name_for_row(n).toStdString());
    // The chosen emulator's console, one instance after the other, off the GUI thread.
    const bool nox = emulator_ == QLatin1String("NoxPlayer");
    // The consoles are copied into the work, so the thread does not touch the window's own
    // consoles. The request pointer lets the loop stop between instances once close_games is being
    // destroyed.
    NoxPlayerConsole nox_quit = nox_console;
    LdPlayerConsole ld_quit = ld_console;
    LoginRequest* request = &close_games;
    // While a close is still busy, start returns false, so a second Close All does nothing.
    close_games.start<bool>(
        [names, nox, nox_quit, ld_quit, request]() mutable {
            for (const std::string& name : names) {
                if (request->cancelled())
                    break;
                if (nox)
                    nox_quit.quit_instance(name);
                else
                    ld_quit.quit_instance(name);
            }
            // The result is not used; a bool is returned only because start needs a result type.
            return true;
        },
        [](bool) {});
}

void Tovarelle::untick_all()
{
    int last_ticked = -1;
    for (int row = 0; row < row_boxes.size(); ++row) {
        if (row_boxes[row]->isChecked())
            last_ticked = row;
        // Every box is unticked, and each untick fires stateChanged, so its worker pauses.
        row_boxes[row]->setChecked(false);
    }
    // As if the user had unticked them one by one: the last of them is the current account.
    if (last_ticked >= 0)
        select_account(last_ticked);
}

void Tovarelle::pause_all()
{
    // Starts still to come are cancelled first, so no timer ticks a row again after the untick.
    run_all_starts_.cancel();
    untick_all();
}

void Tovarelle::stop_all()
{
    run_all_starts_.cancel();
    untick_all();
    // Workers are stopped only after every row has been unticked.
    workers_->stop_all();
}

void Tovarelle::tick_row(int row)
{
    // Rows outside the table are ignored, so a start scheduled for a missing row does nothing.
    if (row >= 0 && row < row_boxes.size())
        row_boxes[row]->setChecked(true);
}

void Tovarelle::copy_settings_clicked()
{
    QStringList names;
    // Every row's device name is passed, the selected one included; the dialog gets the selected
    // device as its source.
    for (int row = 0; row < ui.table_accounts->rowCount(); ++row) {
        if (const QTableWidgetItem* item = ui.table_accounts->item(row, account_column::device))
            names << item->text();
    }
    copy_dialog->prepare(selected_device_, names);
    copy_dialog->exec();
}

void Tovarelle::run_all(int start, int end)
{
    // Ticked rows count as running and keep their slot empty, and the table's row count caps the
    // range. Example: typing 1 to 3 with row 2 ticked starts row 0 at 0 ms and row 2 at 10000 ms.
    run_all_starts_.schedule(run_all_starts(start, end, ui.table_accounts->rowCount(), [this](int row) {
        return row < row_boxes.size() && row_boxes[row]->isChecked();
    }));
}

void Tovarelle::combine_windows()
{
    // The positions are read from the file at click time; a text that is not a number gives 0.
    combine_instance_windows(movers, rows, read_setting(settings, setting_keys::combine_pos_x).toInt(),
                             read_setting(settings, setting_keys::combine_pos_y).toInt());
}

void Tovarelle::sort_windows()
{
    sort_instance_windows(
        movers, rows,
        arrangement::windows_in_column(read_setting(settings, setting_keys::windows_in_column)));
}

void Tovarelle::on_account_cell_double_clicked(int row, int /*column*/)
{
    const QTableWidgetItem* item = ui.table_accounts->item(row, account_column::device);
    if (!item)
        return;
    // Looks for a window titled with the device name and brings it to the front; if none is found,
    // nothing happens.
    if (platform::WindowHandle window = platform::find_window("", item->text().toStdString()))
        platform::bring_to_front(window);
}

void Tovarelle::update_status(const QVariantMap& status_dict)
{
    apply_status(*ui.table_accounts, status_dict);
}

void Tovarelle::update_logger(const QVariantMap& logger_dict)
{
    // Lines for any account other than the selected one are dropped, not kept for later.
    if (device_names.indexOf(device_of(logger_dict)) != selected_row_)
        return;
    // Stamped with the time the line arrives here, not when the worker logged it.
    prepend_log_line(*ui.Table_logger, QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")),
                     logger_dict.value(status_key_text(StatusKey::Status)).toString());
}
