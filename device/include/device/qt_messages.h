#pragma once
// Qt's debug, warning and error messages, Qt's own included, as lines of the program's log.

#include "platform/log.h"

// Installs the message handler; the lines go to `subsystem`. Called once, early in main.
void forward_qt_messages(platform::log::Subsystem subsystem);
