#include "test_support/child_process.h"

#include <windows.h>

#include <stdexcept>

namespace test_support {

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
            throw std::runtime_error("cannot start " + program + ", CreateProcess error " +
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

}  // namespace test_support
