#pragma once
// Reading an account's log whose repeats are folded into counts.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace bot_test {

// How often `lines` say `line`: once per line as it is, N times per "line (repeated N
// times)".
inline int times_told(const QStringList& lines, const QString& line)
{
    const QRegularExpression counted(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(line) + QStringLiteral(" \\(repeated (\\d+) times\\)")));
    int times = 0;
    for (const QString& told : lines) {
        if (told == line)
            ++times;
        else if (const QRegularExpressionMatch m = counted.match(told); m.hasMatch())
            times += m.captured(1).toInt();
    }
    return times;
}

}  // namespace bot_test
