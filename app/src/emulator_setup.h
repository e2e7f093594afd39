#pragma once
// Finding the chosen emulator's console program and setting the process-wide paths from it.

#include <QSettings>
#include <QString>

#include <functional>
#include <string>

enum class Emulator { LDPlayer, Nox };

// "NoxPlayer" chooses Nox; every other text, unknown ones included, LDPlayer.
Emulator emulator_from_setting(const QString& text);
// The setting's text of each choice: "LDPlayer", "NoxPlayer".
QString emulator_setting_text(Emulator emulator);

// A message for the user, shown and closed before the caller goes on.
struct Notice {
    QString caption;
    QString text;
    bool information_icon = false;
};
using Notify = std::function<void(const Notice&)>;

// The folder (no trailing separator) of the first running process of that image name.
using ProcessFolderLookup = std::function<std::string(const std::string& exe_name)>;

class ConsoleDiscovery {
public:
    ConsoleDiscovery(QSettings& settings, Notify notify, ProcessFolderLookup lookup);

    // The stored console path when that file exists; otherwise the console beside the
    // running emulator, stored for the next start; otherwise the user is told how to
    // find it and the result is empty.
    QString find_console_path(Emulator emulator) const;

private:
    QSettings& settings_;
    Notify notify_;
    ProcessFolderLookup lookup_;
};

struct EmulatorPaths {
    std::string console;     // the console program; empty when none was found
    std::string adb_folder;  // the console's folder with its separator; empty likewise
};

// Finds the console and sets dnconsole_path or nox_console_path, adb_path and adb_dir.
// Runs on the GUI thread before any thread that reads them exists.
EmulatorPaths set_up_emulator_paths(Emulator emulator, const ConsoleDiscovery& discovery,
                                    const Notify& notify);
