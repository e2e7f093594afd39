#pragma once
// The outside archiver 7-Zip, run to its end with no standard input.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "updater/cancel_check.h"

// Full path of 7z: looked for once, beside the updater and then on the PATH. Empty when
// it is missing.
QString sevenZipPath();

// More than 7-Zip writes about any archive an update may hold.
constexpr qint64 kMaxSevenZipOutputBytes = 32 * 1024 * 1024;

struct SevenZipRun {
    bool started = false;
    bool normalExit = false;
    int exitCode = -1;
    bool cancelled = false;  // stopped on request
    bool outputTooLong = false;  // stopped as it wrote more than kMaxSevenZipOutputBytes
    QByteArray output;  // standard output and error together

    // 7-Zip's success: a normal end with status 0 (1 is a warning, 2 and up are errors).
    bool succeeded() const
    {
        return started && normalExit && exitCode == 0 && !cancelled && !outputTooLong;
    }
    // One line for the user on why the run did not succeed.
    QString failure() const;
};

// Runs 7z with `arguments` and waits for its end. Its standard input is empty, so that a
// question (a password) fails at once instead of waiting. 7z is killed when `cancelled`
// turns true or its output passes the limit above.
SevenZipRun runSevenZip(const QString& program, const QStringList& arguments,
                        const CancelCheck& cancelled = {});
