#pragma once
// Settings keys read and written with a group each time, and file comparison by digest.
//
// The QSettings object names the file and the group the caller stands in; values go
// through the private-profile store that ini_read and ini_write use, so both ways of
// reaching a file see the same bytes and writers of this process never lose each
// other's keys. Group and key names are written with QSettings' INI escaping.

#include <QSettings>
#include <QString>

#include "platform/profile.h"

// The format to open a settings file with for these functions. QSettings itself never
// reads or writes the file through it, so opening one costs nothing whatever the file's
// size (in INI format it would take the whole file apart first, and again after each
// change of the file).
QSettings::Format settings_format();

QString settings_value(QSettings& settings, const QString& group, const QString& key,
                       const QString& fallback);
// The same from `file`, the settings' file read once for many keys.
QString settings_value(const platform::profile::Snapshot& file, const QSettings& settings,
                       const QString& group, const QString& key, const QString& fallback);

// True once the value is in the file.
bool set_settings_value(QSettings& settings, const QString& group, const QString& key,
                        const QString& value);

// True when the files differ or the destination cannot be read; false when their MD5
// digests are equal or the source cannot be read (there is nothing to copy then).
bool files_differ(const QString& source, const QString& destination);

// A group or key name as QSettings writes it into an INI file ("Wexa(1)" -> "Wexa%281%29").
QByteArray settings_escaped_name(const QString& name);
