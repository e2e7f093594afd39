/*
 * Answers questions about paths and makes folders and empty files through direct POSIX calls,
 * reporting failure as a result value rather than as an error message.
 */
#include "platform/filesystem.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool path_exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

MakeDirResult make_directory(const std::string& path)
{
    // The umask of the process narrows the 0777 mode.
    if (::mkdir(path.c_str(), 0777) == 0)
        return MakeDirResult::Created;
    switch (errno) {
    case EEXIST:
        // A file of that name is no folder.
        return is_directory(path) ? MakeDirResult::AlreadyExists : MakeDirResult::Failed;
    case ENOENT:
        // ENOENT from mkdir means a folder on the way is absent; only the last folder is ever made
        // here, never its parents.
        return MakeDirResult::ParentMissing;
    default:
        return MakeDirResult::Failed;
    }
}

bool create_new_file(const std::string& path)
{
    // O_EXCL makes this fail when anything of that name exists, so true means this call made the
    // file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::string user_profile_dir()
{
    // An empty HOME counts as unset and falls back to the password entry.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

bool split_directory(const std::string& path, std::string& drive_and_folder)
{
    const size_t slash = path.find_last_of('/');
    // For "a/b/c.ini" the folder is "a/b/" with its slash and the name is "c.ini"; a path without
    // a slash gives an empty folder.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (folder.size() > 255 || name.size() > 255)
        return false;
    drive_and_folder = folder;
    return true;
}

}  // namespace platform
