/*
 * Recognizes the names the updater reserves in an install folder, and writes or reads the mark
 * file that says which kind of folder the updater made. markFolder writes one fixed line per kind
 * through a save file. folderMark accepts only a short regular file whose whole content equals one
 * of those lines.
 */
#include "updater/own_names.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

namespace {

QByteArray markText(MadeFolder kind)
{
    switch (kind) {
    case MadeFolder::staging:
        return "velmora update staging\n";
    case MadeFolder::backup:
        return "velmora update backup\n";
    case MadeFolder::completedBackup:
        return "velmora update backup complete\n";
    case MadeFolder::none:
        break;
    }
    // For MadeFolder::none the text is empty, so markFolder writes an empty mark, which folderMark
    // reads back as none.
    return {};
}

}  // namespace

bool isUpdaterOwnName(const QString& relativePath)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\\\x{F05C}]"));
    // Only the first path part counts, and case is ignored: ".Update-abc/x.dll" is the updater's
    // own name, while "bin/.update-abc" is not.
    const QString first = relativePath.split(separators, Qt::SkipEmptyParts).value(0);
    return first.startsWith(QStringLiteral(".update-"), Qt::CaseInsensitive);
}

bool markFolder(const QString& folder, MadeFolder kind, QString& error)
{
    const QByteArray text = markText(kind);
    QSaveFile file(folder + QLatin1Char('/') + kMadeMarkName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = QStringLiteral("the folder %1 could not be marked: %2")
                    .arg(QFileInfo(folder).fileName(), file.errorString());
        return false;
    }
    return true;
}

MadeFolder folderMark(const QString& folder)
{
    const QString path = folder + QLatin1Char('/') + kMadeMarkName;
    const QFileInfo info(path);
    // A short regular file only: a link or a pipe in its place is no mark.
    if (info.isSymLink() || !info.isFile() || info.size() > 64)
        return MadeFolder::none;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return MadeFolder::none;
    const QByteArray text = file.read(65);
    for (MadeFolder kind :
         {MadeFolder::staging, MadeFolder::backup, MadeFolder::completedBackup}) {
        if (text == markText(kind))
            return kind;
    }
    return MadeFolder::none;
}
