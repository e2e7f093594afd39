/*
 * Writes a download to a ".part" file beside its final path, hashing it with SHA-256 and counting
 * its bytes as it goes. commit moves the part file to the final path. A failure, or destruction
 * without a commit, removes the part file. The first error is kept, and every later append or
 * commit fails with it.
 */
#include "updater/partial_file.h"

#include <QFileInfo>

namespace {
const QString kPartialSuffix = QStringLiteral(".part");
}

PartialFile::PartialFile(const QString& finalPath)
    : finalPath_(finalPath), file_(finalPath + kPartialSuffix)
{
}

PartialFile::~PartialFile()
{
    if (!committed_)
        discard();
}

// Keeps only the first error, and always returns false so that callers can return its result
// directly.
bool PartialFile::fail(const QString& error)
{
    if (error_.isEmpty())
        error_ = error;
    return false;
}

bool PartialFile::append(const QByteArray& data)
{
    if (!error_.isEmpty())
        return false;
    if (!file_.isOpen() && !file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("%1 could not be written: %2")
                        .arg(QFileInfo(file_).fileName(), file_.errorString()));
    if (file_.write(data) != data.size())
        return fail(QStringLiteral("%1 could not be written: %2")
                        .arg(QFileInfo(file_).fileName(), file_.errorString()));
    hash_.addData(data);
    size_ += data.size();
    return true;
}

QByteArray PartialFile::sha256Hex() const { return hash_.result().toHex(); }

bool PartialFile::commit()
{
    // An empty download never called append, so this opens and truncates the part file so that an
    // empty file is still committed.
    if (error_.isEmpty() && !file_.isOpen())
        append({});
    if (error_.isEmpty()) {
        // QFile::close() cannot report a failure of the final flush, so flush first.
        if (!file_.flush())
            fail(QStringLiteral("the download could not be saved: %1").arg(file_.errorString()));
        file_.close();
    }
    // A file already at the final path is removed first, because QFile::rename does not overwrite.
    if (error_.isEmpty() && QFileInfo::exists(finalPath_) && !QFile::remove(finalPath_))
        fail(QStringLiteral("%1 is in the way and cannot be removed")
                 .arg(QFileInfo(finalPath_).fileName()));
    if (error_.isEmpty() && !file_.rename(finalPath_))
        fail(QStringLiteral("the download could not be renamed: %1").arg(file_.errorString()));
    if (!error_.isEmpty()) {
        discard();
        return false;
    }
    committed_ = true;
    return true;
}

void PartialFile::discard()
{
    file_.close();
    if (!committed_)
        QFile::remove(file_.fileName());
}
