#pragma once
// Words of command lines: how a program path and its arguments are written so that the
// child receives them unchanged, and the rules for the values that go into adb's lines.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace platform {

// A character an adb serial may hold: ASCII letters and digits, '.', ':', '_' and '-'.
// host:port pairs, emulator names and device ids are made of nothing else.
bool is_adb_serial_character(char c);

// A non-empty serial of those characters only.
bool is_adb_serial(std::string_view serial);

// True when a folder or program path can stand between quotation marks of the dialect's
// command line without changing what the line does: no control characters, no quotation
// mark, and for Cmd no '%', for Posix no '$', '`' or '\'.
bool is_safe_command_folder(ShellDialect dialect, std::string_view path);

// The program path as the first word of a command line, in quotation marks; nothing when it
// is empty, fails the folder rule, or (Cmd) ends with a backslash, which would name a folder.
std::optional<std::string> program_word(ShellDialect dialect, std::string_view program);

// `argument` written so that a started program receives it unchanged as one argument: for
// Posix a plain or single-quoted /bin/sh word, for Cmd a word of the argument rules of
// Windows programs (CommandLineToArgvW), for a line that no cmd.exe reads.
std::string argument_word(ShellDialect dialect, std::string_view argument);

// The arguments as the words of one line, each by argument_word, one blank between them.
// Nothing when an argument holds a NUL byte, which no line can carry.
std::optional<std::string> argument_words(ShellDialect dialect,
                                          const std::vector<std::string>& arguments);

// The command line that runs `program` with `arguments`, each received unchanged; for Cmd
// through cmd.exe, its own characters escaped. Nothing when the program is refused by
// program_word or an argument cannot be carried (a NUL byte; for Cmd a line break or
// another control character).
std::optional<CommandLine> command_from_arguments(ShellDialect dialect, const std::string& program,
                                                  const std::vector<std::string>& arguments);

// Several runs of one program in one interpreter line, each only when the one before it
// succeeded. Nothing as above, or when there is no run.
std::optional<CommandLine> command_chain_from_arguments(
    ShellDialect dialect, const std::string& program,
    const std::vector<std::vector<std::string>>& runs);

}  // namespace platform
