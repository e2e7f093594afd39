/*
 * Starts child processes with posix_spawn, or with fork and exec, and collects their exit codes,
 * passing their output back through pipes. A command runs directly when split_simple_command
 * returns its words, and otherwise through /bin/sh -c. run_captured_with_status reads combined
 * output up to a size and time limit, and run_streamed hands output and error chunks to callbacks
 * until both pipes close. run_tied forks so that the child can be killed on request, and
 * run_and_wait discards all output. A child ended by a signal reports 128 plus the signal number.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

#include "shell_words.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor and closes it on destruction or reset; -1 means none, so reset on an empty
// Fd only stores the new value.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Holds the file actions that spawn applies in the child; callers add their actions before
// spawning.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes()
    {
        posix_spawnattr_init(&attr_);
        // A parent that ignores SIGPIPE or blocks signals must not pass that on.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        // SIGPIPE is named because a signal ignored in the parent stays ignored across exec, while
        // caught signals revert to default on their own.
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

struct Argv {
    std::vector<std::string> words;
    bool search_path = false;

    // Pointers into words, ended by nullptr as exec expects; they stay valid only while words is
    // neither changed nor destroyed.
    std::vector<char*> pointers()
    {
        std::vector<char*> p;
        for (auto& w : words)
            p.push_back(w.data());
        p.push_back(nullptr);
        return p;
    }
};

// The shell form of a command line: sh -c text, with the program (if any) as "$0".
Argv shell_argv(const CommandLine& command)
{
    if (command.program.empty())
        return {{"/bin/sh", "-c", command.line}, false};
    // The line follows the quoted "$0", so for program /usr/bin/tool and line " -v" the shell runs
    // "$0" -v with $0 set to /usr/bin/tool, which keeps spaces in the program path intact.
    return {{"/bin/sh", "-c", "\"$0\"" + command.line, command.program}, false};
}

// The same command started without a shell when its text is simple enough.
std::optional<Argv> direct_argv(const CommandLine& command, bool errors_join_output)
{
    auto words = posix::split_simple_command(command.line, errors_join_output);
    if (!words)
        return std::nullopt;
    // Only a bare line needs a PATH search for its first word; a named program is run by its path
    // as given.
    if (command.program.empty())
        return Argv{std::move(*words), true};
    words->insert(words->begin(), command.program);
    return Argv{std::move(*words), false};
}

pid_t spawn(Argv argv, SpawnActions& actions)
{
    SpawnAttributes attr;
    auto p = argv.pointers();
    pid_t pid = -1;
    const int rc = argv.search_path
        ? posix_spawnp(&pid, p[0], actions.get(), attr.get(), p.data(), environ)
        : posix_spawn(&pid, p[0], actions.get(), attr.get(), p.data(), environ);
    if (rc != 0) {
        // posix_spawn reports failure as its return value rather than through errno, so the value
        // is copied into errno for callers that read it.
        errno = rc;
        return -1;
    }
    return pid;
}

// Tries the direct start first; a program that cannot be started that way gets the
// shell, which reports it the way a shell user would see it.
pid_t spawn_command(const CommandLine& command, SpawnActions& actions, bool errors_join_output)
{
    // A named program that is not there fails like process creation does, not with a
    // message from the shell.
    if (!command.program.empty() && ::access(command.program.c_str(), X_OK) != 0)
        return -1;
    if (auto direct = direct_argv(command, errors_join_output)) {
        const pid_t pid = spawn(std::move(*direct), actions);
        // For a bare line, a failed direct start falls through to the shell; a named program's
        // failure is returned as it is.
        if (pid > 0 || !command.program.empty())
            return pid;
    }
    return spawn(shell_argv(command), actions);
}

// True when the child is gone; its exit code lands in `exit_code` when it was collected here.
bool reap_if_exited(pid_t pid, std::optional<int>* exit_code = nullptr)
{
    for (;;) {
        int status = 0;
        // With WNOHANG, 0 means the child is still running and pid means it was reaped by this
        // call.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid && exit_code) {
            if (WIFEXITED(status))
                *exit_code = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                *exit_code = 128 + WTERMSIG(status);
        }
        // Any error other than EINTR, such as ECHILD when the child was already collected, counts
        // as gone, and exit_code is then left untouched.
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        if (r == 0)
            return false;
    }
}

// Waits up to `limit` for the child; true when it has been reaped.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit,
                   std::optional<int>* exit_code = nullptr)
{
    if (reap_if_exited(pid, exit_code))
        return true;
    const auto deadline = Clock::now() + limit;
#ifdef SYS_pidfd_open
    // pidfd_open gives a descriptor that becomes readable when the child exits, so poll can wait
    // without sleeping; when the call fails, the sleeping loop below is used instead.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd.get() >= 0) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now());
            if (left.count() <= 0)
                return reap_if_exited(pid, exit_code);
            pollfd p{pidfd.get(), POLLIN, 0};
            // duration_cast truncates, so the extra millisecond keeps poll from waking just before
            // the deadline.
            const int r = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
            if (r > 0)
                return reap_if_exited(pid, exit_code);
            // A poll error other than EINTR falls back to the sleeping loop with the same
            // deadline.
            if (r < 0 && errno != EINTR)
                break;
        }
    }
#endif
    auto pause = std::chrono::milliseconds(1);
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(pause);
        if (reap_if_exited(pid, exit_code))
            return true;
        // The pause doubles from 1 ms up to a 20 ms cap: 1, 2, 4, 8, 16, 20, 20 and so on.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return reap_if_exited(pid, exit_code);
}

// A child that outlives its final wait keeps running; someone must still collect it.
void reap_later(pid_t pid)
{
    // The detached thread blocks in waitpid until the child exits, so that the child does not stay
    // a zombie; its status is discarded.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

struct Pipe {
    Fd read;
    Fd write;
};

// A pipe whose ends no child inherits by accident; false with errno set.
bool open_pipe(Pipe& pipe)
{
    int fds[2];
    // pipe2 sets O_CLOEXEC on both ends in the same call, so a spawn on another thread cannot
    // inherit them; dup2 in the spawn actions clears the flag on the copies made into 1 and 2.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    return true;
}

// Starts the child with no standard input and its output and errors on the given write
// ends, which are closed here afterwards so that the read ends see the child's end.
pid_t spawn_with_outputs(const CommandLine& command, Fd& out, Fd& err)
{
    SpawnActions actions;
    // Opened in the child only; the parent's own standard input is untouched.
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out.get(), 1);
    posix_spawn_file_actions_adddup2(actions.get(), err.get(), 2);
    // Passing the same Fd for both streams marks output and errors as joined for
    // split_simple_command.
    const pid_t pid = spawn_command(command, actions, &out == &err);
    // errno is saved because closing the write ends could change it before callers read the spawn
    // error.
    const int saved = errno;
    out.reset();
    err.reset();
    errno = saved;
    return pid;
}

}  // namespace

CapturedRun run_captured_with_status(const CommandLine& command, CaptureLimits limits)
{
    CapturedRun run;
    Pipe pipe;
    if (!open_pipe(pipe))
        return run;
    Fd& read_end = pipe.read;
    // One pipe carries both streams, so output and errors arrive interleaved.
    const pid_t pid = spawn_with_outputs(command, pipe.write, pipe.write);
    // On a failed start, run.started stays false and the pipe ends are closed by their Fd owners.
    if (pid < 0)
        return run;
    run.started = true;

    std::string output;
    char buffer[4096];
    const auto start = Clock::now();
    for (;;) {
        const auto left = limits.read_budget -
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // The budget is measured from the start of reading; once it is spent, reading stops even
        // if the child is still writing.
        if (left.count() < 0)
            break;
        pollfd p{read_end.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Only what fits under max_bytes is kept: with max_bytes 10000 and 8192 already held, a
        // 4096-byte read adds 1808.
        output.append(buffer, std::min(static_cast<size_t>(n), limits.max_bytes - output.size()));
        if (output.size() >= limits.max_bytes || Clock::now() - start > limits.read_budget)
            break;
    }
    // Closing the read end before waiting means a child that is still writing gets SIGPIPE or
    // EPIPE instead of blocking on a full pipe.
    read_end.reset();

    // A child still running after final_wait is handed to a background reaper, and this wait
    // stores no exit code.
    if (!wait_for_exit(pid, limits.final_wait, &run.exit_code))
        reap_later(pid);
    run.output = std::move(output);
    return run;
}

std::optional<int> run_streamed(const CommandLine& command, const ChunkHandler& on_output,
                                const ChunkHandler& on_error, unsigned long* start_error)
{
    Pipe out;
    Pipe err;
    pid_t pid = -1;
    if (open_pipe(out) && open_pipe(err))
        pid = spawn_with_outputs(command, out.write, err.write);
    if (pid < 0) {
        // When errno is zero, the start error is reported as ENOENT, so callers get a nonzero
        // code.
        if (start_error)
            *start_error = static_cast<unsigned long>(errno ? errno : ENOENT);
        return std::nullopt;
    }
    Fd& out_read = out.read;
    Fd& err_read = err.read;

    char buffer[4096];
    Fd* pipes[2] = {&out_read, &err_read};
    const ChunkHandler* handlers[2] = {&on_output, &on_error};
    // Runs until both read ends are closed; each end is reset to -1 when its stream reaches end of
    // file or fails.
    while (out_read.get() >= 0 || err_read.get() >= 0) {
        pollfd p[2];
        for (int i = 0; i < 2; ++i)
            p[i] = {pipes[i]->get(), POLLIN, 0};  // a negative fd is skipped by poll
        // There is no timeout: this blocks for as long as the child, or any process holding the
        // write ends, keeps them open.
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a read, whose end of file or error then closes that
            // pipe.
            if (pipes[i]->get() < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(pipes[i]->get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                pipes[i]->reset();
                continue;
            }
            // A pipe whose handler is empty is still drained, so the child never blocks on it.
            if (*handlers[i])
                (*handlers[i])(std::string_view(buffer, static_cast<size_t>(n)));
        }
    }

    int status = 0;
    // A waitpid failure other than EINTR is returned as -1 in place of an exit code.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TiedRun run_tied(const std::vector<std::string>& argv, const ChunkHandler& on_output,
                 const std::function<bool()>& stop)
{
    TiedRun run;
    if (argv.empty()) {
        run.start_error = ENOENT;
        return run;
    }
    // Everything the child needs is made before the fork: between fork and exec only
    // calls that are safe in a copy of a threaded process are made.
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (auto& w : words)
        pointers.push_back(w.data());
    pointers.push_back(nullptr);
    Pipe output;
    Pipe exec_error;  // carries errno when exec fails; closed by a successful exec
    if (!open_pipe(output) || !open_pipe(exec_error)) {
        run.start_error = static_cast<unsigned long>(errno);
        return run;
    }
    // The pid is taken before the fork so that the child can tell whether its parent ended before
    // prctl took effect, in which case no death signal would ever arrive.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.start_error = static_cast<unsigned long>(errno);
        return run;
    }
    if (pid == 0) {
#ifdef __linux__
        // Ends the child with the thread that started it, even when that thread's process
        // is killed outright.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A changed parent pid means the original parent has already exited, so the child ends
        // itself.
        if (::getppid() != parent)
            ::_exit(127);
#else
        (void)parent;
#endif
        // The child inherits the forking thread's signal mask and the parent's ignored signals,
        // which exec would keep; both are cleared here.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
            ::signal(sig, SIG_DFL);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        // Output and errors share one pipe; a failure here is sent back like an exec failure and
        // ends the child with 127.
        if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(output.write.get(), 1) < 0 ||
            ::dup2(output.write.get(), 2) < 0) {
            const int e = errno;
            (void)!::write(exec_error.write.get(), &e, sizeof e);
            ::_exit(127);
        }
        ::execv(pointers[0], pointers.data());
        // Reached only when execv failed; execv does not search PATH, so argv[0] must be a path.
        const int e = errno;
        (void)!::write(exec_error.write.get(), &e, sizeof e);
        ::_exit(127);
    }
    // Once the parent's write ends are closed, exec_error reads end of file when exec closes the
    // child's O_CLOEXEC copy, and output reads end of file when the child and its descendants
    // finish.
    output.write.reset();
    exec_error.write.reset();
    int child_errno = 0;
    ssize_t got;
    do {
        got = ::read(exec_error.read.get(), &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    exec_error.read.reset();
    // A whole errno value means exec never happened, while a zero-length read means exec
    // succeeded.
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        // The failed child is reaped at once so that it leaves no zombie.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        run.start_error = static_cast<unsigned long>(child_errno);
        return run;
    }
    run.started = true;

    char buffer[4096];
    bool killed = false;
    // stop is consulted after each read or poll timeout, and the child is killed at most once.
    const auto kill_once = [&] {
        if (!killed && stop && stop()) {
            ::kill(pid, SIGKILL);
            killed = true;
            run.stopped = true;
        }
    };
    int status = 0;
    std::optional<Clock::time_point> ended_at;
    while (output.read.get() >= 0) {
        // The 100 ms cap keeps stop checked even while the child is silent.
        int wait_ms = 100;
        // After the child is reaped, reading continues for at most kTiedReadAfterEnd to drain what
        // it left, even if a descendant keeps the write end open.
        if (ended_at) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                kTiedReadAfterEnd - (Clock::now() - *ended_at));
            if (left.count() <= 0)
                break;
            // For example, 35 ms left gives a 35 ms poll, while 250 ms left is capped at 100 ms.
            wait_ms = static_cast<int>(std::min<long long>(wait_ms, left.count()));
        }
        pollfd p{output.read.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, wait_ms);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            const ssize_t n = ::read(output.read.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // Output read after the kill is dropped.
            if (on_output && !killed)
                on_output(std::string_view(buffer, static_cast<size_t>(n)));
        }
        kill_once();
        if (!ended_at) {
            pid_t reaped;
            // Reaped without blocking, so that a finished child is noticed even while its pipe
            // stays open.
            while ((reaped = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
            }
            if (reaped == pid)
                ended_at = Clock::now();
        }
    }
    // A descendant holding the pipe gets a broken pipe from here on.
    output.read.reset();
    if (!ended_at) {
        // Waits without limit for a child not yet reaped; on a waitpid error other than EINTR, the
        // run is returned without exit information.
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR)
                return run;
        }
    }
    // A stopped run never counts as exited, even if the child exited normally before the kill
    // landed.
    run.exited = WIFEXITED(status) && !run.stopped;
    // A signal gives 128 plus its number, so a stop by SIGKILL yields 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

unsigned long run_and_wait(const CommandLine& command)
{
    SpawnActions actions;
    // All three standard streams go to /dev/null, so the command reads and shows nothing.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // This always goes through the shell, unlike spawn_command; the child is waited for only to
    // reap it.
    const pid_t pid = spawn(shell_argv(command), actions);
    if (pid < 0)
        return static_cast<unsigned long>(errno ? errno : ENOENT);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Zero means the child started and was reaped, whatever its exit status.
    return 0;
}

}  // namespace platform
