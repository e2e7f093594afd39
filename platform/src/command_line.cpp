#include <cstring>

#include "platform/command_words.h"
#include "platform/process.h"

namespace platform {
namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool is_ascii_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string posix_argument(std::string_view argument)
{
    bool plain = !argument.empty();
    for (char c : argument) {
        if (!is_ascii_alnum(c) && (c == '\0' || std::strchr("_-.,:/+@%", c) == nullptr))
            plain = false;
    }
    if (plain)
        return std::string(argument);
    std::string quoted = "'";
    for (char c : argument) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The rules of CommandLineToArgvW: backslashes are literal unless a quotation mark follows.
std::string cmd_argument(std::string_view argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// An argument word as cmd.exe passes it on: every character cmd.exe acts on gets a caret,
// quotation marks included, so cmd.exe never enters a quoted part and every caret counts.
// A '%' followed by a caret can never complete a variable name that is set.
std::optional<std::string> cmd_interpreter_argument(std::string_view argument)
{
    std::string escaped;
    for (char c : cmd_argument(argument)) {
        if (is_control(static_cast<unsigned char>(c)))
            return std::nullopt;
        if (std::strchr("^&|<>()%!\"", c) != nullptr)
            escaped += '^';
        escaped += c;
    }
    return escaped;
}

bool carries_arguments(const std::vector<std::string>& arguments)
{
    for (const std::string& a : arguments) {
        if (a.find('\0') != std::string::npos)
            return false;
    }
    return true;
}

// One run as the interpreter reads it.
std::optional<std::string> interpreter_run(ShellDialect dialect, const std::string& program,
                                           const std::vector<std::string>& arguments)
{
    auto text = program_word(dialect, program);
    if (!text || !carries_arguments(arguments))
        return std::nullopt;
    for (const std::string& a : arguments) {
        if (dialect == ShellDialect::Posix) {
            *text += " " + posix_argument(a);
            continue;
        }
        const auto word = cmd_interpreter_argument(a);
        if (!word)
            return std::nullopt;
        *text += " " + *word;
    }
    return text;
}

}  // namespace

CommandLine interpreter_command(ShellDialect dialect, const std::string& text)
{
    if (dialect == ShellDialect::Cmd)
        return {std::string(), "cmd.exe /C " + text};
    return {std::string(), text};
}

bool is_adb_serial_character(char c)
{
    return is_ascii_alnum(c) || (c != '\0' && std::strchr(".:_-", c) != nullptr);
}

bool is_adb_serial(std::string_view serial)
{
    if (serial.empty())
        return false;
    for (char c : serial) {
        if (!is_adb_serial_character(c))
            return false;
    }
    return true;
}

bool is_safe_command_folder(ShellDialect dialect, std::string_view path)
{
    // Characters the interpreter still acts on between quotation marks.
    const char* special = dialect == ShellDialect::Cmd ? "\"%" : "\"$`\\";
    for (unsigned char c : path) {
        if (is_control(c) || std::strchr(special, c) != nullptr)
            return false;
    }
    return true;
}

std::optional<std::string> program_word(ShellDialect dialect, std::string_view program)
{
    if (program.empty() || !is_safe_command_folder(dialect, program) ||
        (dialect == ShellDialect::Cmd && program.back() == '\\'))
        return std::nullopt;
    return "\"" + std::string(program) + "\"";
}

std::string argument_word(ShellDialect dialect, std::string_view argument)
{
    return dialect == ShellDialect::Cmd ? cmd_argument(argument) : posix_argument(argument);
}

std::optional<std::string> argument_words(ShellDialect dialect,
                                          const std::vector<std::string>& arguments)
{
    if (!carries_arguments(arguments))
        return std::nullopt;
    std::string words;
    for (const std::string& a : arguments)
        words += (words.empty() ? "" : " ") + argument_word(dialect, a);
    return words;
}

std::optional<CommandLine> command_from_arguments(ShellDialect dialect, const std::string& program,
                                                  const std::vector<std::string>& arguments)
{
    // A path is started as it is, so that a missing program fails to start instead of
    // answering with the shell's complaint; a bare name is looked up on the search path.
    if (dialect == ShellDialect::Posix && program.find('/') != std::string::npos) {
        if (!program_word(dialect, program) || !carries_arguments(arguments))
            return std::nullopt;
        std::string line;
        for (const std::string& a : arguments)
            line += " " + posix_argument(a);
        return CommandLine{program, line};
    }
    return command_chain_from_arguments(dialect, program, {arguments});
}

std::optional<CommandLine> command_chain_from_arguments(
    ShellDialect dialect, const std::string& program,
    const std::vector<std::vector<std::string>>& runs)
{
    if (runs.empty())
        return std::nullopt;
    std::string text;
    for (const auto& arguments : runs) {
        const auto run = interpreter_run(dialect, program, arguments);
        if (!run)
            return std::nullopt;
        text += (text.empty() ? "" : " && ") + *run;
    }
    // cmd.exe drops the first and the last quotation mark of a text that starts with one
    // and holds more than one pair; this outer pair is the one dropped.
    if (dialect == ShellDialect::Cmd)
        text = "\"" + text + "\"";
    return interpreter_command(dialect, text);
}

}  // namespace platform
