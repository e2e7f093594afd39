#include "updater/staged_move.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

#include "updater/install_record.h"
#include "updater/own_names.h"

namespace {

const QString kStopped = QStringLiteral("the installation was stopped");

// Sets a replaced file aside, then moves the new one in; folders on the way are made.
bool moveFile(const MovePlan& plan, const QString& relative, QString& error)
{
    const QString source = plan.stagingDir + QLatin1Char('/') + relative;
    const QString target = plan.installDir + QLatin1Char('/') + relative;
    const QFileInfo existing(target);
    if (existing.isDir() && !existing.isSymLink()) {
        error = QStringLiteral("\"%1\" is a folder in the installation").arg(relative);
        return false;
    }
    if (existing.exists() || existing.isSymLink()) {
        const QString aside = plan.backupDir + QLatin1Char('/') + relative;
        if (!QDir().mkpath(QFileInfo(aside).path()) || !QFile::rename(target, aside)) {
            error = QStringLiteral("\"%1\" could not be replaced").arg(relative);
            return false;
        }
    }
    if (!QFile::rename(source, target)) {
        error = QStringLiteral("\"%1\" could not be put in place").arg(relative);
        return false;
    }
    return true;
}

bool makeFolder(const MovePlan& plan, const QString& relative, QString& error)
{
    const QFileInfo target(plan.installDir + QLatin1Char('/') + relative);
    if (target.isDir() && !target.isSymLink())
        return true;
    if (target.exists() || target.isSymLink()) {
        error = QStringLiteral("\"%1\" is in the way of a folder of the update").arg(relative);
        return false;
    }
    if (!QDir().mkdir(target.filePath())) {
        error = QStringLiteral("the folder \"%1\" could not be made").arg(relative);
        return false;
    }
    return true;
}

// The moves of `plan` in order; false at the first that fails or once `cancelled` is true.
bool runMoves(const MovePlan& plan, const QStringList& order, const QSet<QString>& folders,
              QString& error, const CancelCheck& cancelled)
{
    for (const QString& relative : order) {
        if (isCancelled(cancelled)) {
            error = kStopped;
            return false;
        }
        const bool moved = folders.contains(relative) ? makeFolder(plan, relative, error)
                                                      : moveFile(plan, relative, error);
        if (!moved)
            return false;
    }
    return true;
}

}  // namespace

bool moveTreeIntoPlace(const QString& stagingDir, const QString& installDir, QString& error,
                       const CancelCheck& cancelled)
{
    if (moveRecordExists(installDir)) {
        error = QStringLiteral("the moves of an earlier update that was cut short are not undone");
        return false;
    }
    QTemporaryDir backup(installDir + QLatin1Char('/') + kBackupPrefix + QStringLiteral("XXXXXX"));
    if (!backup.isValid()) {
        error = QStringLiteral("no room to set the replaced files aside: ") + backup.errorString();
        return false;
    }
    if (!markFolder(backup.path(), MadeFolder::backup, error))
        return false;
    MovePlan plan;
    plan.installDir = QDir(installDir).absolutePath();
    plan.stagingDir = QDir(stagingDir).absolutePath();
    plan.backupDir = QDir(backup.path()).absolutePath();
    QStringList order;  // every entry, a folder before what it holds
    QSet<QString> folders;
    const QDir staging(stagingDir);
    QDirIterator it(stagingDir,
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (isCancelled(cancelled)) {
            error = kStopped;
            return false;
        }
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = staging.relativeFilePath(info.filePath());
        if (relative == kMadeMarkName)
            continue;  // the staging folder's own mark
        if (info.isSymLink()) {
            error = QStringLiteral("the update holds a link: \"%1\"").arg(relative);
            return false;
        }
        order << relative;
        if (info.isDir())
            folders.insert(relative);
    }
    std::sort(order.begin(), order.end());
    for (const QString& relative : qAsConst(order)) {
        const QFileInfo target(plan.installDir + QLatin1Char('/') + relative);
        if (!folders.contains(relative))
            plan.files << relative;
        else if (!target.isDir() || target.isSymLink())
            plan.folders << relative;
    }

    // From here the moves are undone at the next start if the process ends before they
    // are complete or undone.
    if (!writeMoveRecord(plan, error))
        return false;
    // Once complete, the replaced files may go even if the process ends before they do.
    if (runMoves(plan, order, folders, error, cancelled) &&
        markFolder(plan.backupDir, MadeFolder::completedBackup, error)) {
        if (removeMoveRecord(installDir, error))
            return true;  // the install is complete
        backup.setAutoRemove(false);  // the next start undoes it with them
        return false;
    }
    QString undoError;
    if (!undoMoves(plan, undoError) || !removeMoveRecord(installDir, undoError)) {
        // The record stays, with the set-aside files, for the next start to finish the undo.
        backup.setAutoRemove(false);
        error += QStringLiteral("; undoing it failed: ") + undoError;
    }
    return false;
}
