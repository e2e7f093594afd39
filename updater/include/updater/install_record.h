#pragma once
// The record of an install's moves, written to disk before the first move, so that moves
// cut short by the end of the process are undone at the next start.

#include <QString>
#include <QStringList>

struct MovePlan {
    QString installDir;  // absolute
    QString stagingDir;  // absolute; the new files until they are moved
    QString backupDir;  // absolute; the replaced files until the install is complete
    QStringList folders;  // relative; the folders the moves make, parents first
    QStringList files;  // relative; every file to move
};

// Writes the record beside the installation and flushes it to disk before returning.
bool writeMoveRecord(const MovePlan& plan, QString& error);
// The install is complete (or undone): the record goes.
bool removeMoveRecord(const QString& installDir, QString& error);

// True while a record is there: the staging and backup folders it names must stay.
bool moveRecordExists(const QString& installDir);

// Undoes whatever part of the plan was done. It works from the files alone (a file gone
// from the staging folder was moved in; one in the backup folder was replaced), so it may
// run again after it was itself cut short; a missing staging folder is refused, as every
// file would then look moved in. False, with the files it could not put back,
// when the installation could not be restored.
bool undoMoves(const MovePlan& plan, QString& error);

// Held by an install from its first file to its end, so that a second updater in the same
// folder neither installs at the same time nor undoes a running install. A holder that
// died no longer holds it.
class InstallLock {
public:
    explicit InstallLock(const QString& installDir);
    ~InstallLock();
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
    bool locked() const;

private:
    struct Impl;
    Impl* m_impl;
};

struct Recovery {
    bool found = false;  // a record or a leftover folder was there
    bool ok = true;  // the installation is whole again
    QString message;  // one line for the user when found
};

// Run at start before anything else: undoes the moves of an install that a previous run
// did not finish, and removes staging and backup folders left by an earlier run.
Recovery recoverInterruptedInstall(const QString& installDir);
