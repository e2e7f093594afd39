#pragma once
// A real child process that a test starts and ends.

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// A child started from `program` with `args`; killed and collected when the object goes
// unless it has ended and been collected before.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;

    pid_t pid() const { return pid_; }
    // Waits up to `ms` for the child to end; true when it ended (and was collected).
    bool wait_for_exit(int ms);
    bool running();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace test_support
