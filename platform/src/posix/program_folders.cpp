/*
 * Finds the folder holding the running executable through /proc/self/exe, and checks whether a
 * library folder name fits the wide-character limit.
 */
#include "platform/program_folders.h"

#include <unistd.h>

#include <climits>

#include "platform/text.h"

namespace platform {

std::string program_folder()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A result that fills the whole buffer may have been cut short, so it counts as failure.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return {};
    const std::string path(buffer, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    // The root stays "/" instead of becoming empty: "/app" gives "/", while "/usr/bin/app" gives
    // "/usr/bin".
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

bool set_library_folder(const std::string& folder)
{
    return !folder.empty() && utf8_to_wide(folder).size() + 1 <= max_library_folder_chars;
}

}  // namespace platform
