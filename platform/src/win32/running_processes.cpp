/*
 * Lists running processes from a process snapshot, optionally with each one's full image path, and
 * terminates a process by id. Every handle is held in win32::Handle, which closes it at scope end.
 */
#include "platform/running_processes.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <climits>

#include "win_handle.h"
#include "win_text.h"

namespace platform {
namespace {

// The main module's full path; nothing when the process cannot be opened or read.
std::optional<std::string> module_path(DWORD id)
{
    win32::Handle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
    if (!process)
        return std::nullopt;
    // Sized for the longest extended-length path.
    std::wstring path(32768, L'\0');
    const DWORD n = ::K32GetModuleFileNameExW(process.get(), nullptr, path.data(),
                                              static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size())
        return std::nullopt;  // unreadable, or cut off
    path.resize(n);
    return win32::narrow(path);
}

}  // namespace

std::optional<std::vector<RunningProcess>> list_processes(ImagePaths image_paths)
{
    win32::Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return std::nullopt;
    std::vector<RunningProcess> result;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    if (!::Process32FirstW(snapshot.get(), &entry)) {
        // An empty snapshot gives an empty list; any other failure gives nothing.
        if (::GetLastError() == ERROR_NO_MORE_FILES)
            return result;
        return std::nullopt;
    }
    do {
        RunningProcess p;
        p.id = entry.th32ProcessID;
        p.exe_name = win32::narrow(entry.szExeFile);
        if (image_paths == ImagePaths::Read)
            p.image_path = module_path(entry.th32ProcessID);
        result.push_back(std::move(p));
        // Set again before each Process32NextW call, which reads the size from the entry.
        entry.dwSize = sizeof entry;
    } while (::Process32NextW(snapshot.get(), &entry));
    return result;
}

bool terminate_process(uint32_t id, uint32_t exit_code)
{
    // Id 0 and ids above INT_MAX are refused before any handle is opened.
    if (id == 0 || id > static_cast<uint32_t>(INT_MAX))
        return false;
    win32::Handle process(::OpenProcess(PROCESS_TERMINATE, FALSE, id));
    if (!process)
        return false;
    return ::TerminateProcess(process.get(), exit_code) != 0;
}

}  // namespace platform
