// Settings keys through the QSettings-facing access: any group, key and value that is
// accepted reads back exactly through both access paths, names are stored where QSettings
// itself stores them, and a refused write leaves the file as it was.

#include <fuzzer/FuzzedDataProvider.h>

#include <QSettings>

#include "device/ini.h"
#include "device/settings_access.h"
#include "fuzz_support.h"

namespace {

fuzz::ScratchDir scratch;

QString utf8(const std::string& bytes) { return QString::fromUtf8(bytes.data(), int(bytes.size())); }

// QSettings reads a key of a plain value written by this access under the same name.
void check_names_match_qsettings(const QString& group, const QString& key)
{
    static int round = 0;
    // A fresh file each time: QSettings caches what it read per file name.
    const QString file = QString::fromStdString(scratch.file("names" + std::to_string(round++) + ".ini"));
    QSettings settings(file, QSettings::IniFormat);
    if (!set_settings_value(settings, group, key, "v"))
        return;
    QSettings reader(file, QSettings::IniFormat);
    FUZZ_CHECK(reader.value(group + "/" + key).toString() == "v");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const QString group = utf8(data.ConsumeRandomLengthString(16));
    const QString key = utf8(data.ConsumeRandomLengthString(16));
    const QString value = utf8(data.ConsumeRemainingBytesAsString());

    scratch.clear();
    const std::string file = scratch.file("settings.ini");
    fuzz::write_whole(file, "[settings]\r\nPC_Name=Client\r\n");
    QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    if (!set_settings_value(settings, group, key, value)) {
        FUZZ_CHECK(fuzz::read_whole(file) == "[settings]\r\nPC_Name=Client\r\n");
        return 0;
    }
    FUZZ_CHECK(settings_value(settings, group, key, "default") == value);
    FUZZ_CHECK(settings.group().isEmpty());

    // Plain names (no group separators '/' or '\\', not QSettings' own General group) are stored under
    // QSettings' escaping, where ini_read finds them too.
    auto plain_name = [](const QString& name) {
        return !name.isEmpty() && !name.contains('/') && !name.contains('\\');
    };
    const bool plain = plain_name(group) && plain_name(key) &&
                       group.compare("General", Qt::CaseInsensitive) != 0;
    if (plain) {
        FUZZ_CHECK(ini_read(file, settings_escaped_name(group).toStdString(),
                            settings_escaped_name(key).toStdString(), "default") ==
                   value.toStdString());
        check_names_match_qsettings(group, key);
    }
    return 0;
}
