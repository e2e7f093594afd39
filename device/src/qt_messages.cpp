#include "device/qt_messages.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>

namespace {

std::atomic<platform::log::Subsystem> qt_subsystem{platform::log::Subsystem::app};

void forward(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    using platform::log::Level;
    const Level level = type == QtDebugMsg     ? Level::debug
                        : type == QtInfoMsg    ? Level::info
                        : type == QtWarningMsg ? Level::warning
                                               : Level::error;
    platform::log::write(qt_subsystem.load(), level, message.toStdString());
    // Qt ends the program after a fatal message: its line must be out first.
    if (type == QtFatalMsg)
        platform::log::flush(std::chrono::seconds(2));
}

}  // namespace

void forward_qt_messages(platform::log::Subsystem subsystem)
{
    qt_subsystem = subsystem;
    qInstallMessageHandler(forward);
}
