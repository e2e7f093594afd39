#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "child_priority.h"
#include "platform/command_words.h"
#include "platform/log.h"
#include "win_handle.h"
#include "win_text.h"

namespace {

// A child that could not be started is named by the system's reason only (the command line
// may carry what an account types), and it is out before the caller goes on, as a test
// runner reads its output for this line.
void tell_start_failure(unsigned long error)
{
    platform::log::error(platform::log::Subsystem::system) << "CreateProcess error " << error;
    platform::log::flush(std::chrono::seconds(1));
}

// cmd.exe's status when it could not start the program of its line. Its complaint comes
// on the captured output, where a reader may take it for the program's answer (wine's
// repeats the whole line), so the failure is named here too, in the same way.
constexpr DWORD kInterpreterCouldNotStart = 9009;

void tell_interpreter_start_failure()
{
    platform::log::error(platform::log::Subsystem::system)
        << "cmd.exe could not start the program of its line (status 9009)";
    platform::log::flush(std::chrono::seconds(1));
}

}  // namespace

namespace platform {
namespace {

using win32::Handle;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr DWORD kChunk = 4096;

struct Pipe {
    Handle read;
    Handle write;
};

// An anonymous pipe whose write end a child can inherit; the read end stays here.
bool make_pipe(Pipe& pipe)
{
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = nullptr;
    sa.bInheritHandle = TRUE;
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!::CreatePipe(&r, &w, &sa, 0))
        return false;
    pipe.read.reset(r);
    pipe.write.reset(w);
    return ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != 0;
}

// The handles a child may inherit, and nothing else: an inheritable pipe end that another
// thread has open at the same moment must not reach this child, or that thread's read
// would only end when this child does.
class InheritOnly {
public:
    explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles))
    {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        list_ = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(::HeapAlloc(::GetProcessHeap(), 0, size));
        if (!list_)
            return;
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            ::HeapFree(::GetProcessHeap(), 0, list_);
            list_ = nullptr;
            return;
        }
        ready_ = ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                             handles_.data(), handles_.size() * sizeof(HANDLE),
                                             nullptr, nullptr) != 0;
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    ~InheritOnly()
    {
        if (list_) {
            ::DeleteProcThreadAttributeList(list_);
            ::HeapFree(::GetProcessHeap(), 0, list_);
        }
    }
    bool ready() const { return ready_; }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;  // the list points into this
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ready_ = false;
};

struct Child {
    Handle process;
    Handle thread;
};

// Starts the command with its standard output and error on the given pipe ends and `in`
// (none when null) as its standard input. False with the system's error code when it
// could not be started.
bool start_with_pipes(const CommandLine& command, HANDLE out, HANDLE err, DWORD creation_flags,
                      bool show_hidden, Child& child, DWORD& error, HANDLE in = nullptr)
{
    const std::wstring program = win32::widen(command.program);
    std::wstring line = win32::widen(command.line);  // process creation may write into it

    std::vector<HANDLE> inherited{out};
    if (err != out)
        inherited.push_back(err);
    if (in)
        inherited.push_back(in);
    InheritOnly inherit(inherited);
    if (!inherit.ready()) {
        error = ::GetLastError();
        return false;
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | (show_hidden ? STARTF_USESHOWWINDOW : 0);
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    si.lpAttributeList = inherit.get();

    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr,
                          nullptr, TRUE,
                          creation_flags | EXTENDED_STARTUPINFO_PRESENT | win32::child_priority_class(),
                          nullptr,
                          nullptr, &si.StartupInfo, &pi)) {
        error = ::GetLastError();
        return false;
    }
    child.process.reset(pi.hProcess);
    child.thread.reset(pi.hThread);
    return true;
}

enum class PipeRead { Data, Empty, Ended };

// Takes what the pipe holds without blocking.
PipeRead read_available(HANDLE pipe, std::string& chunk)
{
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
        return PipeRead::Ended;
    if (available == 0)
        return PipeRead::Empty;
    char buffer[kChunk];
    DWORD n = 0;
    if (!::ReadFile(pipe, buffer, std::min(available, kChunk), &n, nullptr) || n == 0)
        return PipeRead::Ended;
    chunk.assign(buffer, n);
    return PipeRead::Data;
}

