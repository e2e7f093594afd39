#include "updater/install_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QUrl>

#include <optional>

#include <algorithm>

namespace {

const QString kRecordName = QStringLiteral(".update-moves");
const QByteArray kRecordHeader = "velmora update moves 1";
const QStringList kLeftoverPatterns {QStringLiteral(".update-staging-*"),
                                     QStringLiteral(".update-backup-*")};

QString recordPath(const QString& installDir)
{
    return QDir(installDir).absoluteFilePath(kRecordName);
}

// One path per line, whatever characters a file name of the archive holds.
QByteArray encoded(const QString& path) { return QUrl::toPercentEncoding(path, "/"); }
QString decoded(const QByteArray& text) { return QUrl::fromPercentEncoding(text); }

bool exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Puts `from` at `to`, replacing what is there.
bool replaceWith(const QString& from, const QString& to)
{
    if (exists(to) && !QFile::remove(to))
        return false;
    return QFile::rename(from, to);
}

std::optional<MovePlan> readMoveRecord(const QString& installDir, QString& error)
{
    QFile file(recordPath(installDir));
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return std::nullopt;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines.first() != kRecordHeader) {
        error = QStringLiteral("it is not a record of moves");
        return std::nullopt;
    }
    const QDir install(installDir);
    MovePlan plan;
    plan.installDir = install.absolutePath();
    for (const QByteArray& line : lines.mid(1)) {
        const int space = line.indexOf(' ');
        if (space < 0)
            continue;
        const QByteArray key = line.left(space);
        const QString value = decoded(line.mid(space + 1));
        if (key == "staging")
            plan.stagingDir = QDir::cleanPath(install.absoluteFilePath(value));
        else if (key == "backup")
            plan.backupDir = QDir::cleanPath(install.absoluteFilePath(value));
        else if (key == "folder")
            plan.folders << value;
        else if (key == "file")
            plan.files << value;
    }
    if (plan.stagingDir.isEmpty() || plan.backupDir.isEmpty()) {
        error = QStringLiteral("it names no staging or backup folder");
        return std::nullopt;
    }
    return plan;
}

}  // namespace

bool writeMoveRecord(const MovePlan& plan, QString& error)
{
    const QDir install(plan.installDir);
    QByteArray text = kRecordHeader + '\n';
    text += "staging " + encoded(install.relativeFilePath(plan.stagingDir)) + '\n';
    text += "backup " + encoded(install.relativeFilePath(plan.backupDir)) + '\n';
    for (const QString& folder : plan.folders)
        text += "folder " + encoded(folder) + '\n';
    for (const QString& file : plan.files)
        text += "file " + encoded(file) + '\n';
    // Written aside, flushed to disk and renamed: a record is there whole or not at all.
    QSaveFile file(recordPath(plan.installDir));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = QStringLiteral("the record of the moves could not be written: ") +
                file.errorString();
        return false;
    }
    return true;
}

bool removeMoveRecord(const QString& installDir, QString& error)
{
    QFile file(recordPath(installDir));
    if (!file.exists() || file.remove())
        return true;
    error = QStringLiteral("the record of the moves could not be removed: ") + file.errorString();
    return false;
}

bool moveRecordExists(const QString& installDir)
{
    return QFileInfo::exists(recordPath(installDir));
}

bool undoMoves(const MovePlan& plan, QString& error)
{
    if (!QFileInfo(plan.stagingDir).isDir()) {
        error = QStringLiteral("its staging folder is missing");
        return false;
    }
    QStringList failed;
    for (auto it = plan.files.crbegin(); it != plan.files.crend(); ++it) {
        const QString staged = plan.stagingDir + QLatin1Char('/') + *it;
        const QString aside = plan.backupDir + QLatin1Char('/') + *it;
        const QString target = plan.installDir + QLatin1Char('/') + *it;
        bool ok = true;
        if (exists(aside))
            ok = replaceWith(aside, target);  // the replaced file goes back
        else if (!exists(staged) && exists(target))
            ok = QFile::remove(target);  // moved in where there was nothing
        if (!ok)
            failed << *it;
    }
    for (auto it = plan.folders.crbegin(); it != plan.folders.crend(); ++it)
        QDir(plan.installDir).rmdir(*it);  // only when empty: a folder in the way stays
    if (failed.isEmpty())
        return true;
    error = QStringLiteral("%1 could not be put back (%2)")
                .arg(failed.size() == 1 ? QStringLiteral("1 file")
                                        : QStringLiteral("%1 files").arg(failed.size()),
                     failed.mid(0, 3).join(QStringLiteral(", ")));
    return false;
}

struct InstallLock::Impl {
    explicit Impl(const QString& path) : file(path) {}
    QLockFile file;
};

InstallLock::InstallLock(const QString& installDir)
    : m_impl(new Impl(QDir(installDir).absoluteFilePath(QStringLiteral(".update-lock"))))
{
    // A long install is no sign of a dead holder: only a holder that is gone is.
    m_impl->file.setStaleLockTime(0);
    m_impl->file.tryLock(0);
}

InstallLock::~InstallLock() { delete m_impl; }

bool InstallLock::locked() const { return m_impl->file.isLocked(); }

Recovery recoverInterruptedInstall(const QString& installDir)
{
    Recovery recovery;
    const InstallLock lock(installDir);
    if (!lock.locked())
        return recovery;  // another updater is installing here
    const QDir install(installDir);
    if (moveRecordExists(installDir)) {
        recovery.found = true;
        QString error;
        const std::optional<MovePlan> plan = readMoveRecord(installDir, error);
        recovery.ok = plan && undoMoves(*plan, error) && removeMoveRecord(installDir, error);
        recovery.message =
            recovery.ok
                ? QStringLiteral("An update that was cut short was undone; the installation is "
                                 "as it was before it.")
                : QStringLiteral("An update that was cut short could not be undone: %1. Install "
                                 "the update again.")
                      .arg(error);
        if (!recovery.ok)
            return recovery;  // its folders still hold what is needed to try again
    }
    for (const QString& name :
         install.entryList(kLeftoverPatterns,
                               QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot)) {
        if (!recovery.found)
            recovery.message = QStringLiteral("Folders left by an earlier update were removed.");
        recovery.found = true;
        QDir(install.absoluteFilePath(name)).removeRecursively();
    }
    return recovery;
}
