/*
 * Turns byte counts and the download rate into the texts of the progress dialog. Sizes are shown
 * in bytes, KB or MB in steps of 1024. The remaining time is estimated from the average rate since
 * the download began and worded in seconds, minutes or hours.
 */
#include "updater/download_texts.h"

#include <cmath>

namespace {

constexpr qint64 kKilobyte = 1024;
constexpr qint64 kMegabyte = 1048576;

struct Scaled {
    qint64 units;
    const char* format;
};

// The unit count is truncated, not rounded: 1536 bytes gives 1 KB, and 1048575 bytes gives 1023
// KB.
Scaled scaled(qint64 bytes)
{
    if (bytes < kKilobyte)
        return {bytes, "%1 bytes"};
    if (bytes < kMegabyte)
        return {bytes / kKilobyte, "%1 KB"};
    return {bytes / kMegabyte, "%1 MB"};
}

}  // namespace

QString totalSizeText(qint64 bytes)
{
    const Scaled s = scaled(bytes);
    // s.units is already whole, so this rounding to hundredths leaves it unchanged and the text
    // shows a whole number, such as "3 MB".
    const float rounded = std::round(static_cast<float>(s.units) * 100.0f) / 100.0f;
    return QString::fromLatin1(s.format).arg(static_cast<double>(rounded), 0, 'g', 6);
}

QString receivedSizeText(qint64 bytes)
{
    const Scaled s = scaled(bytes);
    return QString::fromLatin1(s.format).arg(s.units);
}

QString downloadingText(qint64 received, qint64 total)
{
    return QStringLiteral("Downloading updates (%1 of %2)")
        .arg(receivedSizeText(received), totalSizeText(total));
}

// The rate is the average in bytes per whole second since the start. Example: 500000 bytes after
// 10 s gives 50000 B/s, so with a 2000000-byte total there are 1500000 / 50000 = 30 seconds left.
// No estimate is given in the first second or below 1 B/s.
std::optional<qint64> remainingSeconds(qint64 received, qint64 total, qint64 elapsedSeconds)
{
    if (elapsedSeconds <= 0)
        return std::nullopt;
    const qint64 rate = received / elapsedSeconds;
    if (rate <= 0)
        return std::nullopt;
    return (total - received) / rate;
}

// Over 7200 s the hours are rounded, so 9000 s gives 3 hours. Over 60 s the minutes are rounded,
// so 90 s gives 2 minutes and 7200 s gives 120 minutes. Values of 0 or 1 read "1 second".
QString remainingTimeText(qint64 seconds)
{
    const double r = static_cast<double>(seconds);
    if (seconds > 7200)
        return QStringLiteral("about %1 hours").arg(static_cast<int>(r / 3600 + 0.5));
    if (seconds > 60) {
        const int minutes = static_cast<int>(r / 60 + 0.5);
        return minutes < 2 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
    }
    const int whole = static_cast<int>(r + 0.5);
    return whole < 2 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(whole);
}

QString timeRemainingLabel(const QString& text)
{
    return QStringLiteral("Time remaining: ") + text;
}
