/*
 * Moves ownership of a child between objects and checks whether it still runs.
 */
#include "test_support/child_process.h"

namespace test_support {

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_)
{
    // The moved-from object forgets the child, so its destructor kills nothing.
    other.pid_ = -1;
    other.reaped_ = true;
}

bool ChildProcess::running() { return !wait_for_exit(0); }

}  // namespace test_support