// Waits a moment for data; the child's end wakes the wait early.
void pause_for_data(HANDLE process, bool& exited, milliseconds pause)
{
    const DWORD ms = static_cast<DWORD>(std::max<long long>(pause.count(), 1));
    if (exited)
        ::Sleep(ms);  // a descendant may still hold the pipe
    else
        exited = ::WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
}

// Reads a pipe to its end with blocking reads, handing each chunk over.
void drain(HANDLE pipe, const std::function<void(std::string_view)>& deliver)
{
    char buffer[kChunk];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(pipe, buffer, kChunk, &n, nullptr) || n == 0)
            return;
        deliver(std::string_view(buffer, n));
    }
}

}  // namespace

CapturedRun run_captured_with_status(const CommandLine& command, CaptureLimits limits)
{
    CapturedRun run;
    Pipe pipe;
    Child child;
    if (!make_pipe(pipe))
        return run;
    DWORD error = 0;
    const bool started =
        start_with_pipes(command, pipe.write.get(), pipe.write.get(), 0, true, child, error);
    pipe.write.reset();  // the read end reports the end once the child's copies are gone
    if (!started) {
        tell_start_failure(error);
        return run;
    }
    run.started = true;

    std::string output;
    std::string chunk;
    bool exited = false;
    milliseconds pause(1);
    const auto start = Clock::now();
    auto spent = [&] { return Clock::now() - start > limits.read_budget; };
    for (;;) {
        const PipeRead r = read_available(pipe.read.get(), chunk);
        if (r == PipeRead::Ended)
            break;
        if (r == PipeRead::Data) {
            output.append(chunk, 0, limits.max_bytes - output.size());
            pause = milliseconds(1);
            if (output.size() >= limits.max_bytes || spent())
                break;
            continue;
        }
        if (spent())
            break;
        const auto left = limits.read_budget -
            std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        pause_for_data(child.process.get(), exited, std::min(pause, left + milliseconds(1)));
        pause = std::min(pause * 2, milliseconds(16));
    }
    pipe.read.reset();

    // A child still running after this is left to run; it needs no collecting here.
    const DWORD waited = ::WaitForSingleObject(
        child.process.get(), static_cast<DWORD>(std::max<long long>(limits.final_wait.count(), 0)));
    DWORD code = 0;
    if (waited == WAIT_OBJECT_0 && ::GetExitCodeProcess(child.process.get(), &code))
        run.exit_code = static_cast<int>(code);
    if (run.exit_code == static_cast<int>(kInterpreterCouldNotStart) &&
        command.program.empty() && command.line.rfind("cmd.exe /C ", 0) == 0)
        tell_interpreter_start_failure();
    run.output = std::move(output);
    return run;
}

std::optional<int> run_streamed(const CommandLine& command, const ChunkHandler& on_output,
                                const ChunkHandler& on_error, unsigned long* start_error)
{
    Pipe out;
    Pipe err;
    Child child;
    DWORD error = 0;
    bool started = make_pipe(out) && make_pipe(err);
    if (!started)
        error = ::GetLastError();
    else
        started = start_with_pipes(command, out.write.get(), err.write.get(), DETACHED_PROCESS,
                                   false, child, error);
    out.write.reset();
    err.write.reset();
    if (!started) {
        if (start_error)
            *start_error = error ? error : ERROR_INVALID_FUNCTION;
        return std::nullopt;
    }

    // Both pipes are read at once, the errors on a helper thread, so that a child filling
    // one pipe never waits for the other to be read. Handlers are called one at a time.
    std::mutex handler_mutex;
    auto deliver_to = [&handler_mutex](const ChunkHandler& handler) {
        return [&handler_mutex, &handler](std::string_view chunk) {
            std::lock_guard<std::mutex> lock(handler_mutex);
            if (handler)
                handler(chunk);
        };
    };
    std::thread error_reader(
        [&, deliver = deliver_to(on_error)] { drain(err.read.get(), deliver); });
    drain(out.read.get(), deliver_to(on_output));
    error_reader.join();

    ::WaitForSingleObject(child.process.get(), INFINITE);
    DWORD code = 0;
    if (!::GetExitCodeProcess(child.process.get(), &code))
        return -1;
    return static_cast<int>(code);
}

