/*
 * Binds the main window's per-account widgets to the selected account's group in the devices
 * settings file. The constructor fills the combos and then connects each widget's change signal to
 * write_map or write_account. Those store the change at once and, through saved, reload the whole
 * panel when a write fails. update_account_settings_on_GUI selects the account and fills every
 * widget from one file snapshot with ready_ cleared, so the change signals raised while filling
 * write nothing. Map-training widgets work on the map named by the selected tab, while the walking
 * path and the add-points table live in a list model and a table and are written back whole after
 * each change.
 */
#include "account_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGroupBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableWidget>

#include "accepted_text.h"
#include "account_settings.h"
#include "device/proxy_text.h"
#include "device/qt_messages.h"
#include "device/settings_access.h"
#include "failed_write_notice.h"
#include "ui_tovarelle.h"

namespace {

namespace keys = setting_keys;
namespace account = setting_keys::account;

// The server combo's only items; update_account_settings_on_GUI keeps the shown item when the
// stored server is none of these.
const char* const server_items[] = {"Lorencia"};
// Gives the subserver items Sub1 to Sub12 in fill_combos.
constexpr int subserver_count = 12;
// Gives the character-slot items 1 to 5 in fill_combos.
constexpr int character_slots = 5;

// Stores a check box as "1" only when it is fully checked; unchecked and partially checked both
// give "0".
QString check_text(int state)
{
    return state == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
}

// Any stored text other than exactly "1" (empty, "true", " 1") shows as off.
bool is_on(const QString& stored)
{
    return stored == QLatin1String("1");
}

// A combo shows the stored item, or nothing when the file names no item of it, so an
// account never shows the previous account's choice.
void show_item(QComboBox& combo, const QString& text)
{
    // findText gives -1 for an absent text, which clears the combo; the currentIndexChanged(-1)
    // this raises is skipped by the index >= 0 guards, so nothing is written back.
    combo.setCurrentIndex(combo.findText(text));
}

QStandardItem* path_item(const QString& text)
{
    // The model that receives the row owns the item.
    auto* item = new QStandardItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

}  // namespace

const QStringList& training_map_names()
{
    // Built once on the first call and shared by every caller; comboBox_map gets its items from it
    // in this order.
    static const QStringList names{
        "Arena", "Loren_Market", "Lorencia", "Noria", "Elbeland", "Elbeland 2", "Elbeland 3",
        "Devias", "Devias 2", "Devias 3", "Devias 4", "Dungeon", "Dungeon 2", "Dungeon 3",
        "Barracks", "Refuge", "Losttower", "Losttower 2", "Losttower 4", "Losttower 6",
        "Losttower 7", "Atlans", "Atlans 2", "Atlans 3", "Tarkan", "Tarkan 2", "Icarus", "Aida",
        "Aida 2", "Crywolf", "Kanturu Ruin", "Kanturu Ruin2", "Kanturu Ruin Island",
        "Kanturu Remain", "Karutan", "Karutan2", "Raklion", "Swamp of Calmness", "Vulcanus",
        "LandOfTrails"};
    return names;
}

AccountPanel::AccountPanel(Ui::TovarelleClass& ui, QSettings& devices, Notify notify,
                           FailedWriteNotice& failed_writes, QObject* parent)
    : QObject(parent),
      ui_(ui),
      devices_(devices),
      notify_(std::move(notify)),
      failed_writes_(failed_writes),
      path_model_(new QStandardItemModel(this))
{
    // Both tabs stay disabled until update_account_settings_on_GUI is given a non-empty account.
    ui_.tab_train->setEnabled(false);
    ui_.tab_addons->setEnabled(false);
    // The combos are filled before any connect, so the index changes raised by adding items reach
    // no slot yet.
    fill_combos();
    ui_.LV_move_map->setModel(path_model_);
    // With these validators, holds_accepted_text rejects texts outside 0 to 999, so typing never
    // stores such a value for these two keys.
    ui_.lineEdit_tinhluyen->setValidator(new QIntValidator(0, 999, ui_.lineEdit_tinhluyen));
    ui_.lineEdit_timerSell->setValidator(new QIntValidator(0, 999, ui_.lineEdit_timerSell));
    connect_map_widgets();
    connect_account_widgets();
}

void AccountPanel::fill_combos()
{
    ui_.comboBox_map->addItems(training_map_names());
    for (const char* server : server_items)
        ui_.comboBox_server->addItem(QString::fromUtf8(server));
    for (int n = 1; n <= subserver_count; ++n)
        ui_.comboBox_subserver->addItem(QStringLiteral("Sub%1").arg(n));
    for (int n = 1; n <= character_slots; ++n)
        ui_.comboBox_sttnhanvat->addItem(QString::number(n));
}

QString AccountPanel::current_map_tab() const
{
    // The tab text is the prefix of every map key read or written, so a tab's text decides which
    // keys it uses.
    return ui_.tabWidget_map_train->tabText(ui_.tabWidget_map_train->currentIndex());
}

void AccountPanel::connect_map_widgets()
{
    // Switching tabs reloads the map widgets from the newly selected map's keys.
    connect(ui_.tabWidget_map_train, &QTabWidget::currentChanged, this,
            &AccountPanel::show_current_map_train_setting);
    connect(ui_.comboBox_map, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        // The -1 comes from show_item clearing the combo for an unknown stored name and is not
        // written back.
        if (index >= 0)
            write_map(keys::map::name, ui_.comboBox_map->currentText());
    });
    // Example: typing 30 while another tab already has start level 30 stores nothing; a text that
    // is not a number, or is 0, is stored as typed.
    connect(ui_.lineEdit_lvl_map, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A start level another map already has is not stored; leaving the edit says so.
        if (writable() &&
            !account_settings::map_with_start_level(devices_, device_, current_map_tab(), text))
            write_map(keys::map::level, text);
    });
    // check_start_level then clears a duplicate and warns; the cleared text is stored through
    // textChanged as an empty level.
    connect(ui_.lineEdit_lvl_map, &QLineEdit::editingFinished, this,
            &AccountPanel::check_start_level);
    const std::pair<QLineEdit*, keys::MapKey> edits[] = {
        {ui_.lineEdit_posX_map, keys::map::pos_x},
        {ui_.lineEdit_posY_map, keys::map::pos_y},
        {ui_.lineEdit_clickmap_X, keys::map::click_x},
        {ui_.lineEdit_clickmap_Y, keys::map::click_y}};
    // key = key copies the pair's key into each lambda, because the local array is gone once this
    // function returns.
    for (const auto& [edit, key] : edits) {
        connect(edit, &QLineEdit::textChanged, this,
                [this, key = key](const QString& text) { write_map(key, text); });
    }
    connect(ui_.checkBox_clickmap, &QCheckBox::stateChanged, this,
            [this](int state) { write_map(keys::map::click_map, check_text(state)); });
    connect(ui_.pushButton_clear_current, &QPushButton::clicked, this,
            &AccountPanel::remove_move_map_listview);
    connect(ui_.pushButton_clear_all, &QPushButton::clicked, this,
            &AccountPanel::clear_move_map_listview);
}

