#include "device/command_runner.h"

#include <thread>

#include "device/process_paths.h"
#include "platform/log.h"

using platform::log::Subsystem;

using namespace std::chrono_literals;

namespace {

constexpr platform::CaptureLimits kLongBudget{10000ms, 5000ms};
constexpr platform::CaptureLimits kConsoleBudget{5000ms, 5000ms};

}  // namespace

std::string adb_program_word(const std::string& folder)
{
    return folder.empty() ? std::string("adb") : "\"" + folder + "\"adb";
}

platform::CommandLine adb_command_line(platform::ShellDialect dialect, const std::string& folder,
                                       const std::string& command)
{
    if (folder.empty())
        return platform::interpreter_command(dialect, command + " 2>&1");
    std::string text = "\"" + folder + "\"" + command + " 2>&1";
    // cmd.exe drops the first and last quotation mark of a text with more than one pair;
    // the outer pair is there to be dropped.
    if (dialect == platform::ShellDialect::Cmd)
        text = "\"" + text + "\"";
    return platform::interpreter_command(dialect, text);
}

bool is_safe_command_folder(platform::ShellDialect dialect, const std::string& folder)
{
    // Characters the interpreter still acts on between quotation marks.
    const std::string special = dialect == platform::ShellDialect::Cmd ? "\"%" : "\"$`\\";
    for (unsigned char c : folder) {
        if (c < 0x20 || c == 0x7F || special.find(static_cast<char>(c)) != std::string::npos)
            return false;
    }
    return true;
}

std::string exec_command(const std::string& command)
{
    if (!is_safe_command_folder(platform::native_shell, adb_dir)) {
        platform::log::error(Subsystem::adb) << "exec_command: adb folder refused: " << adb_dir;
        return {};
    }
    return platform::run_captured(adb_command_line(platform::native_shell, adb_dir, command),
                                  kLongBudget);
}

std::string run_interpreter_logged(const std::string& command)
{
    const auto line = platform::interpreter_command(platform::native_shell, command);
    const bool cmd = platform::native_shell == platform::ShellDialect::Cmd;
    platform::log::info(Subsystem::consoles)
        << "arguments: " << (cmd ? line.line : "/bin/sh -c " + line.line);
    return platform::run_captured(line, kLongBudget);
}

std::string run_console_program(const std::string& program_path, const std::string& arguments)
{
    if (program_path.empty())
        return {};
    return platform::run_captured({program_path, arguments}, kConsoleBudget);
}

void run_commands_detached(const std::vector<std::string>& commands)
{
    std::thread(run_commands, commands).detach();
}

void run_commands(std::vector<std::string> commands)
{
    for (const std::string& command : commands) {
        platform::log::info(Subsystem::adb) << "CMD: " << command;
        const unsigned long error =
            platform::run_and_wait(platform::interpreter_command(platform::native_shell, command));
        if (error != 0)
            platform::log::error(Subsystem::adb)
                << "Can not create process: " << command << ". Error: " << error;
    }
}
