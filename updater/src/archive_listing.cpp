/*
 * Reads the technical listing that 7z prints, made of key = value lines after a dashed line, into
 * one entry per archive member, and judges the result before anything is extracted. Parsing never
 * fails: a listing without the dashed line is only marked unreadable. archiveListingProblem
 * refuses empty archives and names that are absolute, name a drive or stream, climb out with "..",
 * collide with the updater's own names, or are links or encrypted. archiveLimitsProblem then
 * limits the entry count and the unpacked total against the free space. Each check gives the first
 * problem as a phrase, or empty text when there is none.
 */
#include "updater/archive_listing.h"

#include <QRegularExpression>
#include <QStringList>

#include <limits>

#include "updater/download_texts.h"
#include "updater/own_names.h"

namespace {

const QString kEntriesStart = QStringLiteral("----------");

// For "A lrwxrwxrwx" the words are "A" and "lrwxrwxrwx"; the second has ten characters and starts
// with 'l', so the entry is a link. A regular file's "-rw-r--r--" starts with '-' and does not
// count.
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

// The checks run in this order and the first that matches is returned, so an entry with several
// faults is reported by its earliest one.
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
    // Only a whole part equal to ".." counts: "a/../b" and "a\..\b" are refused, while "a..b" is
    // accepted.
    if (entry.path.split(separators).contains(QStringLiteral("..")))
        return QStringLiteral("entry %1 leads out of the folder").arg(quoted);
    if (isUpdaterOwnName(entry.path))
        return QStringLiteral("entry %1 has a name the updater keeps for itself").arg(quoted);
    if (!entry.symbolicLink.isEmpty() || !entry.hardLink.isEmpty() ||
        isLinkAttributes(entry.attributes))
        return QStringLiteral("entry %1 is a link").arg(quoted);
    if (entry.encrypted)
        return QStringLiteral("entry %1 is encrypted").arg(quoted);
    return {};
}

// An empty Size, as a listing may give for a folder, counts as 0. Text that is not a number, or
// one above the largest qint64, becomes that largest value, so the free-space check counts it as
// huge.
qint64 sizeValue(const QString& text)
{
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // A number past what the listing can mean is taken as the largest.
    constexpr auto largest = std::numeric_limits<qint64>::max();
    return !ok || value > qulonglong(largest) ? largest : qint64(value);
}

}  // namespace

ArchiveListing parseArchiveListing(const QString& output)
{
    ArchiveListing listing;
    // Lines ending in "\r" are trimmed so that output with Windows line ends compares equal to the
    // keys and the dashed line below.
    QStringList lines = output.split(QLatin1Char('\n'));
    for (QString& text : lines) {
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
    }
    // Only lines after the first line that is exactly ten dashes are read; nothing printed before
    // it becomes an entry.
    int line = lines.indexOf(kEntriesStart);
    if (line < 0)
        return listing;
    listing.readable = true;
    ArchiveEntry* current = nullptr;
    for (++line; line < lines.size(); ++line) {
        const QString& text = lines[line];
        // For "Size = 123" the key is "Size" and the value "123". A line ending in " =" has no " =
        // ", so its trimmed text is the key and the value is empty; any other line without " = "
        // is skipped.
        const int equals = text.indexOf(QLatin1String(" = "));
        const QString key = equals < 0 ? text.trimmed() : text.left(equals);
        const QString value = equals < 0 ? QString() : text.mid(equals + 3);
        if (equals < 0 && !text.endsWith(QLatin1String(" =")))
            continue;
        // Each "Path" starts a new entry, and the keys after it, up to the next "Path", fill that
        // entry in; keys seen before the first "Path" have no entry and are skipped.
        if (key == QLatin1String("Path")) {
            listing.entries.append(ArchiveEntry {});
            // The pointer is taken again after every append because appending may move the list's
            // elements.
            current = &listing.entries.last();
            current->path = value;
        } else if (!current) {
            continue;
        } else if (key == QLatin1String("Attributes")) {
            current->attributes = value;
            // A 'D' at the start of the attributes marks a folder, but a later "Folder" line sets
            // the flag outright either way.
            current->folder = current->folder || value.startsWith(QLatin1Char('D'));
        } else if (key == QLatin1String("Folder")) {
            current->folder = value == QLatin1String("+");
        } else if (key == QLatin1String("Encrypted")) {
            current->encrypted = value == QLatin1String("+");
        } else if (key == QLatin1String("Symbolic Link")) {
            current->symbolicLink = value;
        } else if (key == QLatin1String("Hard Link")) {
            current->hardLink = value;
        } else if (key == QLatin1String("Size")) {
            current->size = sizeValue(value);
        }
    }
    return listing;
}

// Reports the first problem in listing order, or empty text when every entry passes.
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

QString archiveLimitsProblem(const ArchiveListing& listing, qint64 freeBytes)
{
    // The entry count is checked even when the free space is not known.
    if (listing.entries.size() > kMaxArchiveEntries)
        return QStringLiteral("it holds %1 entries, more than the %2 an update may hold")
            .arg(listing.entries.size())
            .arg(kMaxArchiveEntries);
    if (freeBytes < 0)
        return {};
    qint64 total = 0;
    for (const ArchiveEntry& entry : listing.entries) {
        // Each size is compared with the room left rather than added up first, so the sum cannot
        // overflow even for entries at the largest value. Example: with 100 bytes free and sizes
        // 60 then 50, the first fits and leaves 40, and the second is refused.
        if (entry.size > freeBytes - total)
            return QStringLiteral("it unpacks to more than the %1 free on the disk")
                .arg(receivedSizeText(freeBytes));
        total += entry.size;
    }
    return {};
}
