/*
 * Lets a QSettings object name the file and key while reading and writing go through
 * platform::profile, in the INI layout QSettings itself would use. profile_entry turns the
 * settings' current group plus a group and a key into a section and key with QSettings' escaping.
 * settings_value and set_settings_value then read or write that entry directly in
 * settings.fileName(). settings_format registers an INI format whose read handler loads nothing
 * and whose write handler reports failure. files_differ compares two files by MD5.
 */
#include "device/settings_access.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/log.h"
#include "platform/profile.h"

using platform::log::Subsystem;

namespace {

struct ProfileEntry {
    std::string section;
    std::string key;
};

// Where QSettings would put group/key: the first path element is the INI section, the
// rest the key with '/' written as '\'.
ProfileEntry profile_entry(const QSettings& settings, const QString& group, const QString& key)
{
    // Example: current group "a", group "b/c" and key "d" give the path "a/b/c/d", which becomes
    // section "a" and key "b\c\d"; a path with no slash goes to section "General".
    QString path = settings.group();
    for (const QString& part : {group, key}) {
        if (part.isEmpty())
            continue;
        if (!path.isEmpty())
            path += QLatin1Char('/');
        path += part;
    }
    const int slash = path.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {"General", settings_escaped_name(path).toStdString()};
    return {settings_escaped_name(path.left(slash)).toStdString(),
            settings_escaped_name(path.mid(slash + 1)).toStdString()};
}

}  // namespace

QByteArray settings_escaped_name(const QString& name)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Letters, digits, '_', '-' and '.' stay as they are. "a b" gives "a%20b", 'é' (U+00E9) gives
    // "%E9", and a character above U+00FF gives "%U" plus four hex digits, so U+4E2D becomes
    // "%U4E2D".
    for (const QChar qc : name) {
        const ushort ch = qc.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                   (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '.') {
            out += static_cast<char>(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hex[ch / 16];
            out += hex[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(ch >> shift) & 0xF];
        }
    }
    return out;
}

QSettings::Format settings_format()
{
    // The function-local static is registered once, on the first call, and later calls return the
    // same format.
    static const QSettings::Format format = QSettings::registerFormat(
        QStringLiteral("ini"), [](QIODevice&, QSettings::SettingsMap&) { return true; },
        [](QIODevice&, const QSettings::SettingsMap&) { return false; });
    return format;
}

QString settings_value(QSettings& settings, const QString& group, const QString& key,
                       const QString& fallback)
{
    const ProfileEntry e = profile_entry(settings, group, key);
    // Each call opens the file again; the Snapshot overload reads from a copy that is already
    // loaded instead.
    const auto value = platform::profile::read(settings.fileName().toStdString(), e.section, e.key);
    return value ? QString::fromStdString(*value) : fallback;
}

QString settings_value(const platform::profile::Snapshot& file, const QSettings& settings,
                       const QString& group, const QString& key, const QString& fallback)
{
    const ProfileEntry e = profile_entry(settings, group, key);
    const auto value = file.read(e.section, e.key);
    return value ? QString::fromStdString(*value) : fallback;
}

bool set_settings_value(QSettings& settings, const QString& group, const QString& key,
                        const QString& value)
{
    const ProfileEntry e = profile_entry(settings, group, key);
    // Like QSettings, a first write makes the folder.
    QFileInfo(settings.fileName()).absoluteDir().mkpath(QStringLiteral("."));
    return platform::profile::write(settings.fileName().toStdString(), e.section, e.key,
                                    value.toStdString());
}

bool files_differ(const QString& source, const QString& destination)
{
    QFile src(source);
    if (!src.open(QIODevice::ReadOnly)) {
        platform::log::warning(Subsystem::system)
            << "Không thể mở file nguồn: \"" << source.toStdString() << "\"";
        // An unreadable source counts as no difference, while an unreadable destination counts as
        // a difference.
        return false;
    }
    QFile dst(destination);
    if (!dst.open(QIODevice::ReadOnly)) {
        platform::log::warning(Subsystem::system)
            << "Không thể mở file đích: \"" << destination.toStdString() << "\"";
        return true;
    }
    // Both files are read whole into memory before hashing.
    return QCryptographicHash::hash(src.readAll(), QCryptographicHash::Md5) !=
        QCryptographicHash::hash(dst.readAll(), QCryptographicHash::Md5);
}
