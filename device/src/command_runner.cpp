/*
 * Runs adb, interpreter and console programs through the platform's captured-run helpers, each
 * with a time budget, and logs what it runs or refuses. Argument lists become one command line
 * through the platform builders. When a builder returns nothing, run_built logs the refusal and
 * returns an empty result without starting anything. Detached runs copy their command list into a
 * background thread, which runs the commands one after another and logs each nonzero result.
 */
#include "device/command_runner.h"

#include "device/process_paths.h"
#include "platform/background_threads.h"
#include "platform/log.h"

using platform::log::Subsystem;

using namespace std::chrono_literals;

namespace {

// Passed to every adb, chained, interpreter and logged run. Console program runs use the
// kConsoleBudget below instead.
constexpr platform::CaptureLimits kLongBudget{10000ms, 5000ms};
constexpr platform::CaptureLimits kConsoleBudget{5000ms, 5000ms};

}  // namespace

// "adb" is appended with no separator inserted, so `folder` must already end with one: "C:/tools/"
// gives "C:/tools/adb".
std::string adb_program(const std::string& folder) { return folder + "adb"; }

std::string adb_program() { return adb_program(adb_dir); }

namespace {

platform::CapturedRun run_built(const std::optional<platform::CommandLine>& line,
                               const std::string& program)
{
    // A missing line means the builder refused the program or arguments. A default CapturedRun is
    // returned, so callers see empty output.
    if (!line) {
        platform::log::error(Subsystem::adb)
            << "Command refused, its program or arguments would change the line: " << program;
        return {};
    }
    return platform::run_captured_with_status(*line, kLongBudget);
}

}  // namespace

std::string run_arguments(const std::string& program, const std::vector<std::string>& arguments)
{
    // Only the captured text is kept; the run's status is dropped.
    return run_arguments_with_status(program, arguments).output;
}

platform::CapturedRun run_arguments_with_status(const std::string& program,
                                                const std::vector<std::string>& arguments)
{
    return run_built(platform::command_from_arguments(platform::native_shell, program, arguments),
                     program);
}

std::string run_argument_chain(const std::string& program,
                               const std::vector<std::vector<std::string>>& runs)
{
    // All the runs share one program and go into one command line. When the builder refuses it,
    // none of the runs starts and the text is empty.
    return run_built(platform::command_chain_from_arguments(platform::native_shell, program, runs),
                     program)
        .output;
}

std::string run_interpreter_logged(const std::string& command)
{
    return run_logged(platform::interpreter_command(platform::native_shell, command));
}

std::string run_logged(const platform::CommandLine& line)
{
    std::string shown = line.line;
    // For the Posix dialect the log shows the program in front of the line, or "/bin/sh -c" when
    // the line has no program, so the entry reads as the whole invocation.
    if (platform::native_shell == platform::ShellDialect::Posix)
        shown = line.program.empty() ? "/bin/sh -c " + line.line : line.program + line.line;
    platform::log::info(Subsystem::consoles) << "arguments: " << shown;
    return platform::run_captured(line, kLongBudget);
}

std::string run_console_program(const std::string& program_path, const std::string& arguments)
{
    // With no console path, nothing is started and the answer is empty.
    if (program_path.empty())
        return {};
    return platform::run_captured({program_path, arguments}, kConsoleBudget);
}

void run_commands_detached(const std::vector<std::string>& commands)
{
    // The list is captured by value, so the thread keeps its own copy after the caller returns.
    platform::start_background_thread([commands] { run_commands(commands); });
}

void run_commands(std::vector<std::string> commands)
{
    for (const std::string& command : commands) {
        platform::log::info(Subsystem::adb) << "CMD: " << command;
        const unsigned long error =
            platform::run_and_wait(platform::interpreter_command(platform::native_shell, command));
        // A nonzero result is only logged; the loop goes on with the next command either way.
        if (error != 0)
            platform::log::error(Subsystem::adb)
                << "Can not create process: " << command << ". Error: " << error;
    }
}
