#pragma once
// Archives for the updater's tests: real ones made by 7-Zip from a folder, and zip files
// written byte by byte with entries no archiver would make (paths out of the folder, links).

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

namespace test_archives {

struct ZipEntry {
    QString name;
    QByteArray data;
    unsigned unixMode = 0100644;  // 0120777 makes a symbolic link whose target is `data`
    qint64 declaredSize = -1;  // the unpacked size the headers claim; -1: the data's size
};

// A zip file with the entries stored as given.
QByteArray storedZip(const QVector<ZipEntry>& entries);

// `data` as a gzip stream, as a server sends it with "Content-Encoding: gzip".
QByteArray gzipped(const QByteArray& data);

// Writes the files (relative path -> content) under `folder`, making folders as needed.
void writeTree(const QString& folder, const QMap<QString, QByteArray>& files);
// Every file under `folder` (relative path -> content).
QMap<QString, QByteArray> readTree(const QString& folder);

// Runs the real 7z to pack everything in `folder` into `archive`; `options` go before the
// archive name (e.g. "-pSECRET"). Returns the archive's bytes; fails the test otherwise.
QByteArray sevenZipFolder(const QString& folder, const QString& archive,
                          const QStringList& options = {});

// What the real 7z lists of `archive` ("l -slt -sccUTF-8"), for a fake 7z to answer with.
QByteArray sevenZipListing(const QByteArray& archive);

}  // namespace test_archives
