#pragma once
// "Run ALL": asks for the first and last row to start; the texts are kept in the
// settings file and offered again the next time the program starts.

#include <QDialog>
#include <QSettings>

#include "ui_run_all_dialog.h"

class FailedWriteNotice;

class RunAllDialog : public QDialog {
    Q_OBJECT
public:
    RunAllDialog(QSettings& settings, FailedWriteNotice& failed_writes, QWidget* parent);

signals:
    // The 1-based range as typed; a text that is not a number gives 0.
    void run_requested(int start, int end);

private:
    void run_all();

    Ui::RunAllForm ui;
    QSettings& settings_;
    FailedWriteNotice& failed_writes_;
};
