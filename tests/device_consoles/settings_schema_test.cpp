/*
 * Checks the schema of the main settings file and the devices file: which keys exist, which use
 * the profile path, what each reads before and after a write, and how device, map and stat key
 * names are built and stored. Each test gets its own TempDir as the working directory through
 * CwdScope, so relative names such as settings_file resolve inside it and start empty.
 */
#include "device/settings_schema_access.h"

#include <gtest/gtest.h>

#include <set>

#include "console_test_support.h"
#include "device/ini.h"
#include "device/settings_access.h"
#include "test_support/fake_program.h"

using consoles_test::CwdScope;
using test_support::read_file;
using test_support::TempDir;
using namespace setting_keys;

namespace {

// Converts a UTF-8 literal for the Qt calls below.
QString q(const char* s) { return QString::fromUtf8(s); }

// Builds "group/name", for example "settings/Executable". It serves both as the set entry and as
// the failure message.
std::string id(const SettingsKey& key) { return std::string(key.group) + "/" + key.name; }

}  // namespace

TEST(SettingsSchema, OnlyTheSharedAndSecretKeysUseTheProfilePath)
{
    // Each of these twelve keys must have Access::Profile, and no other key may.
    const std::set<std::string> profile_keys = {
        "settings/Executable", "settings/numberTabs", "settings/runned",
        "settings/last_status_update", "version/version", "accounts/username",
        "accounts/password", "accounts/password_key", "Notification/telegram_bot_token",
        "network/ca_file", "network/connect_timeout_ms", "network/transfer_timeout_ms",
    };
    std::set<std::string> seen;
    for (const SettingsKey& key : settings_file_keys()) {
        // insert's second is false for a key met before, so a duplicate fails and names itself.
        EXPECT_TRUE(seen.insert(id(key)).second) << id(key);
        // Checks both directions: a Profile key missing from the set fails, and so does a listed
        // key with another access.
        EXPECT_EQ(key.access == Access::Profile, profile_keys.count(id(key)) == 1) << id(key);
    }
    // 29 distinct keys, so 17 keep the non-profile access.
    EXPECT_EQ(seen.size(), 29u);
    EXPECT_EQ(seen.count("Notification/telegram_id_link"), 1u);
}

TEST(SettingsSchema, EveryKeyReadsItsDefaultUntilWrittenAndThenWhatWasWritten)
{
    TempDir dir;
    CwdScope cwd(dir.path());
    // The file does not exist yet, so every read below falls back; a null fallback reads as an
    // empty string.
    QSettings settings(q(settings_file), QSettings::IniFormat);
    for (const SettingsKey& key : settings_file_keys())
        EXPECT_EQ(read_setting(settings, key), q(key.fallback ? key.fallback : "")) << id(key);
    EXPECT_EQ(read_setting(settings, number_tabs), "5");
    EXPECT_EQ(read_setting(settings, emulator), "LDPlayer");

    for (const SettingsKey& key : settings_file_keys())
        ASSERT_TRUE(write_setting(settings, key, QString::fromStdString("v-" + id(key)))) << id(key);
    for (const SettingsKey& key : settings_file_keys()) {
        const std::string expected = "v-" + id(key);
        EXPECT_EQ(read_setting(settings, key).toStdString(), expected);
        // One file: each path reads what the other wrote.
        EXPECT_EQ(ini_read(settings_file, key.group, key.name, "?"), expected) << id(key);
        // The "?" default would show through if this reader missed the value.
        EXPECT_EQ(settings_value(settings, q(key.group), q(key.name), "?").toStdString(), expected);
    }
    // The profile path reads what the QSettings object wrote, and the next two lines check the
    // reverse direction.
    EXPECT_EQ(read_profile_setting(runned), "v-settings/runned");
    ASSERT_TRUE(write_profile_setting(runned, "0"));
    EXPECT_EQ(read_setting(settings, runned), "0");
    // Checks the raw file for the section header with a CRLF line end.
    EXPECT_NE(read_file(dir.file(settings_file)).find("[Notification]\r\n"), std::string::npos);
}

TEST(SettingsSchema, AccountKeysOfDevicesIni)
{
    TempDir dir;
    CwdScope cwd(dir.path());
    // Creates the "settings" folder in the temporary directory before devices_file is written.
    ASSERT_TRUE(create_directory("settings"));
    QSettings devices(q(devices_file), QSettings::IniFormat);
    const QString device = QString::fromStdString(device_name(1));
    EXPECT_EQ(device, "Wexa(1)");
    EXPECT_EQ(map_key(1, map::name), "Map 1_name");
    EXPECT_EQ(map_key(5, map::click_y), "Map 5_clickmap_Y");
    EXPECT_EQ(stat_place_key(stat_names[4]), "Command_stt");
    EXPECT_EQ(stat_max_key(stat_names[0]), "Strength_maxvalue");
    EXPECT_EQ(map_keys().size(), 8u);

    std::set<std::string> names;
    for (const AccountKey& key : account_keys())
        EXPECT_TRUE(names.insert(key.name).second) << key.name;
    EXPECT_EQ(names.size(), 17u);
    // The two defaults differ, so the server key needs one value per side.
    EXPECT_STREQ(account::server.panel_default, "Public1");
    EXPECT_STREQ(account::server.bot_default, "Lorencia");

    ASSERT_TRUE(set_settings_value(devices, device, q(account::power_saving.name), "1"));
    ASSERT_TRUE(set_settings_value(devices, device, QString::fromStdString(map_key(1, map::name)),
                                   "Devias"));
    // The name is written as "auto_ctrlF" but read here as "auto_CtrlF", so this lookup ignores
    // letter case.
    EXPECT_EQ(settings_value(devices, device, "auto_CtrlF", "0"), "1");
    // The exact bytes: "(" and ")" in the section and the blank in the key are percent-escaped,
    // lines end in CRLF, and keys keep their write order.
    EXPECT_EQ(read_file(dir.file(devices_file)),
              "[Wexa%281%29]\r\nauto_ctrlF=1\r\nMap%201_name=Devias\r\n");
}
