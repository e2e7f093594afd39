#pragma once

#include <QString>

// The version of this program: in the main window's title, in settings/settings.ini for
// the updater, and in the service's update check.
inline const QString app_version = QStringLiteral("1.0.2.3");
