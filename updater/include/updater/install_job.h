#pragma once
// The install step on a thread of its own, so that the window keeps answering while 7-Zip
// lists and extracts the archive and the files are moved into place.

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

#include "updater/archive_install.h"

class InstallLock;
class QThread;

class InstallJob : public QObject {
    Q_OBJECT

public:
    // `alsoStop` is asked with the job's own stop request (on the job's thread, before
    // each step): a condition of the caller's that stops the install as stop() does.
    // `held`: the folder's lock, taken by the caller and kept until the job is gone;
    // without it the install takes the lock itself.
    InstallJob(QString sevenZip, QString archivePath, QString installDir,
               QObject* parent = nullptr, CancelCheck alsoStop = {},
               std::shared_ptr<InstallLock> held = {});
    // Stops a running install and waits for it to have undone what it did.
    ~InstallJob() override;

    void start();
    // Asks the install to stop; finished() follows, cancelled unless it had already
    // completed.
    void stop();

signals:
    // In the thread that made the job.
    void finished(const InstallResult& result);

private:
    const QString m_sevenZip;
    const QString m_archivePath;
    const QString m_installDir;
    const CancelCheck m_alsoStop;
    std::shared_ptr<InstallLock> m_held;
    std::shared_ptr<std::atomic_bool> m_stop = std::make_shared<std::atomic_bool>(false);
    InstallResult m_result;
    QThread* m_thread = nullptr;
};
