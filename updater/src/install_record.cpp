/*
 * Keeps a record of the moves an install makes, so an install cut short can be undone later.
 * writeMoveRecord writes a MovePlan in one piece: staging and backup folders relative to the
 * installation, each made folder and moved file percent-encoded on its own line, and an end line
 * counting them. readMoveRecord reads it back and refuses paths that leave the installation or
 * pass through links. undoMoves walks the files backwards, putting replaced files back or removing
 * added ones. recoverInterruptedInstall, under the InstallLock, undoes any record it finds and
 * then clears leftover staging and backup folders that carry the updater's mark.
 */
#include "updater/install_record.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <optional>

#include "updater/own_names.h"

namespace {

// Records of the first kind were written whole at once but carry no end line; records of
// the second end with "end <number of lines between>", so a cut one is known.
const QByteArray kRecordHeaderV1 = "velmora update moves 1";
// Only this header is written; both are read, but only this one gets the end line check and the
// folder mark check.
const QByteArray kRecordHeader = "velmora update moves 2";
const QByteArray kEndKey = "end";

QString recordPath(const QString& installDir)
{
    return QDir(installDir).absoluteFilePath(kRecordName);
}

// One path per line, whatever characters a file name of the archive holds.
QByteArray encoded(const QString& path) { return QUrl::toPercentEncoding(path, "/"); }
// '/' is left as it is and spaces and line breaks are escaped, so "a b/c" is written as a%20b/c
// and a key is split off at the first space of its line.
QString decoded(const QByteArray& text) { return QUrl::fromPercentEncoding(text); }

// A broken symbolic link, which QFileInfo::exists reports as missing because it follows links,
// still counts as being there.
bool exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isLink(const QFileInfo& info) { return info.isSymLink() || info.isJunction(); }

// Puts `from` at `to`, replacing what is there.
bool replaceWith(const QString& from, const QString& to)
{
    // QFile::rename does not replace an existing file, so the target is removed first.
    if (exists(to) && !QFile::remove(to))
        return false;
    return QFile::rename(from, to);
}

// Empty when `relative` names something strictly inside a folder: no root, drive or
// stream, no "." or ".." part, and not a name of the updater's own.
QString relativePathProblem(const QString& relative)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // A colon covers drive letters ("C:x") as well as streams ("a:b").
    if (relative.isEmpty() || relative.contains(QLatin1Char(':')) ||
        relative.startsWith(QLatin1Char('/')) || relative.startsWith(QLatin1Char('\\')))
        return QStringLiteral("it names \"%1\", which is not inside the installation").arg(relative);
    // "a//b" and a trailing "a/" give an empty part and are refused, like "a/./b" and "a/../b".
    for (const QString& part : relative.split(separators)) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QStringLiteral("it names \"%1\", which is not inside the installation")
                .arg(relative);
    }
    if (isUpdaterOwnName(relative))
        return QStringLiteral("it names the updater's own \"%1\"").arg(relative);
    return {};
}

// True when a folder on the way from `root` to `relative` (the last part not included) is
// a link or not a folder: a path through it would lead elsewhere.
bool linkOnTheWay(const QString& root, const QString& relative)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList parts = relative.split(separators);
    // The last part is what gets moved and may itself be a file; only the folders above it are
    // checked. For "a/b/c.dll" these are root/a and root/a/b.
    parts.removeLast();
    QString path = root;
    for (const QString& part : qAsConst(parts)) {
        path += QLatin1Char('/') + part;
        const QFileInfo info(path);
        if (isLink(info))
            return true;
        // A missing folder holds nothing that could be a link, so the walk stops there.
        if (!info.exists())
            return false;  // nothing below it either
        if (!info.isDir())
            return true;
    }
    return false;
}

