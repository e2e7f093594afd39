#pragma once
// Texts of the download dialog: sizes, progress line and time remaining.

#include <QString>
#include <QtGlobal>
#include <optional>

// "1023 bytes", "1 KB", "3 MB": the whole number of units, rounded to two decimals and
// written with up to six significant digits.
QString totalSizeText(qint64 bytes);
// The same ranges, the whole number of units written as an integer.
QString receivedSizeText(qint64 bytes);
// "Downloading updates (1 KB of 3 MB)"
QString downloadingText(qint64 received, qint64 total);

// Seconds left at the average rate so far; nullopt while nothing can be said yet (no whole
// second has passed, or fewer bytes than seconds have arrived).
std::optional<qint64> remainingSeconds(qint64 received, qint64 total, qint64 elapsedSeconds);
// "about 2 hours", "120 minutes", "1 minute", "60 seconds", "1 second"
QString remainingTimeText(qint64 seconds);
// "Time remaining: <text>"
QString timeRemainingLabel(const QString& text);
