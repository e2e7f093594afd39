/*
 * Takes an exclusive, non-blocking lock on the first byte of a file, creating the file if needed
 * and refusing anything that is not a plain disk file. While the lock is held, the FileLock keeps
 * the open handle as an integer. unlock_file closes that handle, which releases the lock, then
 * sets the handle to -1 and the state to Failed. A lock held by another process gives
 * HeldElsewhere, and other failures give the system's message.
 */
#include "platform/file_lock.h"

#include <windows.h>

#include "win_handle.h"
#include "win_text.h"

namespace platform {
namespace {

// Turns a Windows error code into its system message, with trailing newlines, spaces and periods
// trimmed, or into "error N" when the system has no message.
std::string error_text(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // FormatMessageW allocated this buffer, so it must be returned through LocalFree.
    std::wstring message = length && text ? std::wstring(text, length) : std::wstring();
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : win32::narrow(message);
}

}  // namespace

FileLock lock_file(const std::string& path)
{
    FileLock lock;
    // The link itself is opened, not what it points to, and then refused. The file goes
    // with the last handle to it, however its holder ends.
    win32::Handle file(::CreateFileW(win32::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT |
                                         FILE_FLAG_DELETE_ON_CLOSE,
                                     nullptr));
    if (!file) {
        lock.error = error_text(::GetLastError());
        return lock;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    // A pipe, device, folder or link is refused here, even though it opened.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        lock.error = "it is not a regular file";
        return lock;
    }
    OVERLAPPED at {};
    if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &at)) {
        lock.state = FileLock::State::Held;
        // The handle stays open inside the FileLock, because closing it would drop the lock.
        lock.handle = reinterpret_cast<std::intptr_t>(file.release());
        return lock;
    }
    const DWORD error = ::GetLastError();
    // With a fail-immediately lock, both codes mean that another handle already holds the byte.
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        lock.state = FileLock::State::HeldElsewhere;
    else
        lock.error = error_text(error);
    return lock;
}

void unlock_file(FileLock& lock, const std::string&)
{
    if (lock.state != FileLock::State::Held)
        return;
    // Closing the handle drops its locks, and the file once no one else has it open.
    ::CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
    lock.handle = -1;
    lock.state = FileLock::State::Failed;
}

}  // namespace platform
