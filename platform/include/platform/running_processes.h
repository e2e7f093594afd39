#pragma once
// The processes running on this machine, as the process list of the system shows them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct RunningProcess {
    uint32_t id = 0;
    // The executable's file name without folder (UTF-8), as the process list names it:
    // the toolhelp entry's szExeFile on Windows; on Linux the file name of /proc/<id>/exe,
    // or the kernel's short name when that link cannot be read.
    std::string exe_name;
    // The full path of the process's main module (UTF-8); only filled when asked for and
    // readable (a protected process or one of another user may not allow it).
    std::optional<std::string> image_path;
};

enum class ImagePaths { Skip, Read };

// Every running process, ordered as the system lists them (by id on Linux), with no
// limit on their number. Processes that have ended and wait only to be collected are not
// listed. nullopt when the system's process list cannot be read.
//
// Windows: CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS) with Process32FirstW/NextW for
// ids and names; with ImagePaths::Read, OpenProcess(PROCESS_QUERY_INFORMATION |
// PROCESS_VM_READ) and K32GetModuleFileNameExW for each entry, the handle closed again.
std::optional<std::vector<RunningProcess>> list_processes(ImagePaths image_paths);

// Ends the process at once. Windows: OpenProcess(PROCESS_TERMINATE) and
// TerminateProcess with `exit_code`; Linux: SIGKILL (the exit code cannot be chosen).
// False when the process cannot be opened or ended; ids 0 and above INT32_MAX are
// refused, so no id can reach a whole process group.
bool terminate_process(uint32_t id, uint32_t exit_code);

}  // namespace platform
