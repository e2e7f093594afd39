#pragma once
// Starting the main program again after an update.

#include <QString>

struct StartResult {
    bool started = false;
    QString error;  // for the user when not started
};

// Starts `executable` (the [settings] Executable value) detached, with no arguments, by
// its absolute path in `installDir` and with `installDir` as its working folder. Only a
// plain file name of a file that exists there is started.
StartResult startMainProgram(const QString& executable, const QString& installDir);
