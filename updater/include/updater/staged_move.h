#pragma once
// Moves a finished tree of files over an installation, all or nothing.

#include <QString>

// Moves every file and folder under `stagingDir` to the same place under `installDir`,
// replacing files that are there. Replaced files are kept aside until every move has
// succeeded; on a failure every move is undone, so the installation is as it was, and the
// reason is put in `error`.
bool moveTreeIntoPlace(const QString& stagingDir, const QString& installDir, QString& error);
