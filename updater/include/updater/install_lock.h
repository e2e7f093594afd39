#pragma once
// ".update-lock": held by an updater from before its download until its install has ended,
// so that a second updater in the same folder neither downloads over its archive, installs
// at the same time, nor undoes a running install. The system drops it with its holder's
// process, however that ends; what the file holds plays no part.

#include <QString>

#include <string>

#include "platform/file_lock.h"

class InstallLock {
public:
    explicit InstallLock(const QString& installDir);
    ~InstallLock();
    InstallLock(InstallLock&& other) noexcept;
    InstallLock& operator=(InstallLock&&) = delete;
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

    bool locked() const { return m_lock.state == platform::FileLock::State::Held; }
    bool heldElsewhere() const { return m_lock.state == platform::FileLock::State::HeldElsewhere; }
    // Why it is not held, for the user; empty while held.
    QString problem() const;

private:
    std::string m_path;
    platform::FileLock m_lock;
};
