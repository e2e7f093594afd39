#include "updater/install_job.h"

#include <QThread>

#include "updater/install_lock.h"

namespace {

class InstallThread : public QThread {
public:
    InstallThread(std::function<void()> work, QObject* parent)
        : QThread(parent), m_work(std::move(work))
    {
    }

protected:
    void run() override { m_work(); }

private:
    std::function<void()> m_work;
};

}  // namespace

InstallJob::InstallJob(QString sevenZip, QString archivePath, QString installDir,
                       QObject* parent, CancelCheck alsoStop,
                       std::shared_ptr<InstallLock> held)
    : QObject(parent),
      m_sevenZip(std::move(sevenZip)),
      m_archivePath(std::move(archivePath)),
      m_installDir(std::move(installDir)),
      m_alsoStop(std::move(alsoStop)),
      m_held(std::move(held))
{
}

InstallJob::~InstallJob()
{
    if (!m_thread)
        return;
    m_thread->disconnect(this);
    stop();
    // Stopping kills 7-Zip and undoes the moves made so far; the process must not end
    // before that, or the installation would be left half replaced.
    m_thread->wait();
}

void InstallJob::start()
{
    if (m_thread)
        return;
    // The thread works on copies and the stop flag; its result is read once it has ended.
    m_thread = new InstallThread(
        [this, sevenZip = m_sevenZip, archive = m_archivePath, folder = m_installDir,
         stop = m_stop, alsoStop = m_alsoStop, held = m_held.get()] {
            const CancelCheck cancelled = [stop, alsoStop] {
                return stop->load() || isCancelled(alsoStop);
            };
            m_result = held ? installArchive(sevenZip, archive, folder, *held, cancelled)
                            : installArchive(sevenZip, archive, folder, cancelled);
        },
        this);
    // The folder is free again once the install has ended, not once this job is deleted: the
    // box that follows and the program it restarts come before that.
    connect(m_thread, &QThread::finished, this, [this] {
        m_held.reset();
        emit finished(m_result);
    });
    m_thread->start();
}

void InstallJob::stop() { m_stop->store(true); }
