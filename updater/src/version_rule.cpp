#include "updater/version_rule.h"

#include <QStringList>

bool isNewerVersion(const QString& x, const QString& y)
{
    const QStringList a = x.split(QLatin1Char('.'));
    const QStringList b = y.split(QLatin1Char('.'));
    for (int i = 0; i < a.size() && i < b.size(); ++i) {
        // toLongLong gives 0 for anything that is not a whole number.
        const qlonglong left = a[i].toLongLong();
        const qlonglong right = b[i].toLongLong();
        if (left != right)
            return left > right;
    }
    return a.size() > b.size();
}
