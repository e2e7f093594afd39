#include "updater/archive_listing.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kEntriesStart = QStringLiteral("----------");

bool isLinkAttributes(const QString& attributes)
{
    // The Unix mode follows the Windows attribute letters: "A lrwxrwxrwx".
    const QStringList words = attributes.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        if (word.size() == 10 && word.startsWith(QLatin1Char('l')))
            return true;
    }
    return false;
}

QString entryProblem(const ArchiveEntry& entry)
{
    const QString quoted = QLatin1Char('"') + entry.path + QLatin1Char('"');
    if (entry.path.isEmpty())
        return QStringLiteral("an entry has no name");
    if (entry.path.startsWith(QLatin1Char('/')) || entry.path.startsWith(QLatin1Char('\\')))
        return QStringLiteral("entry %1 has an absolute path").arg(quoted);
    if (entry.path.contains(QLatin1Char(':')))
        return QStringLiteral("entry %1 names a drive or a stream").arg(quoted);
    // 7-Zip for Windows shows a backslash inside a name from a Unix archive as U+F05C and
    // extracts it as part of the name; another tool would take it as a folder.
    static const QRegularExpression separators(QStringLiteral("[/\\\\\\x{F05C}]"));
    if (entry.path.split(separators).contains(QStringLiteral("..")))
        return QStringLiteral("entry %1 leads out of the folder").arg(quoted);
    if (!entry.symbolicLink.isEmpty() || !entry.hardLink.isEmpty() ||
        isLinkAttributes(entry.attributes))
        return QStringLiteral("entry %1 is a link").arg(quoted);
    if (entry.encrypted)
        return QStringLiteral("entry %1 is encrypted").arg(quoted);
    return {};
}

}  // namespace

ArchiveListing parseArchiveListing(const QString& output)
{
    ArchiveListing listing;
    const QStringList lines = output.split(QRegularExpression(QStringLiteral("\r?\n")));
    int line = lines.indexOf(kEntriesStart);
    if (line < 0)
        return listing;
    listing.readable = true;
    ArchiveEntry* current = nullptr;
    for (++line; line < lines.size(); ++line) {
        const QString& text = lines[line];
        const int equals = text.indexOf(QLatin1String(" = "));
        const QString key = equals < 0 ? text.trimmed() : text.left(equals);
        const QString value = equals < 0 ? QString() : text.mid(equals + 3);
        if (equals < 0 && !text.endsWith(QLatin1String(" =")))
            continue;
        if (key == QLatin1String("Path")) {
            listing.entries.append(ArchiveEntry {});
            current = &listing.entries.last();
            current->path = value;
        } else if (!current) {
            continue;
        } else if (key == QLatin1String("Attributes")) {
            current->attributes = value;
            current->folder = current->folder || value.startsWith(QLatin1Char('D'));
        } else if (key == QLatin1String("Folder")) {
            current->folder = value == QLatin1String("+");
        } else if (key == QLatin1String("Encrypted")) {
            current->encrypted = value == QLatin1String("+");
        } else if (key == QLatin1String("Symbolic Link")) {
            current->symbolicLink = value;
        } else if (key == QLatin1String("Hard Link")) {
            current->hardLink = value;
        }
    }
    return listing;
}

QString archiveListingProblem(const ArchiveListing& listing)
{
    if (!listing.readable)
        return QStringLiteral("the archive's listing could not be read");
    if (listing.entries.isEmpty())
        return QStringLiteral("the archive is empty");
    for (const ArchiveEntry& entry : listing.entries) {
        const QString problem = entryProblem(entry);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}
