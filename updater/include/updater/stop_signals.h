#pragma once
// SIGTERM, SIGINT and SIGHUP (a log-out, `kill`, Ctrl+C) as a signal on the thread that
// made this object, so that they end the updater the way quitting it does: a running
// install is stopped, 7z killed and the moves undone before the process ends. Nothing on
// Windows, where the job object around 7z and the record of the moves cover a kill.

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void received();

private:
    QSocketNotifier* m_notifier = nullptr;
};
