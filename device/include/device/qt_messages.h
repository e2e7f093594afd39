#pragma once
// Qt's debug, warning and error messages, Qt's own included, as lines of the program's log.
// Each subsystem writes through its own category, qCDebug(log_bot) << ..., so that the
// log's switch can pick its lines; Qt's own messages go to the program's subsystem.

#include <QLoggingCategory>

#include "platform/log.h"

Q_DECLARE_LOGGING_CATEGORY(log_adb)
Q_DECLARE_LOGGING_CATEGORY(log_consoles)
Q_DECLARE_LOGGING_CATEGORY(log_memserver)
Q_DECLARE_LOGGING_CATEGORY(log_service)
Q_DECLARE_LOGGING_CATEGORY(log_bot)
Q_DECLARE_LOGGING_CATEGORY(log_window)
Q_DECLARE_LOGGING_CATEGORY(log_updater)
Q_DECLARE_LOGGING_CATEGORY(log_app)
Q_DECLARE_LOGGING_CATEGORY(log_system)

// Installs the message handler; messages of no subsystem's category go to `subsystem`.
// Called once, early in main.
void forward_qt_messages(platform::log::Subsystem subsystem);