TiedRun run_tied(const std::vector<std::string>& argv, const ChunkHandler& on_output,
                 const std::function<bool()>& stop)
{
    TiedRun run;
    if (argv.empty()) {
        run.start_error = ERROR_FILE_NOT_FOUND;
        return run;
    }
    CommandLine command{argv[0], argument_word(ShellDialect::Cmd, argv[0])};
    for (size_t i = 1; i < argv.size(); ++i)
        command.line += ' ' + argument_word(ShellDialect::Cmd, argv[i]);

    // The job ends the child when its last handle closes: this one, closed at the end of
    // the run or by the system when this process ends in any way.
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation,
                                           &limits, sizeof limits)) {
        run.start_error = ::GetLastError();
        return run;
    }
    // An empty standard input: a child that asks a question (7z wanting a password) reads
    // its end at once instead of waiting for an answer.
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    Handle nothing(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr));
    Pipe pipe;
    Child child;
    DWORD error = 0;
    if (!nothing || !make_pipe(pipe)) {
        run.start_error = ::GetLastError();
        return run;
    }
    // Started suspended, so that it runs no instruction outside the job.
    const bool started =
        start_with_pipes(command, pipe.write.get(), pipe.write.get(),
                         CREATE_SUSPENDED | CREATE_NO_WINDOW, true, child, error, nothing.get());
    pipe.write.reset();
    nothing.reset();
    if (!started) {
        run.start_error = error ? error : ERROR_INVALID_FUNCTION;
        tell_start_failure(run.start_error);
        return run;
    }
    if (!::AssignProcessToJobObject(job.get(), child.process.get())) {
        run.start_error = ::GetLastError();
        ::TerminateProcess(child.process.get(), 1);
        ::WaitForSingleObject(child.process.get(), INFINITE);
        return run;
    }
    ::ResumeThread(child.thread.get());
    run.started = true;

    std::string chunk;
    bool exited = false;
    std::optional<Clock::time_point> ended_at;
    const auto kill_once = [&] {
        if (!run.stopped && stop && stop()) {
            ::TerminateJobObject(job.get(), 1);
            run.stopped = true;
        }
    };
    for (;;) {
        if (!exited)
            exited = ::WaitForSingleObject(child.process.get(), 0) == WAIT_OBJECT_0;
        if (exited && !ended_at)
            ended_at = Clock::now();
        if (ended_at && Clock::now() - *ended_at >= kTiedReadAfterEnd)
            break;
        const PipeRead r = read_available(pipe.read.get(), chunk);
        if (r == PipeRead::Ended)
            break;
        if (r == PipeRead::Data) {
            if (on_output && !run.stopped)
                on_output(chunk);
        } else {
            pause_for_data(child.process.get(), exited, milliseconds(16));
        }
        kill_once();
    }
    // A descendant holding the pipe gets a broken pipe from here on (and ends with the job).
    pipe.read.reset();
    ::WaitForSingleObject(child.process.get(), INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(child.process.get(), &code)) {
        run.exit_code = static_cast<int>(code);
        run.exited = !run.stopped;
    }
    return run;
}

unsigned long run_and_wait(const CommandLine& command)
{
    const std::wstring program = win32::widen(command.program);
    std::wstring line = win32::widen(command.line);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr,
                          nullptr, FALSE, CREATE_NO_WINDOW | win32::child_priority_class(), nullptr,
                          nullptr, &si, &pi)) {
        const DWORD error = ::GetLastError();
        return error ? error : ERROR_INVALID_FUNCTION;
    }
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    ::WaitForSingleObject(process.get(), INFINITE);
    return 0;
}

}  // namespace platform
