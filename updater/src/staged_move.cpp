#include "updater/staged_move.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

// What was done, so that it can be undone in reverse order.
struct Step {
    enum class Kind { madeFolder, setAside, movedIn };
    Kind kind;
    QString from;
    QString to;
};

class MoveTransaction {
public:
    MoveTransaction(QString staging, QString install, QString backup)
        : staging_(std::move(staging)), install_(std::move(install)), backup_(std::move(backup))
    {
    }

    bool moveFolder(const QString& relative, QString& error)
    {
        const QFileInfo target(install_ + QLatin1Char('/') + relative);
        if (target.isDir() && !target.isSymLink())
            return true;
        if (target.exists() || target.isSymLink()) {
            error = QStringLiteral("\"%1\" is in the way of a folder of the update").arg(relative);
            return false;
        }
        return makeFolder(target.filePath(), error);
    }

    bool moveFile(const QString& relative, QString& error)
    {
        const QString source = staging_ + QLatin1Char('/') + relative;
        const QString target = install_ + QLatin1Char('/') + relative;
        if (!moveFolder(QFileInfo(relative).path(), error))
            return false;
        const QFileInfo existing(target);
        if (existing.isDir() && !existing.isSymLink()) {
            error = QStringLiteral("\"%1\" is a folder in the installation").arg(relative);
            return false;
        }
        if (existing.exists() || existing.isSymLink()) {
            const QString aside = backup_ + QLatin1Char('/') + relative;
            if (!QDir().mkpath(QFileInfo(aside).path()) || !QFile::rename(target, aside)) {
                error = QStringLiteral("\"%1\" could not be replaced").arg(relative);
                return false;
            }
            steps_.push_back({Step::Kind::setAside, target, aside});
        }
        if (!QFile::rename(source, target)) {
            error = QStringLiteral("\"%1\" could not be put in place").arg(relative);
            return false;
        }
        steps_.push_back({Step::Kind::movedIn, source, target});
        return true;
    }

    void undo()
    {
        for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
            if (step->kind == Step::Kind::madeFolder)
                QDir().rmdir(step->to);
            else
                QFile::rename(step->to, step->from);
        }
        steps_.clear();
    }

private:
    bool makeFolder(const QString& path, QString& error)
    {
        const QFileInfo info(path);
        if (info.isDir())
            return true;
        if (!makeFolder(info.path(), error))
            return false;
        if (!QDir().mkdir(path)) {
            error = QStringLiteral("the folder \"%1\" could not be made").arg(path);
            return false;
        }
        steps_.push_back({Step::Kind::madeFolder, {}, path});
        return true;
    }

    QString staging_;
    QString install_;
    QString backup_;
    std::vector<Step> steps_;
};

}  // namespace

bool moveTreeIntoPlace(const QString& stagingDir, const QString& installDir, QString& error,
                       const CancelCheck& cancelled)
{
    const QString stopped = QStringLiteral("the installation was stopped");
    QTemporaryDir backup(installDir + QStringLiteral("/.update-backup-XXXXXX"));
    if (!backup.isValid()) {
        error = QStringLiteral("no room to set the replaced files aside: ") + backup.errorString();
        return false;
    }
    struct Item {
        QString relative;
        bool folder;
    };
    std::vector<Item> items;
    const QDir staging(stagingDir);
    QDirIterator it(stagingDir,
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (isCancelled(cancelled)) {
            error = stopped;
            return false;
        }
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink()) {
            error = QStringLiteral("the update holds a link: \"%1\"")
                        .arg(staging.relativeFilePath(info.filePath()));
            return false;
        }
        items.push_back({staging.relativeFilePath(info.filePath()), info.isDir()});
    }
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.relative < b.relative; });

    MoveTransaction transaction(QDir(stagingDir).absolutePath(), QDir(installDir).absolutePath(),
                                backup.path());
    for (const Item& item : items) {
        if (isCancelled(cancelled)) {
            error = stopped;
            transaction.undo();
            return false;
        }
        const bool moved = item.folder ? transaction.moveFolder(item.relative, error)
                                       : transaction.moveFile(item.relative, error);
        if (!moved) {
            transaction.undo();
            return false;
        }
    }
    return true;
}