void AccountPanel::connect_account_widgets()
{
    const std::pair<QLineEdit*, keys::AccountKey> edits[] = {
        {ui_.lineEdit_back2train, account::back_to_train_seconds},
        {ui_.lineEdit_delaycongdiem, account::add_points_delay},
        {ui_.lineEdit_tinhluyen, account::refine_slots},
        {ui_.lineEdit_timerSell, account::refine_timer_minutes}};
    for (const auto& [edit, key] : edits) {
        // The edit is copied into the capture so the lambda checks the validator of the edit whose
        // signal fired.
        connect(edit, &QLineEdit::textChanged, this, [this, edit = edit, key = key] {
            // Only a text the validator fully accepts is written; an edit with no validator writes
            // every change.
            if (holds_accepted_text(*edit))
                write_account(key, edit->text());
        });
    }
    // A partly typed proxy is not stored, so the file keeps the last acceptable text until the
    // typing becomes acceptable again.
    connect(ui_.lineEdit_proxy, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The proxy reaches an adb shell command: only a well-formed one is kept.
        if (account_settings::is_acceptable_proxy(text))
            write_account(account::proxy_data, text);
    });
    // Once left, the edit shows what the file holds: a proxy that was refused or could not
    // be stored is taken back. A failed write was told when it failed; a refused text is
    // told here.
    connect(ui_.lineEdit_proxy, &QLineEdit::editingFinished, this, [this] {
        // There is nothing to compare while the widgets are filling or when no account is
        // selected.
        if (!writable())
            return;
        const QString typed = ui_.lineEdit_proxy->text();
        const QString stored = account_settings::value(devices_, device_, account::proxy_data);
        // Equal texts mean the typed proxy was stored.
        if (typed == stored)
            return;
        // setText raises textChanged, so a stored proxy that is acceptable is written once more,
        // unchanged.
        ui_.lineEdit_proxy->setText(stored);
        // An acceptable text that still differs from the file means its write failed, and saved
        // has already reported that.
        if (!account_settings::is_acceptable_proxy(typed))
            notify_(QStringLiteral("Lỗi"), QString::fromUtf8(kProxyFormatMessage));
    });

    const std::pair<QCheckBox*, keys::AccountKey> boxes[] = {
        {ui_.checkBox_tietkiemdien, account::power_saving},
        {ui_.checkBox_acceptPary, account::auto_party},
        {ui_.checkBox_tinhluyen, account::refine_on_slots},
        {ui_.checkBox_timerSell, account::refine_on_timer},
        {ui_.checkBox_onlySell, account::only_sell},
        {ui_.checkBox_sell1zen, account::sell_1_zen}};
    for (const auto& [box, key] : boxes) {
        connect(box, &QCheckBox::stateChanged, this,
                [this, key = key](int state) { write_account(key, check_text(state)); });
    }

    const std::pair<QComboBox*, keys::AccountKey> combos[] = {
        {ui_.comboBox_server, account::server},
        {ui_.comboBox_subserver, account::subserver},
        {ui_.comboBox_sttnhanvat, account::character_slot}};
    for (const auto& [combo, key] : combos) {
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this, combo = combo, key = key](int index) {
                    // Skips the -1 that show_item's clearing raises.
                    if (index >= 0)
                        write_account(key, combo->currentText());
                });
    }

    const std::pair<QGroupBox*, keys::AccountKey> groups[] = {
        {ui_.groupBox_login, account::auto_login},
        {ui_.horizontalGroupBox_addpoints, account::auto_add_points}};
    for (const auto& [group, key] : groups) {
        // Group boxes store their checked state as "1" or "0", like the check boxes.
        connect(group, &QGroupBox::toggled, this, [this, key = key](bool on) {
            write_account(key, on ? QStringLiteral("1") : QStringLiteral("0"));
        });
    }

    // A step of -1 moves the current row up; a step of 1 moves it down.
    connect(ui_.btn_moverowup, &QPushButton::clicked, this, [this] { move_add_points_row(-1); });
    connect(ui_.btn_moverowdown, &QPushButton::clicked, this, [this] { move_add_points_row(1); });
}

