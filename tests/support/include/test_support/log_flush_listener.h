#pragma once
// Prints the log's queued lines before a test's result line, so that what a test's code
// logged stands between its "[ RUN ]" and "[ OK ]"/"[ FAILED ]" lines. The wine runner
// reads a failed case's own output there (cmake/run-under-wine.sh).

#include <chrono>

#include <gtest/gtest.h>

#include "platform/log.h"

namespace test_support {

class LogFlushListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        platform::log::flush(std::chrono::seconds(5));
    }
};

// Call after InitGoogleTest. gtest calls the result printer's OnTestEnd after this one's.
inline void flush_log_after_each_test()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new LogFlushListener);
}

}  // namespace test_support
