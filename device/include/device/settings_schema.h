#pragma once
// Every group, key and default of settings/settings.ini and settings/devices.ini, and the
// way each key of settings/settings.ini is reached. Both files are relative to the
// working folder. Group and key names match without regard to letter case either way.

#include <string>
#include <vector>

namespace setting_keys {

inline constexpr const char* settings_file = "settings/settings.ini";
inline constexpr const char* devices_file = "settings/devices.ini";

enum class Access {
    Profile,   // ini_read / ini_write, names as they stand
    Settings,  // settings_value / set_settings_value, names in QSettings' escaping
};

// One key of settings/settings.ini. `fallback` is what a reader gets while the key is
// unset; nullptr where the default is a value of the deployment that the reader brings
// (the service client's build values for password_key and telegram_bot_token).
struct SettingsKey {
    const char* group;
    const char* name;
    const char* fallback;
    Access access;
};

// [settings]
inline constexpr SettingsKey executable{"settings", "Executable", "", Access::Profile};
inline constexpr SettingsKey pc_name{"settings", "PC_Name", "", Access::Settings};
inline constexpr SettingsKey emulator{"settings", "Emulator", "LDPlayer", Access::Settings};
inline constexpr SettingsKey saved_dnconsole_path{"settings", "DNConsole_Path", "",
                                                  Access::Settings};
inline constexpr SettingsKey saved_nox_console_path{"settings", "NoxConsole_Path", "",
                                                    Access::Settings};
inline constexpr SettingsKey number_tabs{"settings", "numberTabs", "5", Access::Profile};
inline constexpr SettingsKey auto_mode{"settings", "auto_Mode", "train", Access::Settings};
inline constexpr SettingsKey time_to_stop{"settings", "timetostop", "2", Access::Settings};
inline constexpr SettingsKey windows_in_column{"settings", "numberWindowsInColumn", "4",
                                               Access::Settings};
inline constexpr SettingsKey combine_pos_x{"settings", "combinePosX", "0", Access::Settings};
inline constexpr SettingsKey combine_pos_y{"settings", "combinePosY", "0", Access::Settings};
inline constexpr SettingsKey current_fps{"settings", "currentFPS", "", Access::Settings};
inline constexpr SettingsKey run_all_start{"settings", "run_all_start", "1", Access::Settings};
inline constexpr SettingsKey run_all_end{"settings", "run_all_end", "25", Access::Settings};
inline constexpr SettingsKey last_status_update{"settings", "last_status_update", "",
                                                Access::Profile};
inline constexpr SettingsKey runned{"settings", "runned", "0", Access::Profile};

// [version]
inline constexpr SettingsKey version{"version", "version", "", Access::Profile};

// [GUI]
inline constexpr SettingsKey gui_pos_x{"GUI", "GUI_pos_x", "0", Access::Settings};
inline constexpr SettingsKey gui_pos_y{"GUI", "GUI_pos_y", "0", Access::Settings};

// [accounts]
inline constexpr SettingsKey username{"accounts", "username", "", Access::Profile};
inline constexpr SettingsKey password{"accounts", "password", "", Access::Profile};
inline constexpr SettingsKey password_key{"accounts", "password_key", nullptr, Access::Profile};

// [Notification]
inline constexpr SettingsKey telegram_id{"Notification", "telegram_ID", "", Access::Settings};
inline constexpr SettingsKey telegram_pk{"Notification", "telegram_PK", "0", Access::Settings};
inline constexpr SettingsKey telegram_bot_token{"Notification", "telegram_bot_token", nullptr,
                                                Access::Profile};
inline constexpr SettingsKey telegram_id_link{"Notification", "telegram_id_link", "",
                                              Access::Settings};

// [network]: how the service client reaches the web service (the CA file that vouches
// for its certificate, and the time limits of a request in milliseconds).
inline constexpr SettingsKey network_ca_file{"network", "ca_file", "", Access::Profile};
inline constexpr SettingsKey network_connect_timeout{"network", "connect_timeout_ms", "10000",
                                                     Access::Profile};
inline constexpr SettingsKey network_transfer_timeout{"network", "transfer_timeout_ms", "30000",
                                                      Access::Profile};

// Every key of settings/settings.ini, group by group.
const std::vector<SettingsKey>& settings_file_keys();

// The value through the private-profile path (Access::Profile keys), or `fallback` when
// unset; `fallback` defaults to the key's own.
std::string read_profile_setting(const SettingsKey& key);
std::string read_profile_setting(const SettingsKey& key, const std::string& fallback);
bool write_profile_setting(const SettingsKey& key, const std::string& value);

// settings/devices.ini: one group per account, named by its device name ("Wexa(1)"),
// always reached through settings_value / set_settings_value.

// The device name of account row `row` (1-based).
std::string device_name(int row);

// An account key with the default the settings panel shows and the default the bot reads;
// nullptr where that side neither shows nor reads the key.
struct AccountKey {
    const char* name;
    const char* panel_default;
    const char* bot_default;
};

namespace account {
inline constexpr AccountKey server{"server", "Public1", "Lorencia"};
inline constexpr AccountKey subserver{"subserver", "Sub1", "Sub1"};
inline constexpr AccountKey character_slot{"stt_nhanvat", "1", "1"};
inline constexpr AccountKey auto_login{"auto_login", "0", "0"};
inline constexpr AccountKey back_to_train_seconds{"timer_back2train", "0", "0"};
inline constexpr AccountKey power_saving{"auto_ctrlF", "0", nullptr};
inline constexpr AccountKey refine_on_slots{"tinhluyen_trangthai", "0", "0"};
inline constexpr AccountKey refine_slots{"tinhluyen_number_slots", "10", "10"};
inline constexpr AccountKey refine_on_timer{"tinhluyen_timer_trangthai", "0", "0"};
inline constexpr AccountKey refine_timer_minutes{"tinhluyen_timer", "0", "0"};
inline constexpr AccountKey only_sell{"tinhluyen_onlySell", "0", "0"};
inline constexpr AccountKey sell_1_zen{"tinhluyen_sell1zen", "0", nullptr};
inline constexpr AccountKey proxy_data{"proxy_data", "", ""};
inline constexpr AccountKey auto_add_points{"auto_addPoints", "0", nullptr};
inline constexpr AccountKey add_points_delay{"delay_addPoints", "10", nullptr};
inline constexpr AccountKey auto_party{"auto_party", "0", nullptr};
inline constexpr AccountKey nox_config_name{"nox_config_name", nullptr, ""};
}  // namespace account

// The fixed account keys above, in the panel's order.
const std::vector<AccountKey>& account_keys();

// The add-points stats in table order; "<stat>_stt" defaults to the stat's place in
// this list, "<stat>_maxvalue" to "0".
inline constexpr const char* stat_names[] = {"Strength", "Agility", "Vitality", "Energy",
                                             "Command"};
std::string stat_place_key(const std::string& stat);
std::string stat_max_key(const std::string& stat);
inline constexpr const char* stat_max_default = "0";

// Five training maps per account: "Map 1" to "Map 5" followed by a suffix, with one
// default for the panel, the bot and the copy alike.
inline constexpr int map_count = 5;

struct MapKey {
    const char* suffix;
    const char* fallback;
};

namespace map {
inline constexpr MapKey name{"_name", "Noria"};
inline constexpr MapKey level{"_lvl", "0"};
inline constexpr MapKey pos_x{"_posX", "0"};
inline constexpr MapKey pos_y{"_posY", "0"};
inline constexpr MapKey move_path{"_MoveInMap", ""};
inline constexpr MapKey click_map{"_checkBox_clickmap", "0"};
inline constexpr MapKey click_x{"_clickmap_X", "0"};
inline constexpr MapKey click_y{"_clickmap_Y", "0"};
}  // namespace map

// The eight suffixes in the panel's order.
const std::vector<MapKey>& map_keys();

// "Map <number>", the text of the map's tab (number 1 to 5).
std::string map_tab_text(int number);
// "Map <number>" followed by the suffix, e.g. "Map 1_name".
std::string map_key(int number, const MapKey& key);

}  // namespace setting_keys
