/*
 * Reads and writes a schema key through a QSettings object, choosing the route by the key's
 * access. Profile keys go through ini_read and ini_write on the settings file; every other access
 * goes through settings_value and set_settings_value with QSettings' key escaping.
 */
#include "device/settings_schema_access.h"

#include "device/ini.h"
#include "device/settings_access.h"

QString read_setting(QSettings& settings, const setting_keys::SettingsKey& key)
{
    const char* fallback = key.fallback ? key.fallback : "";
    // Both routes use settings.fileName(), but the settings' current group and the escaping apply
    // only on the second route.
    if (key.access == setting_keys::Access::Profile)
        return QString::fromStdString(
            ini_read(settings.fileName().toStdString(), key.group, key.name, fallback));
    return settings_value(settings, QString::fromUtf8(key.group), QString::fromUtf8(key.name),
                          QString::fromUtf8(fallback));
}

bool write_setting(QSettings& settings, const setting_keys::SettingsKey& key,
                   const QString& value)
{
    if (key.access == setting_keys::Access::Profile)
        return ini_write(settings.fileName().toStdString(), key.group, key.name,
                         value.toStdString());
    return set_settings_value(settings, QString::fromUtf8(key.group),
                              QString::fromUtf8(key.name), value);
}
