/*
 * Checks that forward_qt_messages routes Qt logging into the platform log. Each message keeps its
 * level, carries the instance set by an InstanceScope, and lands in the subsystem of its logging
 * category; uncategorized messages go to the subsystem passed in. Each test calls
 * qInstallMessageHandler(nullptr) before checking, so Qt's default handler is back before the
 * records are compared.
 */
#include "device/qt_messages.h"

#include <gtest/gtest.h>

#include <QDebug>

#include "test_support/log_recorder.h"

TEST(QtMessages, ReachTheLogWithTheirLevelAndTheThreadsInstance)
{
    forward_qt_messages(platform::log::Subsystem::updater);
    test_support::LogRecorder log;
    {
        // The instance applies only inside this block; the qCritical after it has an empty
        // instance, which gives the double blank in the last expected line.
        const platform::log::InstanceScope instance("Wexa(2)");
        qDebug() << "checked";
        qWarning().noquote() << "Download failed:" << "timeout";
    }
    qCritical("no instance");
    qInstallMessageHandler(nullptr);

    // Indexed by the level's integer value in debug, info, warning, error order; qCritical comes
    // out as error.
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

TEST(QtMessages, EachSubsystemsCategoryReachesItsSubsystem)
{
    using platform::log::Subsystem;
    forward_qt_messages(Subsystem::app);
    test_support::LogRecorder log;
    // A Qt category with no subsystem of its own ends in app, like the plain qWarning below.
    const QLoggingCategory qt_own("qt.network.ssl");
    qCDebug(log_bot) << "bot";
    qCWarning(log_adb) << "adb";
    qCDebug(log_window) << "window";
    qCCritical(log_updater) << "updater";
    qCDebug(log_consoles) << "consoles";
    qCDebug(log_memserver) << "memserver";
    qCDebug(log_service) << "service";
    qCDebug(log_system) << "system";
    qCDebug(log_app) << "app";
    qCWarning(qt_own) << "qt";
    qWarning() << "default";
    qInstallMessageHandler(nullptr);

    std::vector<std::string> lines;
    for (const auto& record : log.records())
        lines.push_back(std::string(platform::log::subsystem_name(record.subsystem)) + " " + record.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"bot bot", "adb adb", "window window", "updater updater",
                                               "consoles consoles", "memserver memserver",
                                               "service service", "system system", "app app",
                                               "app qt", "app default"}));
}
