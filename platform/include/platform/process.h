#pragma once
// Starting child processes: the one place that knows how the operating system does it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The command interpreter that command texts are written for.
enum class ShellDialect { Cmd, Posix };

#ifdef _WIN32
inline constexpr ShellDialect native_shell = ShellDialect::Cmd;
#else
inline constexpr ShellDialect native_shell = ShellDialect::Posix;
#endif

// A child to start. `program` is the executable handed to process creation; when it is
// empty the command line's first word names the program. `line` is the command line as
// the child receives it (on POSIX: a text for /bin/sh, run with `program` as "$0").
struct CommandLine {
    std::string program;
    std::string line;
};

// "cmd.exe /C <text>" for Cmd; the text itself for Posix.
CommandLine interpreter_command(ShellDialect dialect, const std::string& text);

// More than any answer of adb, a console program or netstat; a child that writes on
// cannot grow the caller's memory without bound.
inline constexpr std::size_t kMaxCapturedBytes = 4 * 1024 * 1024;

struct CaptureLimits {
    std::chrono::milliseconds read_budget;
    std::chrono::milliseconds final_wait;
    std::size_t max_bytes = kMaxCapturedBytes;
};

// What a captured child gave back and how it ended.
struct CapturedRun {
    bool started = false;
    std::string output;
    // The child's exit code (128 + the signal's number when a signal ended it); nothing when
    // it was not started or was still running after the final wait.
    std::optional<int> exit_code;
    bool succeeded() const { return exit_code == 0; }
};

// Starts the child hidden, standard output and standard error into one pipe, no standard
// input. Reads in chunks of at most 4096 bytes until the pipe ends, the read budget is
// spent (also while no data arrives) or `max_bytes` have arrived (the output is cut
// there), then waits for the child at most `final_wait`; a child still running is left to
// run and is reaped when it ends.
CapturedRun run_captured_with_status(const CommandLine& command, CaptureLimits limits);

// Only the output of that run; empty when the child could not be started.
inline std::string run_captured(const CommandLine& command, CaptureLimits limits)
{
    return run_captured_with_status(command, limits).output;
}

// Starts the child hidden with no standard handles inherited and waits for it without a
// time limit. Returns 0, or the system's error code when the child could not be started.
unsigned long run_and_wait(const CommandLine& command);

// Receives the bytes of one read from a child's pipe, as they arrive.
using ChunkHandler = std::function<void(std::string_view chunk)>;

// Starts the child hidden with its own pipes for standard output and standard error and
// no standard input, hands each chunk read from either pipe to its handler (both pipes are
// drained together, so neither can stall the child), and returns the child's exit code
// once both pipes have ended and the child has exited. No time limit. nullopt when the
// child could not be started; `start_error` then holds the system's error code.
std::optional<int> run_streamed(const CommandLine& command, const ChunkHandler& on_output,
                                const ChunkHandler& on_error,
                                unsigned long* start_error = nullptr);

// How a tied child ended.
struct TiedRun {
    bool started = false;
    unsigned long start_error = 0;  // the system's code when it was not started
    bool stopped = false;  // killed because `stop` turned true
    bool exited = false;  // ended by itself, not by a signal or a kill
    int exit_code = -1;  // when it exited
};

// Runs `argv[0]` (a full path, no search) with the rest of `argv` as its arguments, each
// received unchanged, and waits for its end. The child never outlives this process: on
// Linux it gets SIGKILL as soon as the calling thread ends (parent-death signal), so the
// caller must be the thread that waits; on Windows it runs in a job object that ends it
// once the last handle to the job closes, which the end of this process does however it
// ends. No standard input; output and errors go together to `on_output`. `stop` is asked
// after each chunk and at least every 100 ms; once it is true the child is killed and
// reaped, and the result says `stopped`. Output is read until the pipe ends, but no longer
// than `kTiedReadAfterEnd` after the child's end: a descendant that still holds the pipe
// then is not waited for.
inline constexpr std::chrono::milliseconds kTiedReadAfterEnd{1000};
TiedRun run_tied(const std::vector<std::string>& argv, const ChunkHandler& on_output,
                 const std::function<bool()>& stop);

}  // namespace platform
