#pragma once
// One running copy of a program: a named lock held for as long as the object lives.

#include <memory>
#include <string>

namespace platform {

class SingleInstance {
public:
    enum class State {
        Held,            // this process holds the lock now
        AlreadyRunning,  // another holder has it
        Unavailable,     // the lock could not be made; nothing is known of other copies
    };

    // Windows: the named mutex CreateMutexW(nullptr, TRUE, name), ERROR_ALREADY_EXISTS
    // meaning another copy. Linux: an exclusive flock on a file named after `name` in the
    // user's runtime folder (or the temporary folder), released when the process ends.
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    State state() const { return state_; }

private:
    struct Lock;
    std::unique_ptr<Lock> lock_;
    State state_ = State::Unavailable;
};

}  // namespace platform
