#include "updater/seven_zip.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include <string>
#include <vector>

#include "platform/process.h"

#include "updater/download_texts.h"

namespace {

// Paths and arguments as the process layer takes them: UTF-8 on Windows, the file
// system's encoding elsewhere.
std::string nativeBytes(const QString& text)
{
#ifdef Q_OS_WIN
    return text.toUtf8().toStdString();
#else
    return QFile::encodeName(text).toStdString();
#endif
}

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
    // Not QProcess: on Windows Qt 5 waits for the child through a thread-pool callback
    // that only the thread that made the QProcess, while it still has its event
    // dispatcher, withdraws; from anywhere else the wait stays and later runs on freed
    // memory, and the process handle is closed before the wait is withdrawn. Here one
    // thread starts, reads, kills and reaps 7z, and 7z is tied to this process so that
    // it never outlives it.
    std::vector<std::string> argv{nativeBytes(program)};
    for (const QString& argument : arguments)
        argv.push_back(nativeBytes(argument));
    SevenZipRun run;
    const platform::TiedRun tied = platform::run_tied(
        argv,
        [&run](std::string_view chunk) {
            run.output.append(chunk.data(), static_cast<int>(chunk.size()));
            run.outputTooLong = run.output.size() > kMaxSevenZipOutputBytes;
        },
        [&run, &cancelled] {
            if (run.outputTooLong)
                return true;
            run.cancelled = isCancelled(cancelled);
            return run.cancelled;
        });
    run.started = tied.started;
    run.normalExit = tied.exited;
    run.exitCode = tied.exit_code;
    return run;
}
