/*
 * Brings the program's adb files into an adb folder and restarts the adb server there, on a worker
 * thread. adb_files_to_copy picks the files that differ. AdbSync::start ends adb processes running
 * from that folder, replaces each file, runs kill-server and then start-server, and passes the
 * names of failed files to done. Only one run happens at a time: start first waits for the
 * previous thread, and stop or the destructor set stopping_ and join.
 */
#include "adb_sync.h"

#include <QDebug>
#include <QFile>

#include "device/command_runner.h"
#include "device/qt_messages.h"
#include "device/settings_access.h"
#include "platform/log.h"
#include "platform/running_processes.h"

using platform::log::Subsystem;

namespace {

// Only the adb that runs from the folder being written to holds its files open; adb
// programs of other folders keep running.
void end_adb_processes_in(const std::string& adb_folder)
{
    const auto processes = platform::list_processes(platform::ImagePaths::Read);
    // When processes cannot be listed, none is ended and the copying goes ahead.
    if (!processes)
        return;
    // adb_folder is joined directly to the file name, so it has to end in a separator.
    const QString wanted = QString::fromStdString(adb_folder + "adb.exe");
    for (const auto& process : *processes) {
        if (process.image_path &&
            QString::fromStdString(*process.image_path).compare(wanted, Qt::CaseInsensitive) == 0)
            platform::terminate_process(process.id, 1);
    }
}

bool replace_file(const QString& source, const QString& destination)
{
    // QFile::copy does not overwrite, so an existing destination is removed first; a failed
    // removal counts as a failed copy.
    if (QFile::exists(destination) && !QFile::remove(destination))
        return false;
    return QFile::copy(source, destination);
}

void run_adb_server_command(const std::string& adb_folder, const std::string& command)
{
    platform::log::info(Subsystem::adb) << "CMD: adb " << command;
    run_arguments(adb_program(adb_folder), {command});
}

}  // namespace

const QStringList& program_adb_files()
{
    static const QStringList files{QStringLiteral("adb.exe"), QStringLiteral("AdbWinApi.dll"),
                                   QStringLiteral("AdbWinUsbApi.dll")};
    return files;
}

QStringList adb_files_to_copy(const QString& bin_dir, const QString& adb_folder)
{
    QStringList files;
    for (const QString& file : program_adb_files()) {
        // Only files whose program copy differs from the folder's copy are listed.
        if (files_differ(bin_dir + file, adb_folder + file))
            files << file;
    }
    return files;
}

AdbSync::~AdbSync()
{
    stop();
}

void AdbSync::start(const QString& bin_dir, const std::string& adb_folder,
                    const QStringList& files, Done done)
{
    // Joins any earlier run before thread_ is assigned, because assigning to a joinable
    // std::thread ends the program.
    wait();
    stopping_ = false;
    thread_ = std::thread([this, bin_dir, adb_folder, files, done = std::move(done)] {
        QStringList failed;
        // With nothing to copy, no process is ended, but the server is still restarted below.
        if (!files.isEmpty())
            end_adb_processes_in(adb_folder);
        const QString destination_folder = QString::fromStdString(adb_folder);
        for (const QString& file : files) {
            // A stop between steps returns without calling done.
            if (stopping_)
                return;
            if (!replace_file(bin_dir + file, destination_folder + file)) {
                qCWarning(log_adb).noquote() << "Copy failed:" << bin_dir + file << "->"
                                     << destination_folder + file;
                failed << file;
            }
        }
        for (const char* command : {"kill-server", "start-server"}) {
            if (stopping_)
                return;
            run_adb_server_command(adb_folder, command);
        }
        // done runs on the worker thread and gets an empty list when every copy succeeded.
        if (done)
            done(failed);
    });
}

void AdbSync::wait()
{
    if (thread_.joinable())
        thread_.join();
}

void AdbSync::stop()
{
    stopping_ = true;
    // The step in progress finishes before the join returns.
    wait();
}
