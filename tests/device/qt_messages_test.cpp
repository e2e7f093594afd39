#include "device/qt_messages.h"

#include <gtest/gtest.h>

#include <QDebug>

#include "test_support/log_recorder.h"

TEST(QtMessages, ReachTheLogWithTheirLevelAndTheThreadsInstance)
{
    forward_qt_messages(platform::log::Subsystem::updater);
    test_support::LogRecorder log;
    {
        const platform::log::InstanceScope instance("Wexa(2)");
        qDebug() << "checked";
        qWarning().noquote() << "Download failed:" << "timeout";
    }
    qCritical("no instance");
    qInstallMessageHandler(nullptr);

    const char* const levels[] = {"debug", "info", "warning", "error"};
    std::vector<std::string> lines;
    for (const auto& record : log.records()) {
        EXPECT_EQ(record.subsystem, platform::log::Subsystem::updater);
        lines.push_back(levels[static_cast<int>(record.level)] + (" " + record.instance) + " " +
                        record.text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"debug Wexa(2) checked",
                                               "warning Wexa(2) Download failed: timeout",
                                               "error  no instance"}));
}