bool AccountPanel::saved(bool written)
{
    // Returns true when FailedWriteNotice::check passes the write; otherwise the panel is reloaded
    // for the same account, so the widgets drop any value that was not stored.
    if (failed_writes_.check(written, devices_.fileName()))
        return true;
    // The reload rewrites every widget with ready_ cleared, so it raises no further writes.
    update_account_settings_on_GUI(device_);
    return false;
}

void AccountPanel::write_map(const keys::MapKey& key, const QString& value)
{
    if (!writable())
        return;
    qCDebug(log_app) << "current tab: " << current_map_tab();
    // The write goes under the selected tab's map, so a change made while a tab is shown belongs
    // to that tab.
    saved(account_settings::set_map_value(devices_, device_, current_map_tab(), key, value));
}

void AccountPanel::write_account(const keys::AccountKey& key, const QString& value)
{
    if (writable())
        saved(account_settings::set_value(devices_, device_, key, value));
}

void AccountPanel::check_start_level()
{
    // A message box takes the focus and finishes the edit a second time: one check.
    if (!writable() || checking_level_)
        return;
    // Reads the edit after its textChanged handler has already refused to store a duplicate level.
    if (!account_settings::map_with_start_level(devices_, device_, current_map_tab(),
                                                ui_.lineEdit_lvl_map->text()))
        return;
    // Set before the clear and the message box, because both run slots that can call back in here.
    checking_level_ = true;
    // Clearing raises textChanged with an empty text, which is not a number, so an empty level is
    // stored for this tab.
    ui_.lineEdit_lvl_map->clear();
    notify_(QStringLiteral("Lỗi lvl"),
            QStringLiteral("Đã chọn trùng level bắt đầu với map khác, hãy chọn mốc level khác"));
    checking_level_ = false;
}

void AccountPanel::show_current_map_train_setting()
{
    // Reads the file afresh for the shown map only, leaving the account widgets as they are.
    show_map_train_setting(platform::profile::Snapshot(devices_.fileName().toStdString()));
}

