#pragma once
// What the LDPlayer and the Nox console offer alike, and the console an emulator setting
// names. The emulator-specific operations stay on LdPlayerConsole and NoxPlayerConsole.

#include <memory>
#include <string>

class EmulatorConsole {
public:
    virtual ~EmulatorConsole() = default;

    // The emulator's name as the setting spells it: "LDPlayer" or "NoxPlayer".
    virtual const char* setting_name() const = 0;

    // The console names an instance by its title.
    virtual void quit_instance(const std::string& title) = 0;
    virtual void launch_instance(const std::string& title) = 0;

    // The adb program beside the console program.
    virtual std::string get_adb_path() = 0;
};

// The console of the emulator a setting names ("LDPlayer", "NoxPlayer", as spelled there);
// nothing for any other text.
std::unique_ptr<EmulatorConsole> make_emulator_console(const std::string& setting);
