#pragma once
// Nox from outside: its console program NoxConsole.exe (`nox_console_path`) and its own
// INI files under <profile>\AppData\Local\Nox: multi.ini, with one section per instance
// ("nox" for the first) holding the player window's process id "pid" and the virtual
// machine's "vmpid", and each instance's conf.ini / clone_<section>_conf.ini.
//
// Every look-up by process id takes the first multi.ini section whose "pid" is that id,
// so the name, the virtual machine and the port always come from the same instance.

#include <cstdint>
#include <optional>
#include <string>

#include "device/emulator_console.h"

class NoxPlayerConsole : public EmulatorConsole {
public:
    static constexpr const char* kSettingName = "NoxPlayer";
    const char* setting_name() const override { return kSettingName; }

    // The console names instances by their title.
    void quit_instance(const std::string& title) override;
    void launch_instance(const std::string& title) override;

    // The adb.exe beside NoxConsole.exe: `nox_console_path` with "NoxConsole" replaced
    // by "adb" in its file name (never in a folder name).
    std::string get_adb_path() override;

    // The section name of the instance whose player window belongs to that process;
    // empty when none (and for id 0).
    std::string instance_name_for_pid(const uint32_t& pid);
    // Its virtual machine's process id; 0 when none.
    uint32_t vmpid_for_pid(const uint32_t& pid);
    // Its adb port ("adb_port" of group "setting" in its configuration file), 1 to
    // 65535 in decimal; empty when none or not a port.
    std::string adb_port_for_pid(const uint32_t& pid);

    // Corrects the instance's graphics engine, fixed size, exit option and language
    // before a restart; writes only values that differ. `section` is a multi.ini section
    // name; one that cannot be part of a file name is refused.
    void fix_instance_config(const std::string& section);

private:
    std::string run_console(const std::string& arguments);
    void run_named(const std::string& verb, const std::string& title);
};

// Nox's folder under the profile folder, ending with a separator; empty when the profile
// folder is unknown.
std::string nox_folder(const std::string& profile_dir);

// The configuration file of a multi.ini section in Nox's folder: conf.ini for "nox",
// clone_<section>_conf.ini otherwise; nothing for a name that is not a safe file-name part.
std::optional<std::string> nox_instance_config_path(const std::string& folder,
                                                    const std::string& section);
