/*
 * Turns names that come with a download into file names the updater can use. isPlainFileName
 * refuses separators, colons, a leading dash and the dot names. archiveFileName accepts a
 * candidate only if it fits a narrow pattern, is no Windows device name and is not reserved;
 * otherwise it gives kDefaultArchiveName. contentDispositionFileName splits a header value on
 * unquoted semicolons and takes its first filename* value over its first plain filename.
 */
#include "updater/file_names.h"

#include <QRegularExpression>

namespace {

bool isDeviceName(const QString& name)
{
    // Windows treats these as devices whatever follows the first dot.
    static const QRegularExpression device(
        QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9]|conin\\$|conout\\$)$"),
        QRegularExpression::CaseInsensitiveOption);
    // Only the text before the first dot is tested: "nul.txt" and "COM1.tar.zip" match, while
    // "console.zip" does not, as the pattern is anchored.
    return device.match(name.section(QLatin1Char('.'), 0, 0)).hasMatch();
}

// Splits "a; b=\"x;y\"; c" on the semicolons that are not inside quotes.
QList<QByteArray> splitParameters(const QByteArray& value)
{
    QList<QByteArray> parts;
    QByteArray current;
    bool quoted = false;
    for (int i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Inside quotes a backslash and the character after it are kept together, so an escaped
        // quote does not end the quoted part; unquote removes the backslash later.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            current += c;
            current += value[++i];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            // An empty part, as from a trailing semicolon, holds no '=' and is skipped by the
            // caller.
            parts += current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    parts += current.trimmed();
    return parts;
}

QByteArray unquote(const QByteArray& text)
{
    if (text.size() < 2 || !text.startsWith('"') || !text.endsWith('"'))
        return text;
    QByteArray out;
    for (int i = 1; i + 1 < text.size(); ++i) {
        // For "a\"b" in quotes the result is a"b; a backslash right before the closing quote is
        // kept as it is.
        if (text[i] == '\\' && i + 2 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// charset'language'percent-encoded-bytes
QString extendedValue(const QByteArray& text)
{
    const int first = text.indexOf('\'');
    const int second = first < 0 ? -1 : text.indexOf('\'', first + 1);
    // Both apostrophes are needed: utf-8''na%20me.zip gives charset utf-8, an empty language and
    // the name "na me.zip". Any other charset gives an empty result, so the plain filename is used
    // instead.
    if (second < 0)
        return {};
    const QByteArray charset = text.left(first).toLower();
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.mid(second + 1));
    if (charset == "utf-8")
        return QString::fromUtf8(bytes);
    if (charset == "iso-8859-1")
        return QString::fromLatin1(bytes);
    return {};
}

}  // namespace

bool isPlainFileName(const QString& name)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\:]"));
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.startsWith(QLatin1Char('-')) && !name.contains(separators);
}

QString archiveFileName(const QString& candidate, const QStringList& reservedNames)
{
    static const QRegularExpression allowed(
        QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,199}\\.(zip|7z)$"),
        QRegularExpression::CaseInsensitiveOption);
    if (!allowed.match(candidate).hasMatch() || isDeviceName(candidate) ||
        reservedNames.contains(candidate, Qt::CaseInsensitive))
        return kDefaultArchiveName;
    return candidate;
}

QString lastPathPart(const QString& url) { return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1); }

QString contentDispositionFileName(const QByteArray& value)
{
    QString plain;
    QString extended;
    for (const QByteArray& parameter : splitParameters(value)) {
        const int equals = parameter.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray name = parameter.left(equals).trimmed().toLower();
        const QByteArray text = parameter.mid(equals + 1).trimmed();
        // Keys are lowercased, so "FileName" counts; only the first value of each key is kept.
        if (name == "filename*" && extended.isEmpty())
            extended = extendedValue(text);
        else if (name == "filename" && plain.isEmpty())
            plain = QString::fromUtf8(QByteArray::fromPercentEncoding(unquote(text)));
    }
    return extended.isEmpty() ? plain : extended;
}
