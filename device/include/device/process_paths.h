#pragma once
// Process-wide paths, written once by the emulator set-up on the GUI thread before any
// other thread starts, and only read afterwards.

#include <string>

inline std::string adb_dir;           // the emulator's adb folder, ending with a separator
inline std::string adb_path;          // the same folder, for the adb file copies at start
inline std::string dnconsole_path;    // LDPlayer's dnconsole.exe
inline std::string nox_console_path;  // Nox's NoxConsole.exe