void AccountPanel::show_map_train_setting(const platform::profile::Snapshot& file)
{
    // Keeps the setText and setChecked calls below from writing back what they show.
    ready_ = false;
    const QString tab = current_map_tab();
    const auto stored = [&](const keys::MapKey& key) {
        return account_settings::map_value(file, devices_, device_, tab, key);
    };
    show_item(*ui_.comboBox_map, stored(keys::map::name));
    ui_.lineEdit_lvl_map->setText(stored(keys::map::level));
    ui_.lineEdit_posX_map->setText(stored(keys::map::pos_x));
    ui_.lineEdit_posY_map->setText(stored(keys::map::pos_y));
    // clear empties the whole model; each stored point then becomes one centred row.
    path_model_->clear();
    for (const QString& point : account_settings::split_path(stored(keys::map::move_path)))
        path_model_->appendRow(path_item(point));
    ui_.checkBox_clickmap->setChecked(is_on(stored(keys::map::click_map)));
    ui_.lineEdit_clickmap_X->setText(stored(keys::map::click_x));
    ui_.lineEdit_clickmap_Y->setText(stored(keys::map::click_y));
    // This function is also reached from update_account_settings_on_GUI, which clears ready_ again
    // straight after.
    ready_ = true;
}

void AccountPanel::update_account_settings_on_GUI(const QString& device_clicked)
{
    device_ = device_clicked;
    // An empty account disables both tabs, and writable() then refuses every write as well.
    ui_.tab_train->setEnabled(!device_.isEmpty());
    ui_.tab_addons->setEnabled(!device_.isEmpty());
    // One snapshot serves every key read below, so the file is not read once per key.
    const platform::profile::Snapshot file(devices_.fileName().toStdString());
    show_map_train_setting(file);
    // Needed again because show_map_train_setting ended by setting ready_.
    ready_ = false;
    const auto stored = [&](const keys::AccountKey& key) {
        return account_settings::value(file, devices_, device_, key);
    };
    ui_.checkBox_tietkiemdien->setChecked(is_on(stored(account::power_saving)));
    ui_.lineEdit_back2train->setText(stored(account::back_to_train_seconds));
    // The panel's server default is no item: the combo keeps what it shows.
    if (ui_.comboBox_server->findText(stored(account::server)) >= 0)
        ui_.comboBox_server->setCurrentText(stored(account::server));
    show_item(*ui_.comboBox_subserver, stored(account::subserver));
    show_item(*ui_.comboBox_sttnhanvat, stored(account::character_slot));
    ui_.groupBox_login->setChecked(is_on(stored(account::auto_login)));
    ui_.horizontalGroupBox_addpoints->setChecked(is_on(stored(account::auto_add_points)));
    show_add_points(file);
    ui_.lineEdit_delaycongdiem->setText(stored(account::add_points_delay));
    ui_.checkBox_acceptPary->setChecked(is_on(stored(account::auto_party)));
    ui_.checkBox_tinhluyen->setChecked(is_on(stored(account::refine_on_slots)));
    // toInt gives 0 for a missing or non-numeric value, so the edit always shows a whole number; a
    // stored "007" shows as "7".
    ui_.lineEdit_tinhluyen->setText(QString::number(stored(account::refine_slots).toInt()));
    ui_.checkBox_onlySell->setChecked(is_on(stored(account::only_sell)));
    ui_.checkBox_sell1zen->setChecked(is_on(stored(account::sell_1_zen)));
    ui_.checkBox_timerSell->setChecked(is_on(stored(account::refine_on_timer)));
    // Uses the same normalisation as the refine slots.
    ui_.lineEdit_timerSell->setText(QString::number(stored(account::refine_timer_minutes).toInt()));
    ui_.lineEdit_proxy->setText(stored(account::proxy_data));
    ready_ = true;
}

namespace {

// Fills one row from content, or empties it; an emptied row keeps neither its stat item nor its
// edit, and add_points_row then reads it as having no content.
void put_add_points_row(QTableWidget& table, int row,
                        const std::optional<account_settings::AddPointsRow>& content,
                        QObject* receiver, const std::function<void()>& on_edited)
{
    if (!content) {
        delete table.takeItem(row, 0);
        table.removeCellWidget(row, 1);
        return;
    }
    auto* item = new QTableWidgetItem(content->stat);
    // Default flags without ItemIsEditable: the stat name can be selected but not edited in place.
    item->setFlags(QTableWidgetItem().flags() & ~Qt::ItemIsEditable);
    table.setItem(row, 0, item);
    // The row's edit is kept from one account to the next: a new one costs a styling pass.
    auto* edit = qobject_cast<QLineEdit*>(table.cellWidget(row, 1));
    if (!edit) {
        edit = new QLineEdit;
        // Connected only when the edit is created, so a reused edit keeps exactly one connection;
        // using the receiver as context ends the connection along with it.
        QObject::connect(edit, &QLineEdit::editingFinished, receiver, on_edited);
        // The table takes ownership of the new edit.
        table.setCellWidget(row, 1, edit);
    }
    // setText raises no editingFinished, so filling a row saves nothing.
    edit->setText(content->max_value);
}

std::optional<account_settings::AddPointsRow> add_points_row(const QTableWidget& table, int row)
{
    const QTableWidgetItem* item = table.item(row, 0);
    const auto* edit = qobject_cast<const QLineEdit*>(table.cellWidget(row, 1));
    // A row counts only when it has both its stat item and its edit; a row emptied by
    // put_add_points_row gives none.
    if (!item || !edit)
        return std::nullopt;
    return account_settings::AddPointsRow{item->text(), edit->text()};
}

}  // namespace

