/*
 * Start-up helpers that turn stored texts into bounded values, build the library folder path, load
 * the built-in icon and write the executable name and version into the profile settings.
 */
#include "program_start.h"

#include "app_version.h"
#include "device/settings_schema.h"

int account_rows_from_setting(const QString& text)
{
    bool ok = false;
    // Read as a 64-bit number so that a text beyond int, such as "9999999999", still parses and is
    // capped at max_account_rows; "0", "-3" or "abc" give default_account_rows.
    const qlonglong rows = text.trimmed().toLongLong(&ok);
    if (!ok || rows < 1)
        return default_account_rows;
    return rows > max_account_rows ? max_account_rows : static_cast<int>(rows);
}

std::string library_folder_for(const std::string& program_folder)
{
#ifdef _WIN32
    return program_folder + "\\bin";
#else
    return program_folder + "/bin";
#endif
}

bool record_program_identity(const QString& executable_name)
{
    // Both writes are tried before the results are combined, so a failed first write does not skip
    // the second.
    const bool name_written =
        setting_keys::write_profile_setting(setting_keys::executable, executable_name.toStdString());
    const bool version_written =
        setting_keys::write_profile_setting(setting_keys::version, app_version.toStdString());
    return name_written && version_written;
}

QIcon program_icon()
{
    // The resource lives in a static library: it is registered when first asked for.
    Q_INIT_RESOURCE(velmora);
    return QIcon(QStringLiteral(":/velmora/Velmora.ico"));
}

std::optional<QPoint> restorable_window_position(const QString& x, const QString& y)
{
    bool x_ok = false;
    bool y_ok = false;
    const int px = x.toInt(&x_ok);
    const int py = y.toInt(&y_ok);
    // Example: x "100" and y "50" give QPoint(100, 50); x "1720", y "0" or a non-number in either
    // gives nothing.
    if (!x_ok || !y_ok || px < 1 || px > 1719 || py < 1 || py > 999)
        return std::nullopt;
    return QPoint(px, py);
}
