/*
 * Shows the last stored Run All range. On Ok it stores both texts, closes and emits the range as
 * numbers for the main window to schedule.
 */
#include "run_all_dialog.h"

#include <QDebug>

#include "device/qt_messages.h"
#include "device/settings_schema_access.h"
#include "failed_write_notice.h"

RunAllDialog::RunAllDialog(QSettings& settings, FailedWriteNotice& failed_writes, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      failed_writes_(failed_writes)
{
    ui.setupUi(this);
    setFixedSize(290, 300);
    ui.run_all_start_edit->setText(read_setting(settings_, setting_keys::run_all_start));
    ui.run_all_end_edit->setText(read_setting(settings_, setting_keys::run_all_end));
    // Cancel only rejects, so nothing is stored or emitted.
    connect(ui.run_all_ok_button, &QPushButton::clicked, this, &RunAllDialog::run_all);
    connect(ui.run_all_cancel_button, &QPushButton::clicked, this, &QDialog::reject);
}

void RunAllDialog::run_all()
{
    const QString start = ui.run_all_start_edit->text();
    const QString end = ui.run_all_end_edit->text();
    // The range runs as typed even when the file cannot keep it for the next start.
    failed_writes_.check(write_setting(settings_, setting_keys::run_all_start, start) &&
                             write_setting(settings_, setting_keys::run_all_end, end),
                         settings_.fileName());
    // Closed with reject even on Ok, so exec() returns Rejected either way; the request travels
    // only through run_requested.
    reject();
    qCDebug(log_app) << "AutoStart: " + start + " to " + end;
    // Trimmed, then read: " 3 " and "x" emit (3, 0), for which run_all_starts schedules nothing
    // because end is below start.
    emit run_requested(start.trimmed().toInt(), end.trimmed().toInt());
}
