#pragma once
// An exclusive lock on a file, held on an open handle: the system drops it when the holder's
// process ends, however it ends. What the file holds plays no part.

#include <cstdint>
#include <string>

namespace platform {

struct FileLock {
    enum class State {
        Held,           // this process holds it now
        HeldElsewhere,  // another open handle holds it
        Failed,         // the file could not be opened or locked; see error
    };
    State state = State::Failed;
    std::intptr_t handle = -1;  // the open file while Held
    std::string error;
};

// Opens the regular file at `path`, making it when missing, and locks it without waiting
// (flock on POSIX, LockFileEx on Windows). A link, a folder or a device is Failed.
FileLock lock_file(const std::string& path);
// Removes the file at `path`, drops the lock and closes the file; nothing when it is not
// held. A holder that ended without it leaves the file, unlocked (on Windows the system
// removes it).
void unlock_file(FileLock& lock, const std::string& path);

}  // namespace platform
