#pragma once
// LDPlayer from outside: its console program dnconsole.exe (`dnconsole_path`), its instance
// list, the instances' configuration files vms/config/leidian<index>.config, and the adb
// serial under which a running instance answers. Instances are named by their title.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/emulator_console.h"

class LdPlayerConsole : public EmulatorConsole {
public:
    static constexpr const char* kSettingName = "LDPlayer";
    const char* setting_name() const override { return kSettingName; }

    void quit_instance(const std::string& name) override;
    void launch_instance(const std::string& name) override;
    // Sets the frame rate of every instance and switches their sound off.
    void set_global_fps(int fps);

    // The instance's configuration file when it exists; empty otherwise, also when the
    // console does not know the name or gives an index that is not a number.
    std::string get_config_path(const std::string& name);

    // 1 when the configuration allows adb (adbDebug 1 or 2) or root; 0 when it does not;
    // -1 when the file is missing, unreadable, not JSON, of another instance, or (root)
    // holds no true or false.
    int is_adb_debug_enabled(const std::string& name);
    int is_root_enabled(const std::string& name);

    // Sets adbDebug and closeOption to 1, keeping every other member. True once the file
    // holds the change; a failed write leaves the old file in place.
    bool enable_adb_debug(const std::string& name);

    // The adb.exe beside dnconsole.exe: `dnconsole_path` with "dnconsole" replaced by
    // "adb" in its file name (never in a folder name).
    std::string get_adb_path() override;

    // Whether `adb devices` lists the serial as attached ("device" state).
    bool is_device_listed(const std::string& serial);

    // The serial of a running instance: "127.0.0.1:<port>" or "emulator-<port - 1>" for a
    // port on which the instance's virtual machine listens and that adb lists;
    // "vm_not_exist" when the console has no such instance; empty when none is found.
    std::string get_adb_serial(const std::string& name);

private:
    std::string run_cmd(const std::string& command);
    std::string run_console(const std::string& arguments);
    bool run_named(const std::string& verb, const std::string& name);
};

// The fields of the first instance-list line that contains the name followed by a comma;
// nothing when no line does.
std::optional<std::vector<std::string>> find_instance_fields(const std::string& list,
                                                             const std::string& name);

// The ports of the local 127.0.0.1 addresses on which process `pid` listens for TCP, in
// the order of a `netstat -ano` listing. The id must be the whole last column.
std::vector<uint16_t> listening_local_ports(const std::string& netstat_output, uint32_t pid);

// Whether an `adb devices` listing has a line whose serial is exactly `serial` and whose
// state is "device".
bool adb_lists_device(const std::string& devices_output, const std::string& serial);
