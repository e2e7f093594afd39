#pragma once
// What the program decides at start from its settings and its own location.

#include <QIcon>
#include <QPoint>
#include <QString>

#include <optional>
#include <string>

// Rows of the accounts table: [settings] numberTabs. Anything but a whole number of at
// least 1 gives 5; more than max_account_rows gives max_account_rows.
inline constexpr int default_account_rows = 5;
inline constexpr int max_account_rows = 200;
int account_rows_from_setting(const QString& text);

// The folder the program loads its own libraries from: "bin" beside the executable.
std::string library_folder_for(const std::string& program_folder);

// Writes [settings] Executable and [version] version into settings/settings.ini, for the
// updater to restart and compare. False when the file could not be written.
bool record_program_identity(const QString& executable_name);

// Velmora's own icon, built into the program (app/resources/Velmora.ico).
QIcon program_icon();

// The stored main-window position, when it is one to restore: 1 <= x <= 1719 and
// 1 <= y <= 999, both whole numbers.
std::optional<QPoint> restorable_window_position(const QString& x, const QString& y);
