#pragma once
// Running command lines: hidden children, one pipe for output and errors, a read budget.

#include <string>
#include <vector>

#include "platform/command_words.h"
#include "platform/process.h"

// The adb program of `folder` (empty or ending with a separator); plain "adb", found on
// the search path, when it is empty.
std::string adb_program(const std::string& folder);

// The adb program of `adb_dir`.
std::string adb_program();

// Runs `program` with `arguments`, each received unchanged (platform::command_from_arguments);
// 10 s read budget. Empty, with the refusal on standard error, when no line can carry them.
std::string run_arguments(const std::string& program, const std::vector<std::string>& arguments);

// run_arguments, with how the program ended; not started when refused.
platform::CapturedRun run_arguments_with_status(const std::string& program,
                                                const std::vector<std::string>& arguments);

// Runs `program` once for each argument list, each run only when the one before it
// succeeded, in one interpreter line; 10 s read budget for all. Refused as above.
std::string run_argument_chain(const std::string& program,
                               const std::vector<std::vector<std::string>>& runs);

// Runs a text through the command interpreter, logging the line first; 10 s read budget.
std::string run_interpreter_logged(const std::string& command);

// Runs a command line, logging it first ("arguments: " and the line); 10 s read budget.
std::string run_logged(const platform::CommandLine& line);

// Runs a console program with an argument text that starts with a blank; 5 s read budget.
// Empty at once when the program path is empty or cannot be started.
std::string run_console_program(const std::string& program_path, const std::string& arguments);

// Runs the commands one after another on a detached thread of their own.
void run_commands_detached(const std::vector<std::string>& commands);

// The body of that thread: a failing command is logged and the next one still runs.
void run_commands(std::vector<std::string> commands);
