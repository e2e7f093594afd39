#pragma once
// adb command lines of a deployment, built from the calling thread's adb path and serial.

#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace memclient {

// One thread's adb program and target device; an empty serial means no -s option.
struct AdbTarget {
    std::wstring adb_path;
    std::wstring serial;
};

// The calling thread's values (QzSetAdbPath / QzSetAdbDevice set them).
AdbTarget current_adb_target();
void set_current_adb_target(AdbTarget target);

// The longest command line that is run, in UTF-16 code units.
constexpr std::size_t kMaxAdbCommandLine = 2047;

// `"<adb path>" -s <serial> <arguments>`, or `"<adb path>" <arguments>` without a serial,
// every argument a word of platform::argument_word: the text that process creation
// receives on Windows (no cmd.exe reads it) and that /bin/sh reads on POSIX. nullopt when
// the path or the serial would change what the line does for `dialect`, an argument cannot
// be carried (a NUL byte, or bytes that are no UTF-8), or the line is longer than
// kMaxAdbCommandLine.
std::optional<std::wstring> adb_command_line(platform::ShellDialect dialect,
                                             const AdbTarget& target,
                                             const std::vector<std::string>& arguments);

}  // namespace memclient

// Runs adb with the arguments (UTF-8), each received unchanged, for the calling thread's
// target, logging its output and errors as they come. True when adb ran and exited with
// status 0. No time limit.
bool RunAdbCommand(const std::vector<std::string>& arguments);
