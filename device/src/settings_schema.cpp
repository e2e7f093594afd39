/*
 * Lists the keys of the settings file, of an account and of a map, and builds derived key names
 * such as device names and map tab keys. Each list is a function-local static built on first use
 * and returned by reference, so the reference stays valid. Profile reads and writes go to
 * settings_file through ini_read and ini_write.
 */
#include "device/settings_schema.h"

#include "device/ini.h"

namespace setting_keys {

const std::vector<SettingsKey>& settings_file_keys()
{
    static const std::vector<SettingsKey> keys = {
        executable, pc_name, emulator, saved_dnconsole_path, saved_nox_console_path,
        number_tabs, auto_mode, time_to_stop, windows_in_column, combine_pos_x,
        combine_pos_y, current_fps, run_all_start, run_all_end, last_status_update,
        runned, version, gui_pos_x, gui_pos_y, username, password, password_key,
        telegram_id, telegram_pk, telegram_bot_token, telegram_id_link,
        network_ca_file, network_connect_timeout, network_transfer_timeout,
    };
    return keys;
}

std::string read_profile_setting(const SettingsKey& key)
{
    // A key with no fallback reads as an empty string when it is absent.
    return read_profile_setting(key, key.fallback ? key.fallback : "");
}

std::string read_profile_setting(const SettingsKey& key, const std::string& fallback)
{
    return ini_read(settings_file, key.group, key.name, fallback);
}

bool write_profile_setting(const SettingsKey& key, const std::string& value)
{
    return ini_write(settings_file, key.group, key.name, value);
}

// Example: row 3 gives "Wexa(3)".
std::string device_name(int row) { return "Wexa(" + std::to_string(row) + ")"; }

const std::vector<AccountKey>& account_keys()
{
    using namespace account;
    static const std::vector<AccountKey> keys = {
        server, subserver, character_slot, auto_login, back_to_train_seconds, power_saving,
        refine_on_slots, refine_slots, refine_on_timer, refine_timer_minutes, only_sell,
        sell_1_zen, proxy_data, auto_add_points, add_points_delay, auto_party, nox_config_name,
    };
    return keys;
}

// Example: stat "str" gives "str_stt" here and "str_maxvalue" below.
std::string stat_place_key(const std::string& stat) { return stat + "_stt"; }

std::string stat_max_key(const std::string& stat) { return stat + "_maxvalue"; }

const std::vector<MapKey>& map_keys()
{
    static const std::vector<MapKey> keys = {
        map::name, map::level, map::pos_x, map::pos_y,
        map::move_path, map::click_map, map::click_x, map::click_y,
    };
    return keys;
}

std::string map_tab_text(int number) { return "Map " + std::to_string(number); }

// key.suffix is appended directly after "Map <number>", so any separator must be part of the
// suffix itself.
std::string map_key(int number, const MapKey& key) { return map_tab_text(number) + key.suffix; }

}  // namespace setting_keys
