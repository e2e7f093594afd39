/*
 * Builds archives for the updater tests and runs the real 7z on them. storedZip writes a zip by
 * hand, so an entry's listed size and Unix mode can be set freely. gzipped rewraps qCompress
 * output as gzip. writeTree and readTree move a map of relative paths and contents to and from
 * disk. sevenZipFolder and sevenZipListing go through runSevenZip with the 7z found on the PATH,
 * and any failure ends the test run with qFatal. sevenZipFolder changes the current folder, which
 * the whole process shares, and restores it once 7z has finished.
 */
#include "test_archives.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QtEndian>

#include "updater/seven_zip.h"

namespace test_archives {

namespace {

    // Bitwise CRC-32. 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so
    // the constant is XORed in only for set bits, without a branch.
    quint32 crc32(const QByteArray& data)
    {
        quint32 crc = 0xFFFFFFFFu;
        for (const char byte : data) {
            crc ^= static_cast<quint8>(byte);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    // Writes little-endian, low byte first, so 0x1234 becomes the bytes 0x34 then 0x12.
    void put16(QByteArray& out, quint16 value)
    {
        out.append(char(value & 0xFF)).append(char(value >> 8));
    }

    void put32(QByteArray& out, quint32 value)
    {
        put16(out, quint16(value & 0xFFFF));
        put16(out, quint16(value >> 16));
    }

}  // namespace

// Entries are stored without compression. Each local header and its data go into body, while a
// matching directory record, pointing back at that header's offset, goes into directory. The end
// record lists the entry count, the directory's size and its offset, which equals body.size()
// because the directory follows the body.
QByteArray storedZip(const QVector<ZipEntry>& entries)
{
    QByteArray body;
    QByteArray directory;
    for (const ZipEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const quint32 crc = crc32(entry.data);
        const quint32 offset = quint32(body.size());
        // A non-negative declaredSize is written in place of the real size, letting a test claim
        // an unpacked size its data does not have.
        const quint32 unpacked =
            quint32(entry.declaredSize < 0 ? entry.data.size() : entry.declaredSize);
        put32(body, 0x04034b50);
        put16(body, 10);  // version needed
        put16(body, 0x0800);  // UTF-8 names
        put16(body, 0);  // stored
        put32(body, 0);  // time and date
        put32(body, crc);
        put32(body, quint32(entry.data.size()));
        put32(body, unpacked);
        put16(body, quint16(name.size()));
        put16(body, 0);
        body += name + entry.data;

        put32(directory, 0x02014b50);
        put16(directory, (3 << 8) | 20);  // made on Unix, so the mode counts
        put16(directory, 10);
        put16(directory, 0x0800);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, quint32(entry.data.size()));
        put32(directory, unpacked);
        put16(directory, quint16(name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // The Unix mode goes in the high half of the external attributes.
        put32(directory, quint32(entry.unixMode) << 16);
        put32(directory, offset);
        directory += name;
    }
    QByteArray zip = body + directory;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, quint16(entries.size()));
    put16(zip, quint16(entries.size()));
    put32(zip, quint32(directory.size()));
    put32(zip, quint32(body.size()));
    put16(zip, 0);
    return zip;
}

// With a 30-byte qCompress result, mid(6, 20) skips the 4-byte size and 2-byte header and drops
// the 4-byte checksum, leaving the bare deflate data.
QByteArray gzipped(const QByteArray& data)
{
    // qCompress gives the size in 4 bytes, then a zlib stream: a 2-byte header, the
    // deflate data and a 4-byte checksum. gzip wraps the same deflate data.
    const QByteArray zlib = qCompress(data, 9);
    QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    gzip += zlib.mid(6, zlib.size() - 10);
    put32(gzip, crc32(data));
    // The length field holds the data size modulo 2^32.
    put32(gzip, quint32(data.size()));
    return gzip;
}

// Keys may contain '/' and missing parent folders are created. Existing files are truncated, and a
// failed open or short write ends the run.
void writeTree(const QString& folder, const QMap<QString, QByteArray>& files)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = folder + QLatin1Char('/') + it.key();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(it.value()) != it.value().size())
            qFatal("cannot write %s", qPrintable(path));
    }
}

// Keys are paths relative to folder with '/' separators, so writeTree's input is returned in the
// same shape. Hidden and system files are included.
QMap<QString, QByteArray> readTree(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return files;
}

namespace {

    // 7z run to its end as the updater runs it; a 7z that wrote nothing at all never ran
    // (wine now and then starts a program that dies before its first line), so that run
    // is made once more, and said so. Fails the test with the whole story otherwise.
    SevenZipRun sevenZip(const char* what, const QStringList& arguments)
    {
        const QString program = QStandardPaths::findExecutable("7z");
        if (program.isEmpty())
            qFatal("7z %s failed: 7z is not on the PATH", what);
        SevenZipRun run = runSevenZip(program, arguments);
        if (!run.succeeded() && run.output.isEmpty()) {
            qWarning("7z %s did not run (%s, status 0x%x, no output); running it once more",
                     what, qPrintable(run.failure()), unsigned(run.exitCode));
            run = runSevenZip(program, arguments);
        }
        if (!run.succeeded())
            qFatal("7z %s failed: %s (status 0x%x), its output: %s", what,
                   qPrintable(run.failure()), unsigned(run.exitCode), run.output.constData());
        return run;
    }

}  // namespace

QByteArray sevenZipFolder(const QString& folder, const QString& archive, const QStringList& options)
{
    // "." inside the folder, so the entries are named from it.
    const QString previous = QDir::currentPath();
    if (!QDir::setCurrent(folder))
        qFatal("cannot enter %s", qPrintable(folder));
    // "-bd" switches off 7-Zip's progress indicator. The extra options go before the archive path
    // and the "." that adds the folder's contents.
    sevenZip("a", QStringList {"a", "-bd"} + options +
                      QStringList {QFileInfo(archive).absoluteFilePath(), "."});
    QDir::setCurrent(previous);
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(archive));
    return file.readAll();
}

QByteArray sevenZipListing(const QByteArray& archive)
{
    QTemporaryDir dir;
    writeTree(dir.path(), {{"GameUpdate.zip", archive}});
    // -slt gives the key-per-line listing that parseArchiveListing reads, and -sccUTF-8 makes 7z
    // write it in UTF-8. The temporary folder and the copy are removed when dir goes out of scope.
    return sevenZip("l", {"l", "-slt", "-sccUTF-8", dir.filePath("GameUpdate.zip")}).output;
}

}  // namespace test_archives