void AccountPanel::show_add_points(const platform::profile::Snapshot& file)
{
    // There are always five rows, some possibly empty, and each goes to the table row with the
    // same number.
    const auto rows = account_settings::add_points_rows(file, devices_, device_);
    for (int p = 0; p < static_cast<int>(rows.size()); ++p)
        put_add_points_row(*ui_.table_addpoints, p, rows[static_cast<size_t>(p)], this,
                           [this] { save_add_points_order(); });
}

void AccountPanel::move_add_points_row(int step)
{
    QTableWidget& table = *ui_.table_addpoints;
    // currentRow is -1 when no row is current, and the guard below turns that into no move.
    const int from = table.currentRow();
    const int to = from + step;
    // Example: with five rows, moving row 0 up (to -1) or row 4 down (to 5) does nothing.
    if (from < 0 || to < 0 || to >= table.rowCount())
        return;
    // Both rows are read before either is rewritten, so the swap keeps both contents; an empty row
    // swaps as an empty row.
    const auto moving = add_points_row(table, from);
    const auto other = add_points_row(table, to);
    const auto on_edited = [this] { save_add_points_order(); };
    put_add_points_row(table, to, moving, this, on_edited);
    put_add_points_row(table, from, other, this, on_edited);
    // Keeps the moved row selected, so repeated clicks keep moving the same stat.
    table.setCurrentCell(to, 0);
    // Stores every row's new place at once.
    save_add_points_order();
}

void AccountPanel::save_add_points_order()
{
    // Without an account there is no group to write to.
    if (device_.isEmpty())
        return;
    const QTableWidget& table = *ui_.table_addpoints;
    // Each stat's place becomes its row number: a stat now in row 1 gets place 1, and
    // add_points_rows reads that back into row 1. Empty rows write nothing, so a stat hidden by an
    // out-of-range place stays hidden.
    for (int row = 0; row < table.rowCount(); ++row) {
        const auto content = add_points_row(table, row);
        if (!content)
            continue;
        const std::string stat = content->stat.toStdString();
        // The max key is written only when the place key was.
        const bool written =
            set_settings_value(devices_, device_,
                               QString::fromStdString(keys::stat_place_key(stat)),
                               QString::number(row)) &&
            set_settings_value(devices_, device_, QString::fromStdString(keys::stat_max_key(stat)),
                               content->max_value);
        // Stops at the first failure, because saved has already reloaded the table from the file
        // and later rows no longer hold what was being saved.
        if (!saved(written))
            return;
    }
}

void AccountPanel::save_path()
{
    QStringList points;
    for (int row = 0; row < path_model_->rowCount(); ++row)
        points << path_model_->item(row)->text();
    // Rewrites the whole path under the current tab's map; an empty list stores an empty text.
    saved(account_settings::set_map_value(devices_, device_, current_map_tab(), keys::map::move_path,
                                          account_settings::join_path(points)));
}

void AccountPanel::add_path_point(const QString& point)
{
    if (device_.isEmpty())
        return;
    const QModelIndex current = ui_.LV_move_map->currentIndex();
    // Example: with three points and the second selected (row 1), the new point goes to row 2;
    // with none selected it goes to row 3, the end.
    const int row = current.isValid() ? current.row() + 1 : path_model_->rowCount();
    path_model_->insertRow(row, path_item(point));
    save_path();
}

void AccountPanel::remove_move_map_listview()
{
    if (device_.isEmpty())
        return;
    const QModelIndex current = ui_.LV_move_map->currentIndex();
    // With no selection the path is stored again unchanged.
    if (current.isValid())
        path_model_->removeRow(current.row());
    save_path();
}

void AccountPanel::clear_move_map_listview()
{
    if (device_.isEmpty())
        return;
    path_model_->clear();
    save_path();
}
