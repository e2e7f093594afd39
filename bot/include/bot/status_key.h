#pragma once
// The values a bot reports for its account's row in the main window.

#include <QString>

enum class StatusKey { Status, Map, Level, Name, PosX, PosY, Slots };

// The key the worker and the window know the value by.
QString status_key_text(StatusKey key);

// The key of the account's device name in the status and logger maps of its worker; the
// logger map carries its line under the Status key.
QString device_key_text();
