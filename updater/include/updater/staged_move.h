#pragma once
// Moves a finished tree of files over an installation, all or nothing.

#include <QString>

#include "updater/cancel_check.h"

// Moves every file and folder under `stagingDir` to the same place under `installDir`,
// replacing files that are there. Replaced files are kept aside until every move has
// succeeded; on a failure every move is undone, so the installation is as it was, and the
// reason is put in `error`. `cancelled` is asked before each move; once it is true the
// moves so far are undone in the same way.
bool moveTreeIntoPlace(const QString& stagingDir, const QString& installDir, QString& error,
                       const CancelCheck& cancelled = {});
