#pragma once
// Keys of settings/settings.ini read and written through the access path each one uses,
// in the file that the caller's QSettings object names.

#include <QSettings>
#include <QString>

#include "device/settings_schema.h"

// The key's value, or its default while unset (empty for a default of the deployment).
QString read_setting(QSettings& settings, const setting_keys::SettingsKey& key);

// True once the value is in the file.
bool write_setting(QSettings& settings, const setting_keys::SettingsKey& key,
                   const QString& value);
