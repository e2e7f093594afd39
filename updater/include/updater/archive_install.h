#pragma once
// Installs a downloaded archive over the installation with 7-Zip, all or nothing.

#include <QString>

struct InstallResult {
    bool ok = false;
    QString error;  // for the user when not ok
};

// Lists the archive and refuses it unless every entry stays inside the folder; extracts it
// into a staging folder inside `installDir`; requires 7-Zip's success; only then moves the
// files into place. On any failure the installation is unchanged. `sevenZip` is the
// archiver's full path (empty: not found). The archive itself is left where it is.
InstallResult installArchive(const QString& sevenZip, const QString& archivePath,
                             const QString& installDir);
