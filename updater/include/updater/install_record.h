#pragma once
// The record of an install's moves, written to disk before the first move, so that moves
// cut short by the end of the process are undone at the next start.
//
// What is found in the installation at a start is read as outside input: a record is
// followed only when it is a whole regular file naming the updater's own staging and
// backup folders and paths that stay inside the installation with no link on the way;
// otherwise nothing is touched and the user is told.

#include <QString>
#include <QStringList>

#include "updater/install_lock.h"

struct MovePlan {
    QString installDir;  // absolute
    QString stagingDir;  // absolute; the new files until they are moved
    QString backupDir;  // absolute; the replaced files until the install is complete
    QStringList folders;  // relative; the folders the moves make, parents first
    QStringList files;  // relative; every file to move
};

// The largest record that is read back; a plan whose record would be larger is not begun.
constexpr qint64 kMaxMoveRecordBytes = 16 * 1024 * 1024;

// Writes the record beside the installation and flushes it to disk before returning.
bool writeMoveRecord(const MovePlan& plan, QString& error);
// The install is complete (or undone): the record goes.
bool removeMoveRecord(const QString& installDir, QString& error);

// True while anything is at the record's name: the staging and backup folders it names
// must stay, and no new install may begin.
bool moveRecordExists(const QString& installDir);

// Undoes whatever part of the plan was done. It works from the files alone (a file gone
// from the staging folder was moved in; one in the backup folder was replaced), so it may
// run again after it was itself cut short; a missing staging folder is refused, as every
// file would then look moved in. False, with the files it could not put back,
// when the installation could not be restored.
bool undoMoves(const MovePlan& plan, QString& error);

struct Recovery {
    bool found = false;  // a record, a leftover folder or another holder of the lock was there
    bool ok = true;  // the installation is whole again (or was not looked at: held elsewhere)
    QString message;  // one line for the user when found
};

// Run at start before anything else: undoes the moves of an install that a previous run
// did not finish, and removes staging and backup folders an earlier run made and left.
Recovery recoverInterruptedInstall(const QString& installDir);
// The same for a caller that holds the folder's lock already.
Recovery recoverInterruptedInstall(const QString& installDir, const InstallLock& held);
