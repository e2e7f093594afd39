// Linked into the test programs whose code starts background threads (a deployment's
// server thread and its adb): the program waits for them after its last test. Ended while
// such a thread starts a child, a process can hang in its own end under wine.

#include <gtest/gtest.h>

#include "platform/background_threads.h"
#include "test_support/timing.h"

namespace {

class BackgroundThreadsEnd : public ::testing::Environment {
public:
    void TearDown() override
    {
        // Still running after the hang guard: a test left one behind, which the run reports.
        EXPECT_TRUE(platform::wait_for_background_threads(test_support::kHangGuard))
            << "background threads still running at the program's end";
    }
};

::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new BackgroundThreadsEnd);

}  // namespace
