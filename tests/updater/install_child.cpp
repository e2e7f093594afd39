// A real updater process for the tests that end it while it installs: the install job as
// the download dialog runs it, stopped the way GalewickV2 is stopped.
//   updater_install_child install SEVEN_ZIP INSTALL_DIR ARCHIVE [PAUSE_AT [by-folders]]
//     PAUSE_AT n: before the n-th move, writes "paused" and holds the install until a
//     stop signal arrives (at most a minute), then lets it go on. The moves are found by
//     their record; with "by-folders", without it: they follow the look at each entry of
//     the staging folder, which begins once the folder for replaced files is there.
//   updater_install_child recover INSTALL_DIR
//     what GalewickV2 does first at its start.
// Writes "started" once its stop signals are in place, and how the install ended.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QSemaphore>

#include <atomic>
#include <cstdio>

#include "updater/install_job.h"
#include "updater/install_record.h"
#include "updater/stop_signals.h"

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == "recover") {
        const Recovery recovery = recoverInterruptedInstall(args[1]);
        say(recovery.found ? recovery.message : QStringLiteral("nothing to recover"));
        return recovery.ok ? 0 : 1;
    }
    if (args.size() < 4 || args[0] != "install")
        return 2;
    const QString installDir = args[2];
    const int pauseAt = args.size() > 4 ? args[4].toInt() : 0;
    const bool byFolders = args.size() > 5 && args[5] == "by-folders";

    QSemaphore stopSignalled;
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &app,
                     [&] { stopSignalled.release(); });
    QObject::connect(&stopSignals, &StopSignals::received, &app, &QCoreApplication::quit);

    // On the job's thread only.
    int looksDuringMoves = 0;
    int stagedEntries = -1;
    const auto duringMoves = [&] {
        if (!byFolders)
            return moveRecordExists(installDir);
        const QDir install(installDir);
        if (install.entryList({".update-backup-*"}, QDir::Dirs | QDir::Hidden).isEmpty())
            return false;
        if (stagedEntries < 0) {
            stagedEntries = 0;
            for (const QString& staging : install.entryList({".update-staging-*"},
                                                            QDir::Dirs | QDir::Hidden)) {
                QDirIterator it(install.filePath(staging),
                                QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                QDirIterator::Subdirectories);
                for (; it.hasNext(); it.next())
                    ++stagedEntries;
            }
            looksDuringMoves = -stagedEntries;
        }
        return true;
    };
    auto* job = new InstallJob(args[1], args[3], installDir, nullptr, [&] {
        if (pauseAt <= 0 || !duringMoves() || ++looksDuringMoves != pauseAt)
            return false;
        say("paused");
        stopSignalled.tryAcquire(1, 60000);
        return false;
    });
    QObject::connect(job, &InstallJob::finished, &app, [&](const InstallResult& result) {
        say(result.ok ? QStringLiteral("installed")
                      : result.cancelled ? QStringLiteral("stopped")
                                         : QStringLiteral("failed: ") + result.error);
        app.quit();
    });
    // As the updater's registry does when its event loop ends.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        delete job;
        job = nullptr;
    });
    job->start();
    say("started");
    return app.exec();
}
