#pragma once
// The settings of one account in settings/devices.ini as the per-account panel and the
// Copy Settings dialog see them: training maps, walking paths, start levels, add-points
// order and the proxy text.

#include <QSettings>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

#include "device/settings_schema.h"
#include "platform/profile.h"

namespace account_settings {

// "Map 1"_name and the like, as the file names them.
QString map_key(const QString& map_tab, const setting_keys::MapKey& key);

QString map_value(QSettings& devices, const QString& device, const QString& map_tab,
                  const setting_keys::MapKey& key);
// The same from `file`, devices' file read once for many keys.
QString map_value(const platform::profile::Snapshot& file, const QSettings& devices,
                  const QString& device, const QString& map_tab, const setting_keys::MapKey& key);
bool set_map_value(QSettings& devices, const QString& device, const QString& map_tab,
                   const setting_keys::MapKey& key, const QString& value);

// An account key with the panel's default.
QString value(QSettings& devices, const QString& device, const setting_keys::AccountKey& key);
QString value(const platform::profile::Snapshot& file, const QSettings& devices,
              const QString& device, const setting_keys::AccountKey& key);
bool set_value(QSettings& devices, const QString& device, const setting_keys::AccountKey& key,
               const QString& value);

// A walking path: points "x|y" joined by "_"; empty parts are dropped.
QStringList split_path(const QString& stored);
QString join_path(const QStringList& points);

// The number (1 to 5) of another map of the account whose start level is the same
// number as `level`; none when `level` is not a number, is 0, or no other map has it.
std::optional<int> map_with_start_level(QSettings& devices, const QString& device,
                                        const QString& map_tab, const QString& level);

// What one row of the add-points table shows: a stat and its highest value.
struct AddPointsRow {
    QString stat;
    QString max_value;
};
using AddPointsRows = std::array<std::optional<AddPointsRow>, 5>;

// The rows as the stored places put them: a place outside 0 to 4 hides its stat, and of
// two stats on one place the later takes the row; a row no stat takes is empty.
AddPointsRows add_points_rows(const platform::profile::Snapshot& file, const QSettings& devices,
                              const QString& device);

// True for an empty text (no proxy) and for a proxy text the instance's commands take.
bool is_acceptable_proxy(const QString& text);

// Copies the account's training maps and/or its refine options to another account;
// keys the source lacks are written with their defaults. False at the first key the file
// refuses.
bool copy_settings(QSettings& devices, const QString& from, const QString& to, bool train,
                   bool refine);

}  // namespace account_settings
