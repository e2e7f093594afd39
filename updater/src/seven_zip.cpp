#include "updater/seven_zip.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include "updater/download_texts.h"

namespace {

// How often a running 7z is looked at for a stop request.
constexpr int kPollMs = 100;
// A killed 7z is gone at once; this only keeps a stuck system from hanging the caller.
constexpr int kKilledWaitMs = 30000;

}  // namespace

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
    if (cancelled)
        return QStringLiteral("7-Zip was stopped");
    if (outputTooLong)
        return QStringLiteral("7-Zip wrote more than %1 about it")
            .arg(receivedSizeText(kMaxSevenZipOutputBytes));
    if (!normalExit)
        return QStringLiteral("7-Zip stopped abnormally");
    return QStringLiteral("7-Zip ended with status %1").arg(exitCode);
}

SevenZipRun runSevenZip(const QString& program, const QStringList& arguments,
                        const CancelCheck& cancelled)
{
    SevenZipRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return run;
    run.started = true;
    while (!process.waitForFinished(kPollMs) && process.state() != QProcess::NotRunning) {
        run.output += process.readAll();
        run.outputTooLong = run.output.size() > kMaxSevenZipOutputBytes;
        run.cancelled = isCancelled(cancelled);
        if (run.outputTooLong || run.cancelled) {
            process.kill();
            process.waitForFinished(kKilledWaitMs);
            return run;
        }
    }
    run.output += process.readAll();
    run.outputTooLong = run.output.size() > kMaxSevenZipOutputBytes;
    run.normalExit = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    return run;
}
