#include <gtest/gtest.h>

#include <QCoreApplication>

#include "test_support/crash_report.h"
#include "test_support/log_flush_listener.h"

// The bot's lock rules tell its own thread (here the main thread) from the worker's.
int main(int argc, char** argv)
{
    test_support::report_crashes_briefly();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    test_support::flush_log_after_each_test();
    return RUN_ALL_TESTS();
}
