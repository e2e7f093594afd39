#include <gtest/gtest.h>

#include <QCoreApplication>

// The bot's lock rules tell its own thread (here the main thread) from the worker's.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
