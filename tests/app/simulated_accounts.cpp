/*
 * Builds the simulated setting the main window's tests run in. The constructor installs the
 * simulator, points the working folder's emulator settings at its console, gives each account 1 to
 * count an instance whose character must enter the world, and logs "alice" in at the service
 * fixture. give_training_points writes each account's Map 1 from the same character values, so
 * stored and in-game positions agree. open_window creates the window before pointing the process
 * paths at the simulator and handing its workers the shared clock.
 */
#include "simulated_accounts.h"

#include <QSettings>

#include <stdexcept>

#include "device/process_paths.h"
#include "device/settings_access.h"
#include "service/account_token.h"
#include "service/service_client.h"
#include "tovarelle.h"

namespace app_test {

// For n = 1 this gives "Hero1", level 41, standing at (101, 61).
gamesim::Character SimulatedAccounts::character(int n)
{
    gamesim::Character c;
    c.name = "Hero" + std::to_string(n);
    c.level = 40 + n;
    c.map_id = 3;  // Noria
    c.pos_x = 100 + n;
    c.pos_y = 60 + n;
    return c;
}

// Throws std::runtime_error when an instance fails to enter the world or the login does not answer
// "OK"; with a count of 0 no instance is added.
SimulatedAccounts::SimulatedAccounts(int accounts, Time kind)
    : count(accounts),
      time(kind == Time::Simulated ? std::make_shared<simtime::SimulatedTime>() : nullptr)
{
    // Under Time::Wall time is null, so the simulator is given no clock.
    if (time)
        sim.set_clock(time);
    sim.install();
    folder.write_setting("settings", "Emulator", "LDPlayer");
    folder.write_setting("settings", "DNConsole_Path", sim.dnconsole_path());
    for (int n = 1; n <= count; ++n) {
        gamesim::InstanceOptions options;
        options.number = n;
        options.game_running = true;
        options.character = character(n);
        gamesim::Instance& instance = sim.add_instance(options);
        if (!instance.enter_world())
            throw std::runtime_error("the simulated character did not reach the world");
    }
    if (ServiceClient(fixture.deployment()).login("alice", "wonderland") != "OK")
        throw std::runtime_error("no login at the stand-in service");
}

SimulatedAccounts::~SimulatedAccounts()
{
    account_token.clear();
}

void SimulatedAccounts::point_process_at_simulator()
{
    adb_dir = sim.tools_dir() + "/";
    adb_path = sim.tools_dir() + "/";
    dnconsole_path = sim.dnconsole_path();
    nox_console_path = sim.nox_console_path();
}

void SimulatedAccounts::give_training_points()
{
    QSettings devices(QStringLiteral("settings/devices.ini"), QSettings::IniFormat);
    for (int n = 1; n <= count; ++n) {
        const gamesim::Character c = character(n);
        const QString device = QStringLiteral("Wexa(%1)").arg(n);
        set_settings_value(devices, device, QStringLiteral("Map 1_name"), QStringLiteral("Noria"));
        set_settings_value(devices, device, QStringLiteral("Map 1_lvl"), QStringLiteral("1"));
        set_settings_value(devices, device, QStringLiteral("Map 1_posX"), QString::number(c.pos_x));
        set_settings_value(devices, device, QStringLiteral("Map 1_posY"), QString::number(c.pos_y));
    }
}

std::unique_ptr<Tovarelle> SimulatedAccounts::open_window(int rows)
{
    auto window = std::make_unique<Tovarelle>(nullptr, rows, fixture.deployment());
    // The window's emulator set-up found the console; the simulator's own paths stay.
    point_process_at_simulator();
    window->workers().use_wait_clock(time);
    window->show();
    return window;
}

}  // namespace app_test
