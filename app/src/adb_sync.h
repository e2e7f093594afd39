#pragma once
// Bringing the emulator's adb files up to date with the program's own, and restarting
// the adb server, on a thread of its own.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// The program's adb files, in the order they are compared and copied.
const QStringList& program_adb_files();

// The files of `bin_dir` that differ from those of `adb_folder` (both ending with a
// separator), or that the emulator's side cannot read; a file the program lacks is skipped.
QStringList adb_files_to_copy(const QString& bin_dir, const QString& adb_folder);

class AdbSync {
public:
    // The files that could not be copied; empty when all were.
    using Done = std::function<void(const QStringList& failed_copies)>;

    AdbSync() = default;
    ~AdbSync();  // see stop()
    AdbSync(const AdbSync&) = delete;
    AdbSync& operator=(const AdbSync&) = delete;

    // When any file is to be copied: ends the adb processes that run from `adb_folder`,
    // then copies each file. Then stops and starts the adb server of `adb_folder`.
    // `done` runs on the sync's thread once everything has run.
    void start(const QString& bin_dir, const std::string& adb_folder, const QStringList& files,
               Done done);

    // Waits until every step has run.
    void wait();

    // Skips the steps not yet begun and waits for the one running, which the adb
    // runner's read budget bounds.
    void stop();

private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
