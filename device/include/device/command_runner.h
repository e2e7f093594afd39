#pragma once
// Running command lines: hidden children, one pipe for output and errors, a read budget.

#include <string>
#include <vector>

#include "platform/process.h"

// `"<folder>"adb` when the folder is set, plain `adb` otherwise.
std::string adb_program_word(const std::string& folder);

// The command line that runs an adb command text found in `folder` and merges its errors
// into its output. Windows form: cmd.exe /C ""<folder>"adb ... 2>&1".
platform::CommandLine adb_command_line(platform::ShellDialect dialect, const std::string& folder,
                                       const std::string& command);

// True when `folder` can stand inside quotation marks of a command line without changing
// what the line does.
bool is_safe_command_folder(platform::ShellDialect dialect, const std::string& folder);

// Runs an adb command text (starting with "adb") with `adb_dir` in front; 10 s read budget.
std::string exec_command(const std::string& command);

// Runs a text through the command interpreter, logging the line first; 10 s read budget.
std::string run_interpreter_logged(const std::string& command);

// Runs a console program with an argument text that starts with a blank; 5 s read budget.
// Empty at once when the program path is empty or cannot be started.
std::string run_console_program(const std::string& program_path, const std::string& arguments);

// Runs the commands one after another on a detached thread of their own.
void run_commands_detached(const std::vector<std::string>& commands);

// The body of that thread: a failing command is logged and the next one still runs.
void run_commands(std::vector<std::string> commands);