// The folder a record names as its staging or backup folder, or an error: a real folder
// directly in the installation, named as the updater names its own, and (for records that
// carry them) holding its mark.
std::optional<QString> ownFolder(const QDir& install, const QString& value, const QString& prefix,
                                 bool markRequired, QString& error)
{
    const QString what = prefix == kStagingPrefix ? QStringLiteral("staging")
                                                  : QStringLiteral("backup");
    // The value has to be the prefix plus at least one character and a single name, with no
    // separator or colon.
    if (!value.startsWith(prefix) || value.size() == prefix.size() ||
        value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\')) ||
        value.contains(QLatin1Char(':'))) {
        error = QStringLiteral("its %1 folder \"%2\" is not one the updater makes").arg(what, value);
        return std::nullopt;
    }
    const QString path = install.absoluteFilePath(value);
    const QFileInfo info(path);
    // isLink is tested first because isDir follows links.
    if (isLink(info) || !info.isDir()) {
        error = QStringLiteral("its %1 folder \"%2\" is missing or not a folder").arg(what, value);
        return std::nullopt;
    }
    // Version 1 records carry no mark requirement, since withEnd is what the caller passes here.
    if (markRequired && folderMark(path) == MadeFolder::none) {
        error = QStringLiteral("its %1 folder \"%2\" was not made by the updater").arg(what, value);
        return std::nullopt;
    }
    return path;
}

std::optional<QByteArray> readRecordText(const QString& path, QString& error)
{
    const QFileInfo info(path);
    if (isLink(info) || !info.isFile()) {
        error = QStringLiteral("it is not a regular file");
        return std::nullopt;
    }
    // The size is tested before reading and again after reading at most one byte over the limit,
    // so a file that grows in between is still refused.
    if (info.size() > kMaxMoveRecordBytes) {
        error = QStringLiteral("it is larger than a record can be");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return std::nullopt;
    }
    QByteArray text = file.read(kMaxMoveRecordBytes + 1);
    if (text.size() > kMaxMoveRecordBytes) {
        error = QStringLiteral("it is larger than a record can be");
        return std::nullopt;
    }
    return text;
}

std::optional<MovePlan> readMoveRecord(const QString& installDir, QString& error)
{
    const std::optional<QByteArray> text = readRecordText(recordPath(installDir), error);
    if (!text)
        return std::nullopt;
    // A whole record ends with '\n', so the split leaves an empty last element; "header\nstaging
    // x\n" gives the header, "staging x" and "". An empty file gives one empty element and fails
    // the header test.
    QList<QByteArray> lines = text->split('\n');
    const QByteArray header = lines.first();
    if (header != kRecordHeader && header != kRecordHeaderV1) {
        error = QStringLiteral("it is not a record of moves");
        return std::nullopt;
    }
    const bool withEnd = header == kRecordHeader;
    // Every line ends with a line break: a record cut inside a line is refused.
    if (lines.size() < 2 || !lines.last().isEmpty()) {
        error = QStringLiteral("it is cut short");
        return std::nullopt;
    }
    lines.removeLast();
    lines.removeFirst();
    if (withEnd) {
        // After the header and the trailing empty element are removed, the end line is the last of
        // the list and counts the lines before it. One folder and two files give "end 5", since
        // the staging and backup lines count too.
        const QByteArray expectedEnd = kEndKey + ' ' + QByteArray::number(lines.size() - 1);
        if (lines.isEmpty() || lines.last() != expectedEnd) {
            error = QStringLiteral("it is cut short (its end line is missing or wrong)");
            return std::nullopt;
        }
        lines.removeLast();
    }

    const QDir install(installDir);
    MovePlan plan;
    plan.installDir = install.absolutePath();
    QString staging;
    QString backup;
    for (const QByteArray& line : qAsConst(lines)) {
        const int space = line.indexOf(' ');
        const QByteArray key = space < 0 ? line : line.left(space);
        const QString value = space < 0 ? QString() : decoded(line.mid(space + 1));
        // Only the first staging and the first backup line fill their slots; a second one falls
        // through and is refused as a line that should not be there. An empty value is stored as
        // "-" so that its slot counts as filled.
        if ((key == "staging" && staging.isEmpty()) || (key == "backup" && backup.isEmpty())) {
            (key == "staging" ? staging : backup) = value.isEmpty() ? QStringLiteral("-") : value;
            continue;
        }
        if (key != "folder" && key != "file") {
            error = QStringLiteral("it holds a line it should not (\"%1\")")
                        .arg(QString::fromUtf8(line.left(80)));
            return std::nullopt;
        }
        const QString problem = relativePathProblem(value);
        if (!problem.isEmpty()) {
            error = problem;
            return std::nullopt;
        }
        (key == "folder" ? plan.folders : plan.files) << value;
    }
    if (staging.isEmpty() || backup.isEmpty()) {
        error = QStringLiteral("it names no staging or backup folder");
        return std::nullopt;
    }
    const std::optional<QString> stagingDir =
        ownFolder(install, staging, kStagingPrefix, withEnd, error);
    if (!stagingDir)
        return std::nullopt;
    const std::optional<QString> backupDir =
        ownFolder(install, backup, kBackupPrefix, withEnd, error);
    if (!backupDir)
        return std::nullopt;
    plan.stagingDir = *stagingDir;
    plan.backupDir = *backupDir;
    // Each path is checked under all three roots, because undoing reads the staged and replaced
    // copies and writes into the installation.
    for (const QStringList* paths : {&plan.folders, &plan.files}) {
        for (const QString& relative : *paths) {
            for (const QString& root : {plan.installDir, plan.stagingDir, plan.backupDir}) {
                if (linkOnTheWay(root, relative)) {
                    error = QStringLiteral("a link or a file is on the way to \"%1\"").arg(relative);
                    return std::nullopt;
                }
            }
        }
    }
    return plan;
}

