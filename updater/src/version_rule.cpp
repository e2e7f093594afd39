#include "updater/version_rule.h"

#include <QStringList>

namespace {

bool isDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A whole number kept as its sign and its digits without leading zeros, so that no length
// overflows; anything else is 0.
struct WholeNumber {
    bool negative = false;
    QString digits;  // empty for 0
};

WholeNumber wholeNumber(const QString& part)
{
    QString text = part.trimmed();
    WholeNumber number;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        number.negative = text.startsWith(QLatin1Char('-'));
        text.remove(0, 1);
    }
    if (!isDigits(text))
        return {};
    int first = 0;
    while (first < text.size() && text[first] == QLatin1Char('0'))
        ++first;
    number.digits = text.mid(first);
    number.negative = number.negative && !number.digits.isEmpty();
    return number;
}

// Negative, zero or positive as `a` is below, equal to or above `b`.
int compare(const WholeNumber& a, const WholeNumber& b)
{
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    int magnitude = a.digits.size() - b.digits.size();
    if (magnitude == 0)
        magnitude = a.digits.compare(b.digits);
    return a.negative ? -magnitude : magnitude;
}

}  // namespace

bool isVersionText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    for (const QString& part : parts) {
        if (!isDigits(part))
            return false;
    }
    return true;
}

bool isNewerVersion(const QString& x, const QString& y)
{
    const QStringList a = x.split(QLatin1Char('.'));
    const QStringList b = y.split(QLatin1Char('.'));
    for (int i = 0; i < a.size() && i < b.size(); ++i) {
        const int order = compare(wholeNumber(a[i]), wholeNumber(b[i]));
        if (order != 0)
            return order > 0;
    }
    return a.size() > b.size();
}
