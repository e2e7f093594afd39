#pragma once
// The archive while it downloads: "<name>.part", written once from the first byte,
// every write checked, its length and digest known, put in place only when whole.

#include <QCryptographicHash>
#include <QFile>
#include <QString>

class PartialFile {
public:
    explicit PartialFile(const QString& finalPath);
    ~PartialFile();  // removes the partial file unless it was committed
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Appends `data`, opening (and emptying) the partial file at the first call. False,
    // with error() set, when anything was not written; later calls then fail too.
    bool append(const QByteArray& data);

    qint64 size() const { return size_; }
    QByteArray sha256Hex() const;
    const QString& error() const { return error_; }
    QString partialPath() const { return file_.fileName(); }

    // Closes the partial file and renames it to the final path, replacing what is there.
    // False, with error() set, when a write, the close or the rename failed; the partial
    // file is then removed.
    bool commit();
    // Closes and removes the partial file.
    void discard();

private:
    bool fail(const QString& error);

    QString finalPath_;
    QFile file_;
    QCryptographicHash hash_ {QCryptographicHash::Sha256};
    qint64 size_ = 0;
    QString error_;
    bool committed_ = false;
};