// The files (not folders, not the mark) left in a backup folder.
int filesLeftIn(const QString& backupDir)
{
    int count = 0;
    QDirIterator it(backupDir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    // Only the mark at the top of the backup folder is left out of the count.
    const QString mark = backupDir + QLatin1Char('/') + kMadeMarkName;
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Links count as files even when they point at folders, since the iterator does not go
        // into them.
        if ((!info.isDir() || info.isSymLink()) && it.filePath() != mark)
            ++count;
    }
    return count;
}

QString removeFolder(const QString& path)
{
    if (QDir(path).removeRecursively())
        return {};
    // The leading space lets the message be appended to a finished sentence.
    return QStringLiteral(" The folder %1 could not be removed.").arg(QFileInfo(path).fileName());
}

// Undoes the recorded moves; the record and its folders go only once every replaced file
// is back.
Recovery undoRecordedInstall(const QString& installDir)
{
    Recovery recovery;
    recovery.found = true;
    QString error;
    const std::optional<MovePlan> plan = readMoveRecord(installDir, error);
    // undoMoves runs only on a record that was read and checked.
    recovery.ok = plan && undoMoves(*plan, error);
    if (recovery.ok) {
        // A file still in the backup folder after the undo is a replaced file that did not go
        // back, so the recovery fails.
        const int left = filesLeftIn(plan->backupDir);
        if (left > 0) {
            error = QStringLiteral("%1 replaced file(s) the record does not name are still in %2")
                        .arg(left)
                        .arg(QFileInfo(plan->backupDir).fileName());
            recovery.ok = false;
        }
    }
    // The record is removed only after a full undo; on failure it stays, with its folders, so a
    // later run can try again.
    recovery.ok = recovery.ok && removeMoveRecord(installDir, error);
    if (!recovery.ok) {
        recovery.message = QStringLiteral("An update that was cut short could not be undone: %1. "
                                          "Nothing of it was changed. Install the update again.")
                               .arg(error);
        return recovery;
    }
    recovery.message = QStringLiteral("An update that was cut short was undone; the installation is "
                                      "as it was before it.");
    // Failing to remove a folder only adds to the message: the record is already gone, and a later
    // run removes these folders once they carry their mark and, for backups, hold no files.
    recovery.message += removeFolder(plan->stagingDir);
    recovery.message += removeFolder(plan->backupDir);
    return recovery;
}

}  // namespace

bool writeMoveRecord(const MovePlan& plan, QString& error)
{
    const QDir install(plan.installDir);
    QByteArray text = kRecordHeader + '\n';
    // Staging and backup are stored relative to the installation, so ownFolder can check them as
    // single names directly inside it.
    text += "staging " + encoded(install.relativeFilePath(plan.stagingDir)) + '\n';
    text += "backup " + encoded(install.relativeFilePath(plan.backupDir)) + '\n';
    for (const QString& folder : plan.folders)
        text += "folder " + encoded(folder) + '\n';
    for (const QString& file : plan.files)
        text += "file " + encoded(file) + '\n';
    // The 2 stands for the staging and backup lines, which matches what readMoveRecord expects.
    text += kEndKey + ' ' + QByteArray::number(2 + plan.folders.size() + plan.files.size()) + '\n';
    // Checked before writing, so anything written stays within the size readRecordText accepts.
    if (text.size() > kMaxMoveRecordBytes) {
        error = QStringLiteral("the update holds more names than its record of moves can take");
        return false;
    }
    // Written aside, flushed to disk and renamed: a record is there whole or not at all.
    QSaveFile file(recordPath(plan.installDir));
    // Until commit succeeds an earlier record stays as it was.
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
    // A record that is not there counts as removed.
    if (!exists(file.fileName()) || file.remove())
        return true;
    error = QStringLiteral("the record of the moves could not be removed: ") + file.errorString();
    return false;
}

