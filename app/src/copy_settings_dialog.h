#pragma once
// "Copy Settings": copies the selected account's training maps and/or refine options to
// the accounts ticked in the dialog's list.

#include <QDialog>
#include <QSettings>
#include <QStringList>

#include "ui_copy_settings_dialog.h"

class FailedWriteNotice;

class CopySettingsDialog : public QDialog {
    Q_OBJECT
public:
    CopySettingsDialog(QSettings& devices, FailedWriteNotice& failed_writes, int width,
                       QWidget* parent);

    // Lists every device but `source`, unticked, and names the source.
    void prepare(const QString& source, const QStringList& devices);
    QStringList targets() const;  // the listed devices, in order

private:
    void select_all_copy_targets(bool checked);
    void apply_copy_settings();

    Ui::CopySettingsForm ui;
    QSettings& devices_;
    FailedWriteNotice& failed_writes_;
    QString source_;
};
