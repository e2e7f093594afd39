/*
 * Routes Qt's log messages into the platform log. Each category is named "velmora." followed by a
 * subsystem name, and forward maps a message's category back to that subsystem, falling back to
 * the subsystem given to forward_qt_messages. Calling forward_qt_messages sets that fallback and
 * installs the handler for the whole process.
 */
#include "device/qt_messages.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string_view>

// A category's name is "velmora." and its subsystem's name.
Q_LOGGING_CATEGORY(log_adb, "velmora.adb")
Q_LOGGING_CATEGORY(log_consoles, "velmora.consoles")
Q_LOGGING_CATEGORY(log_memserver, "velmora.memserver")
Q_LOGGING_CATEGORY(log_service, "velmora.service")
Q_LOGGING_CATEGORY(log_bot, "velmora.bot")
Q_LOGGING_CATEGORY(log_window, "velmora.window")
Q_LOGGING_CATEGORY(log_updater, "velmora.updater")
Q_LOGGING_CATEGORY(log_app, "velmora.app")
Q_LOGGING_CATEGORY(log_system, "velmora.system")

namespace {

using platform::log::Subsystem;

// Atomic because Qt may call the handler from any thread while forward_qt_messages changes the
// value.
std::atomic<Subsystem> qt_subsystem{Subsystem::app};

Subsystem subsystem_of(const char* category)
{
    constexpr std::string_view kPrefix = "velmora.";
    if (category && std::strncmp(category, kPrefix.data(), kPrefix.size()) == 0) {
        const std::string_view name = category + kPrefix.size();
        // Every subsystem value from 0 through system is tried, so that range must cover all
        // subsystems. A name that is not found, or a category without the prefix (such as Qt's
        // "default"), uses the fallback.
        for (int i = 0; i <= static_cast<int>(Subsystem::system); ++i) {
            const auto subsystem = static_cast<Subsystem>(i);
            if (platform::log::subsystem_name(subsystem) == name)
                return subsystem;
        }
    }
    return qt_subsystem.load();
}

void forward(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    using platform::log::Level;
    // Critical and fatal messages both become errors.
    const Level level = type == QtDebugMsg     ? Level::debug
                        : type == QtInfoMsg    ? Level::info
                        : type == QtWarningMsg ? Level::warning
                                               : Level::error;
    platform::log::write(subsystem_of(context.category), level, message.toStdString());
    // Qt ends the program after a fatal message: its line must be out first.
    if (type == QtFatalMsg)
        platform::log::flush(std::chrono::seconds(2));
}

}  // namespace

void forward_qt_messages(Subsystem subsystem)
{
    qt_subsystem = subsystem;
    qInstallMessageHandler(forward);
}
