// Linked into the test programs whose code starts background threads (a deployment's
// server thread and its adb): the program waits for them after its last test. Ended while
// such a thread starts a child, a process can hang in its own end under wine.

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/background_threads.h"
#include "test_support/timing.h"

namespace {

class BackgroundThreadsEnd : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (!platform::wait_for_background_threads(test_support::kHangGuard))
            std::fprintf(stderr, "background threads still running at the program's end\n");
    }
};

::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new BackgroundThreadsEnd);

}  // namespace
