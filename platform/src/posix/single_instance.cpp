/*
 * Takes a per-user exclusive flock on a file named after the given name, so a second process using
 * the same name finds it held. The lock lasts as long as the SingleInstance, because only Lock's
 * destructor closes the descriptor.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdlib>

namespace platform {
namespace {

// The name as a file name: letters and digits kept, everything else a dash.
std::string lock_file_path(const std::string& name)
{
    std::string file;
    for (unsigned char c : name)
        file += std::isalnum(c) ? static_cast<char>(c) : '-';
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime && *runtime ? runtime : "/tmp";
    return folder + "/" + file + "-" + std::to_string(::getuid()) + ".lock";
}

}  // namespace

struct SingleInstance::Lock {
    int fd = -1;
    ~Lock()
    {
        if (fd >= 0)
            ::close(fd);  // releases the flock
    }
};

SingleInstance::SingleInstance(const std::string& name) : lock_(std::make_unique<Lock>())
{
    // When opening or locking fails for any other reason, state_ keeps its initial value.
    lock_->fd = ::open(lock_file_path(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_->fd < 0)
        return;
    if (::flock(lock_->fd, LOCK_EX | LOCK_NB) == 0)
        state_ = State::Held;
    else if (errno == EWOULDBLOCK)
        state_ = State::AlreadyRunning;
}

SingleInstance::~SingleInstance() = default;

}  // namespace platform
