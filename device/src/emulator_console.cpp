#include "device/emulator_console.h"

#include "device/ldplayer_console.h"
#include "device/nox_player_console.h"

// Picks the console by exact comparison with each class's kSettingName; any other setting gives
// nullptr.
std::unique_ptr<EmulatorConsole> make_emulator_console(const std::string& setting)
{
    if (setting == LdPlayerConsole::kSettingName)
        return std::make_unique<LdPlayerConsole>();
    if (setting == NoxPlayerConsole::kSettingName)
        return std::make_unique<NoxPlayerConsole>();
    return nullptr;
}