bool moveRecordExists(const QString& installDir) { return exists(recordPath(installDir)); }

bool undoMoves(const MovePlan& plan, QString& error)
{
    if (!QFileInfo(plan.stagingDir).isDir()) {
        error = QStringLiteral("its staging folder is missing");
        return false;
    }
    QStringList failed;
    // For each file, from last to first: a replaced copy in the backup folder goes back over the
    // target; with no replaced copy and no staged copy, the target was moved in where nothing was
    // and is removed; a file still staged was never moved, so its target is left alone.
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
    // Folders go from last to first, so made subfolders go before their parents; rmdir fails on
    // folders that are not empty, and that failure is ignored.
    for (auto it = plan.folders.crbegin(); it != plan.folders.crend(); ++it)
        QDir(plan.installDir).rmdir(*it);  // only when empty: a folder in the way stays
    if (failed.isEmpty())
        return true;
    // For example "2 files could not be put back (a.dll, b.dll)"; at most three names are listed.
    error = QStringLiteral("%1 could not be put back (%2)")
                .arg(failed.size() == 1 ? QStringLiteral("1 file")
                                        : QStringLiteral("%1 files").arg(failed.size()),
                     failed.mid(0, 3).join(QStringLiteral(", ")));
    return false;
}

Recovery recoverInterruptedInstall(const QString& installDir)
{
    // The lock is held for the whole recovery and released when this function returns.
    const InstallLock lock(installDir);
    if (!lock.locked()) {
        Recovery recovery;
        recovery.found = true;
        // A lock held by another process counts as no damage; any other reason for failing to take
        // it counts as a failure.
        recovery.ok = lock.heldElsewhere();  // a running install is no damage
        recovery.message = lock.problem() +
                           QStringLiteral(" An update cut short here was not looked for.");
        return recovery;
    }
    // The InstallLock parameter shows that the caller holds the lock; it is not otherwise read.
    return recoverInterruptedInstall(installDir, lock);
}

Recovery recoverInterruptedInstall(const QString& installDir, const InstallLock&)
{
    Recovery recovery;
    if (moveRecordExists(installDir)) {
        recovery = undoRecordedInstall(installDir);
        if (!recovery.ok)
            return recovery;  // its folders still hold what is needed to try again
    }
    // Folders of an install that ended before its record was written, or after it was
    // removed; only the updater's own, and replaced files only once their install completed.
    const QDir install(installDir);
    QStringList removed;
    QStringList kept;
    QString notRemoved;
    // NoSymLinks keeps links named like these folders out of the list.
    for (const QString& name :
         install.entryList({kStagingPrefix + QLatin1Char('*'), kBackupPrefix + QLatin1Char('*')},
                           QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot)) {
        const QString path = install.absoluteFilePath(name);
        const MadeFolder mark = folderMark(path);
        if (mark == MadeFolder::none)
            continue;  // not the updater's
        // A marked backup folder that still holds files is kept and makes the recovery fail, since
        // those files are what an update replaced.
        if (mark == MadeFolder::backup && filesLeftIn(path) > 0) {
            kept << name;
            continue;
        }
        removed << name;
        notRemoved += removeFolder(path);
    }
    if (!removed.isEmpty() || !kept.isEmpty()) {
        // When a record was undone its message is kept, and only the names of folders that could
        // not be removed are added to it.
        if (!recovery.found && !removed.isEmpty())
            recovery.message = QStringLiteral("Folders left by an earlier update were removed.");
        recovery.found = true;
        recovery.message += notRemoved;
    }
    if (!kept.isEmpty()) {
        recovery.ok = false;
        recovery.message += QStringLiteral(" %1 holds files an update replaced, with no record "
                                           "of its moves: it was kept.")
                                .arg(kept.join(QStringLiteral(", ")));
        // Without an earlier sentence the message would start with a space.
        recovery.message = recovery.message.trimmed();
    }
    return recovery;
}
