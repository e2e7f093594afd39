#include "console_test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
extern char** environ;
#endif

namespace consoles_test {

namespace fs = std::filesystem;

namespace {

void set_variable(const std::string& name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    // An empty value removes the variable here, as it does for child processes.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}

}  // namespace

EnvScope::EnvScope(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
{
    if (const char* old = std::getenv(name_.c_str()))
        saved_ = old;
    set_variable(name_, value);
}

EnvScope::~EnvScope() { set_variable(name_, saved_); }

CwdScope::CwdScope(const std::string& dir) : saved_(fs::current_path().string())
{
    fs::current_path(dir);
}

CwdScope::~CwdScope()
{
    std::error_code ec;
    fs::current_path(saved_, ec);
}

void copy_executable(const std::string& from, const std::string& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
}

std::string unique_name(const std::string& prefix, const std::string& suffix)
{
    std::random_device rd;
    return prefix + std::to_string(rd() % 100000000u) + suffix;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_)
{
    other.pid_ = -1;
    other.reaped_ = true;
}

#ifdef _WIN32
// The child is reached by its id; a test's child ends long before its id could be reused.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
{
    std::wstring line = L"\"" + std::wstring(program.begin(), program.end()) + L"\"";
    for (const auto& a : args)
        line += L" " + std::wstring(a.begin(), a.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // A program copied a moment ago may still be busy for the loader under load.
    for (int attempt = 0;; ++attempt) {
        if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &si, &pi))
            break;
        if (attempt == 4)
            throw std::runtime_error("cannot start " + program + ", error " +
                                     std::to_string(::GetLastError()));
        ::Sleep(200);
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    pid_ = static_cast<pid_t>(pi.dwProcessId);
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !reaped_) {
        if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid_))) {
            ::TerminateProcess(h, 1);
            ::WaitForSingleObject(h, 5000);
            ::CloseHandle(h);
        }
    }
}

bool ChildProcess::wait_for_exit(int ms)
{
    if (reaped_)
        return true;
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid_));
    const bool ended = !h || ::WaitForSingleObject(h, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
    if (h)
        ::CloseHandle(h);
    reaped_ = ended;
    return ended;
}
#else
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program);
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool ChildProcess::wait_for_exit(int ms)
{
    if (reaped_)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            reaped_ = true;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

#endif

bool ChildProcess::running() { return !wait_for_exit(0); }

}  // namespace consoles_test
