#include "updater/seven_zip.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

QString sevenZipPath()
{
    static const QString path = [] {
        const QString name = QStringLiteral("7z");
        const QString beside =
            QStandardPaths::findExecutable(name, {QCoreApplication::applicationDirPath()});
        return beside.isEmpty() ? QStandardPaths::findExecutable(name) : beside;
    }();
    return path;
}

QString SevenZipRun::failure() const
{
    if (!started)
        return QStringLiteral("7-Zip could not be started");
    if (!normalExit)
        return QStringLiteral("7-Zip stopped abnormally");
    return QStringLiteral("7-Zip ended with status %1").arg(exitCode);
}

SevenZipRun runSevenZip(const QString& program, const QStringList& arguments)
{
    SevenZipRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return run;
    run.started = true;
    process.waitForFinished(-1);
    run.output = process.readAll();
    run.normalExit = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    return run;
}
