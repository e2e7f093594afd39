/*
 * Turns each account setting into a key of the account's group in the devices file and reads or
 * writes it there through settings_value and set_settings_value. Map keys are the map tab's text
 * followed by the key's suffix. Account keys use their name and fall back to the panel default.
 * Reads come either straight from the QSettings or from a Snapshot read once for many keys, while
 * writes always go to the QSettings and report whether they were stored. The walking-path text,
 * the start-level duplicate search, the add-points order and the copying between accounts are
 * built on these calls.
 */
#include "account_settings.h"

#include "device/proxy_text.h"
#include "device/settings_access.h"

namespace account_settings {
namespace {

QString panel_default(const setting_keys::AccountKey& key)
{
    // A key with no panel default reads as empty when it is absent.
    return QString::fromUtf8(key.panel_default ? key.panel_default : "");
}

}  // namespace

QString map_key(const QString& map_tab, const setting_keys::MapKey& key)
{
    return map_tab + QString::fromUtf8(key.suffix);
}

QString map_value(QSettings& devices, const QString& device, const QString& map_tab,
                  const setting_keys::MapKey& key)
{
    return settings_value(devices, device, map_key(map_tab, key), QString::fromUtf8(key.fallback));
}

QString map_value(const platform::profile::Snapshot& file, const QSettings& devices,
                  const QString& device, const QString& map_tab, const setting_keys::MapKey& key)
{
    return settings_value(file, devices, device, map_key(map_tab, key),
                          QString::fromUtf8(key.fallback));
}

bool set_map_value(QSettings& devices, const QString& device, const QString& map_tab,
                   const setting_keys::MapKey& key, const QString& value)
{
    return set_settings_value(devices, device, map_key(map_tab, key), value);
}

QString value(QSettings& devices, const QString& device, const setting_keys::AccountKey& key)
{
    return settings_value(devices, device, QString::fromUtf8(key.name), panel_default(key));
}

QString value(const platform::profile::Snapshot& file, const QSettings& devices,
              const QString& device, const setting_keys::AccountKey& key)
{
    return settings_value(file, devices, device, QString::fromUtf8(key.name), panel_default(key));
}

bool set_value(QSettings& devices, const QString& device, const setting_keys::AccountKey& key,
               const QString& value)
{
    return set_settings_value(devices, device, QString::fromUtf8(key.name), value);
}

QStringList split_path(const QString& stored)
{
    // Example: "1|2__3|4_" gives ["1|2", "3|4"].
    return stored.split(QLatin1Char('_'), Qt::SkipEmptyParts);
}

QString join_path(const QStringList& points)
{
    // An empty list joins to an empty text.
    return points.join(QLatin1Char('_'));
}

std::optional<int> map_with_start_level(QSettings& devices, const QString& device,
                                        const QString& map_tab, const QString& level)
{
    bool ok = false;
    // Both sides are trimmed before toInt, so " 30 " and "30" count as the same level.
    const int wanted = level.trimmed().toInt(&ok);
    if (!ok || wanted == 0)
        return std::nullopt;
    // Maps are checked from 1 upward and the first match is returned; the asking map is skipped by
    // comparing tab texts.
    for (int n = 1; n <= setting_keys::map_count; ++n) {
        const QString tab = QString::fromStdString(setting_keys::map_tab_text(n));
        if (tab == map_tab)
            continue;
        bool other_ok = false;
        // Each other map's level is read straight from the file, not from the widgets.
        const int other =
            map_value(devices, device, tab, setting_keys::map::level).trimmed().toInt(&other_ok);
        if (other_ok && other == wanted)
            return n;
    }
    return std::nullopt;
}

AddPointsRows add_points_rows(const platform::profile::Snapshot& file, const QSettings& devices,
                              const QString& device)
{
    AddPointsRows rows;
    int index = 0;
    for (const char* stat : setting_keys::stat_names) {
        const QString name = QString::fromUtf8(stat);
        // The default place is the stat's position in stat_names, so an account with no stored
        // order shows the stats in that order.
        const int place =
            settings_value(file, devices, device,
                           QString::fromStdString(setting_keys::stat_place_key(stat)),
                           QString::number(index))
                .toInt();
        ++index;
        // Example: a place of 7 or -1 leaves the stat out; a later stat with place 2 replaces an
        // earlier one in row 2.
        if (place < 0 || place >= static_cast<int>(rows.size()))
            continue;
        const QString max = settings_value(
            file, devices, device, QString::fromStdString(setting_keys::stat_max_key(stat)),
            QString::fromUtf8(setting_keys::stat_max_default));
        // toInt makes a non-numeric max show as "0".
        rows[static_cast<size_t>(place)] = AddPointsRow{name, QString::number(max.toInt())};
    }
    return rows;
}

bool is_acceptable_proxy(const QString& text)
{
    return text.isEmpty() || read_proxy_text(text.toStdString()).refusal == ProxyPart::None;
}

bool copy_settings(QSettings& devices, const QString& from, const QString& to, bool train,
                   bool refine)
{
    if (train) {
        for (int n = 1; n <= setting_keys::map_count; ++n) {
            const QString tab = QString::fromStdString(setting_keys::map_tab_text(n));
            for (const setting_keys::MapKey& key : setting_keys::map_keys()) {
                // Copies every map key of every map tab; a failure stops the copy, and the keys
                // written before it stay written.
                if (!set_map_value(devices, to, tab, key, map_value(devices, from, tab, key)))
                    return false;
            }
        }
    }
    if (refine) {
        using namespace setting_keys::account;
        // Only these six refine keys are copied.
        for (const setting_keys::AccountKey& key :
             {refine_on_slots, refine_slots, only_sell, refine_on_timer, refine_timer_minutes,
              sell_1_zen}) {
            if (!set_value(devices, to, key, value(devices, from, key)))
                return false;
        }
    }
    return true;
}

}  // namespace account_settings
