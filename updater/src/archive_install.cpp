/*
 * Installs a downloaded archive into the installation folder while an install lock is held. It
 * first undoes an interrupted earlier install if its move record is still there. Then it lists the
 * archive with 7z and refuses unsafe or oversized contents, extracts it into a marked staging
 * folder inside the installation folder, and moves the staged tree over the installation all or
 * nothing. Each outcome is an InstallResult whose members are ok, stopped-on-request and a
 * message: a stop is reported apart from a failure so the caller can tell them apart.
 */
#include "updater/archive_install.h"

#include <QDebug>
#include <QDir>
#include <QStorageInfo>
#include <QTemporaryDir>

#include "device/qt_messages.h"
#include "updater/archive_listing.h"
#include "updater/install_lock.h"
#include "updater/install_record.h"
#include "updater/own_names.h"
#include "updater/seven_zip.h"
#include "updater/staged_move.h"

namespace {

// Logs the reason and gives a result that is neither ok nor stopped, carrying the reason for the
// user.
InstallResult failed(const QString& error)
{
    qCDebug(log_updater) << "Install failed:" << error;
    return {false, false, error};
}

InstallResult stopped()
{
    qCDebug(log_updater) << "Install stopped";
    return {false, true, QStringLiteral("The installation was stopped.")};
}

// Free bytes where the staging folder is made; -1 when the system cannot say.
qint64 freeBytes(const QString& folder)
{
    // The -1 makes archiveLimitsProblem skip its free-space check rather than refuse the archive.
    const QStorageInfo storage(folder);
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
}

}  // namespace

InstallResult installArchive(const QString& sevenZip, const QString& archivePath,
                             const QString& installDir, const CancelCheck& cancelled)
{
    // The lock lives only for this call, so the install below runs entirely while it is held; a
    // folder already locked ends here with the lock's own reason.
    const InstallLock lock(installDir);
    if (!lock.locked())
        return failed(lock.problem());
    return installArchive(sevenZip, archivePath, installDir, lock, cancelled);
}

InstallResult installArchive(const QString& sevenZip, const QString& archivePath,
                             const QString& installDir, const InstallLock& held,
                             const CancelCheck& cancelled)
{
    // An empty path is what sevenZipPath() gives when 7z was found neither beside the updater nor
    // on the PATH.
    if (sevenZip.isEmpty())
        return failed(QStringLiteral("7-Zip (7z) was not found."));
    // An earlier install's moves are undone before new ones are recorded over them.
    if (moveRecordExists(installDir)) {
        // A recovery that fails stops the install before anything new is touched; one that
        // succeeds is only logged and the install goes on.
        const Recovery recovery = recoverInterruptedInstall(installDir, held);
        if (!recovery.ok)
            return failed(recovery.message);
        qCWarning(log_updater).noquote() << recovery.message;
    }
    // A relative archivePath is taken against installDir, while an absolute one is kept as it is;
    // the separators are made native because the path is handed to 7z as an argument.
    const QString archive =
        QDir::toNativeSeparators(QDir(installDir).absoluteFilePath(archivePath));

    // "-slt" asks 7z for the key = value listing that parseArchiveListing reads, and "-sccUTF-8"
    // makes its output UTF-8, which is why it is decoded with fromUtf8.
    const SevenZipRun listed =
        runSevenZip(sevenZip,
                    {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-sccUTF-8"),
                     archive},
                    cancelled);
    // Tested before succeeded(), which is also false for a cancelled run, so that a stop is not
    // shown as an unreadable archive.
    if (listed.cancelled)
        return stopped();
    if (!listed.succeeded())
        return failed(QStringLiteral("The archive could not be read (%1).").arg(listed.failure()));
    const ArchiveListing listing = parseArchiveListing(QString::fromUtf8(listed.output));
    QString problem = archiveListingProblem(listing);
    // Counts and sizes are only judged once every entry has passed the name, link and encryption
    // checks.
    if (problem.isEmpty())
        problem = archiveLimitsProblem(listing, freeBytes(installDir));
    if (!problem.isEmpty())
        return failed(QStringLiteral("The archive was refused: %1.").arg(problem));
    if (isCancelled(cancelled))
        return stopped();

    // QTemporaryDir replaces the trailing XXXXXX with random characters and removes the folder
    // with its contents when it goes out of scope, unless auto-removal is turned off below.
    QTemporaryDir staging(
        QDir(installDir).absoluteFilePath(kStagingPrefix + QStringLiteral("XXXXXX")));
    if (!staging.isValid())
        return failed(
            QStringLiteral("No staging folder could be made: %1.").arg(staging.errorString()));
    QString markError;
    // A folder that cannot be marked ends the install before anything is extracted into it.
    if (!markFolder(staging.path(), MadeFolder::staging, markError))
        return failed(QStringLiteral("No staging folder could be made: %1.").arg(markError));
    const SevenZipRun extracted = runSevenZip(
        sevenZip,
        {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-sccUTF-8"),
         QStringLiteral("-o") + QDir::toNativeSeparators(staging.path()), archive},
        cancelled);
    // Checked before the other outcomes so that a 7z that never ran gets its own message instead
    // of a generic extraction failure.
    if (!extracted.started) {
        qCDebug(log_updater) << "Failed to start process.";
        return failed(QStringLiteral("7-Zip could not be started."));
    }
    if (extracted.cancelled)
        return stopped();
    if (!extracted.succeeded())
        return failed(
            QStringLiteral("The archive could not be extracted (%1).").arg(extracted.failure()));

    QString error;
    const bool moved = moveTreeIntoPlace(staging.path(), installDir, error, cancelled);
    // Moves that could not be undone are undone at the next start, from these files.
    staging.setAutoRemove(!moveRecordExists(installDir));
    // moveTreeIntoPlace returns false both on a failure and on a stop, so the cancel check decides
    // which of the two is reported.
    if (!moved)
        return isCancelled(cancelled) ? stopped()
                                      : failed(QStringLiteral("The update could not be put in "
                                                              "place: %1.")
                                                   .arg(error));
    return {true, false, {}};
}
