#pragma once
// Where the running program lies, and where it loads its own libraries from.

#include <cstddef>
#include <string>

namespace platform {

// The folder (UTF-8, no trailing separator) of the running executable; empty when unknown.
// Windows: GetModuleFileNameW; Linux: /proc/self/exe.
std::string program_folder();

// Room for a library folder, its terminator included, in wide characters.
inline constexpr std::size_t max_library_folder_chars = 260;

// Makes `folder` the first place the program's libraries are looked for. False when the
// folder does not fit into max_library_folder_chars or the system refuses it.
// Windows: SetDllDirectoryW; Linux: libraries are found through the program's run path,
// so only the length is checked.
bool set_library_folder(const std::string& folder);

}  // namespace platform
