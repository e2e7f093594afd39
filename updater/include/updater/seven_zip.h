#pragma once
// The outside archiver 7-Zip, run to its end with no standard input.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Full path of 7z: looked for once, beside the updater and then on the PATH. Empty when
// it is missing.
QString sevenZipPath();

struct SevenZipRun {
    bool started = false;
    bool normalExit = false;
    int exitCode = -1;
    QByteArray output;  // standard output and error together

    // 7-Zip's success: a normal end with status 0 (1 is a warning, 2 and up are errors).
    bool succeeded() const { return started && normalExit && exitCode == 0; }
    // One line for the user on why the run did not succeed.
    QString failure() const;
};

// Runs 7z with `arguments`. Its standard input is empty, so that a question (a password)
// fails at once instead of waiting; the wait has no time limit.
SevenZipRun runSevenZip(const QString& program, const QStringList& arguments);
