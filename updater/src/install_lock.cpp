/*
 * Holds the lock file kLockName inside an installation folder from construction until destruction,
 * through platform::lock_file and platform::unlock_file. A move hands the lock over and leaves the
 * source with an empty FileLock. problem() turns a lock that was not taken into a message, naming
 * whether another holder has it or which error came back.
 */
#include "updater/install_lock.h"

#include <QDir>

#include <utility>

#include "updater/own_names.h"

InstallLock::InstallLock(const QString& installDir)
    : m_path(QDir::toNativeSeparators(QDir(installDir).absoluteFilePath(kLockName))
                 .toUtf8()
                 .toStdString()),
      m_lock(platform::lock_file(m_path))
{
}

InstallLock::~InstallLock() { platform::unlock_file(m_lock, m_path); }

InstallLock::InstallLock(InstallLock&& other) noexcept
    : m_path(other.m_path), m_lock(std::exchange(other.m_lock, platform::FileLock {}))
{
}

QString InstallLock::problem() const
{
    if (locked())
        return {};
    if (heldElsewhere())
        return QStringLiteral("Another update is being installed in this folder.");
    return QStringLiteral("The folder's %1 could not be taken: %2.")
        .arg(kLockName, QString::fromStdString(m_lock.error));
}
