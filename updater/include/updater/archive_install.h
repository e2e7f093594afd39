#pragma once
// Installs a downloaded archive over the installation with 7-Zip, all or nothing.

#include <QString>

#include "updater/cancel_check.h"

class InstallLock;

struct InstallResult {
    bool ok = false;
    bool cancelled = false;  // stopped on request; the installation is as it was
    QString error;  // for the user when not ok
};

// Lists the archive and refuses it unless every entry stays inside the folder and the
// archive is within the limits of an update (entries, unpacked size against the free
// space); extracts it into a staging folder inside `installDir`; requires 7-Zip's success;
// only then moves the files into place. On any failure, and when `cancelled` turns true
// before the last move, the installation is unchanged. `sevenZip` is the archiver's full
// path (empty: not found). The archive itself is left where it is. Blocks until done: the
// window runs it on a thread of its own (InstallJob).
InstallResult installArchive(const QString& sevenZip, const QString& archivePath,
                             const QString& installDir, const CancelCheck& cancelled = {});
// The same for a caller that holds the folder's lock already (from before its download).
InstallResult installArchive(const QString& sevenZip, const QString& archivePath,
                             const QString& installDir, const InstallLock& held,
                             const CancelCheck& cancelled = {});
