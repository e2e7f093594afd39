#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// The file at `path` is still the one open on `fd`: a holder removes its file before it lets
// go, so a lock taken on a file that was removed meanwhile locks nothing.
bool still_there(int fd, const std::string& path)
{
    struct stat open_file {};
    struct stat named {};
    return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

FileLock lock_once(const std::string& path, bool& removed_meanwhile)
{
    FileLock lock;
    // O_NONBLOCK: a named pipe in its place must not hold the caller.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        lock.error = errno == ELOOP ? "it is a link" : std::strerror(errno);
        return lock;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        lock.error = "it is not a regular file";
        return lock;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (!still_there(fd, path)) {
            ::close(fd);
            removed_meanwhile = true;
            return lock;
        }
        lock.state = FileLock::State::Held;
        lock.handle = fd;
        return lock;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        lock.state = FileLock::State::HeldElsewhere;
    else
        lock.error = std::strerror(error);
    return lock;
}

}  // namespace

FileLock lock_file(const std::string& path)
{
    for (int attempt = 0;; ++attempt) {
        bool removed_meanwhile = false;
        FileLock lock = lock_once(path, removed_meanwhile);
        if (!removed_meanwhile)
            return lock;
        if (attempt == 10) {
            lock.error = "it keeps being removed";
            return lock;
        }
    }
}

void unlock_file(FileLock& lock, const std::string& path)
{
    if (lock.state != FileLock::State::Held)
        return;
    // Removed while still held: no one can take the old file after this.
    ::unlink(path.c_str());
    ::close(static_cast<int>(lock.handle));  // drops the flock
    lock.handle = -1;
    lock.state = FileLock::State::Failed;
}

}  // namespace platform
