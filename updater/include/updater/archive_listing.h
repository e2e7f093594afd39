#pragma once
// The technical listing of 7-Zip ("7z l -slt") and which archives may be extracted.

#include <QString>
#include <QVector>
#include <QtGlobal>

// More entries than any release of the programs holds.
constexpr int kMaxArchiveEntries = 10000;

struct ArchiveEntry {
    QString path;
    QString attributes;  // e.g. "A -rw-r--r--", "D drwxr-xr-x", "A lrwxrwxrwx"
    bool folder = false;
    bool encrypted = false;
    QString symbolicLink;  // the link target where the format stores one
    QString hardLink;
    qint64 size = 0;  // unpacked; the largest value when too large to hold
};

struct ArchiveListing {
    bool readable = false;  // the entry list was found in the output
    QVector<ArchiveEntry> entries;
};

ArchiveListing parseArchiveListing(const QString& output);

// Empty when every entry extracts to a plain file or folder inside the destination;
// otherwise the reason to refuse the archive: an entry with "..", an absolute or drive
// path, a stream name, a name of the updater's own (".update-..."), a link, an encrypted
// entry, or no entries at all.
QString archiveListingProblem(const ArchiveListing& listing);

// Empty when the archive stays within what an update may take: at most kMaxArchiveEntries
// entries, and no more unpacked bytes than `freeBytes` (not checked when negative, the
// free space being unknown); otherwise the reason to refuse it.
QString archiveLimitsProblem(const ArchiveListing& listing, qint64 freeBytes);
