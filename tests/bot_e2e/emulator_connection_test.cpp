// The bot finds simulated LDPlayer and Nox instances through their consoles and files,
// and restarts an LDPlayer instance whose window went away.

#include <chrono>
#include <thread>

#include "e2e_fixture.h"
#include "test_support/nox_profile.h"

namespace bot_e2e {
namespace {

// connect_emulator runs at most once every two seconds.
void let_connect_rate_pass(SimulatedTime& clock) { clock.sleep_ms(2100); }

TEST_F(EndToEndTest, NoxInstanceIsFoundThroughItsFilesAndAttached)
{
    const std::string unavailable = test_support::NoxProfile::unavailable_reason();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    write_setting("settings", "Emulator", "NoxPlayer");
    gamesim::InstanceOptions o;
    o.number = 415;
    o.emulator = gamesim::Emulator::Nox;
    gamesim::Instance& instance = add_instance_in_world(o);

    Dunmarrow& bot = attached_bot(415);

    EXPECT_TRUE(logs.contains(QString::fromStdString("adb_port: " + instance.serial())));
    EXPECT_EQ(bot.read_map_id(), 3);
}

TEST_F(EndToEndTest, ClosedLdPlayerInstanceIsRestartedAndFoundAgain)
{
    gamesim::InstanceOptions o;
    o.number = 416;
    gamesim::Instance& instance = add_instance_in_world(o);
    write_account(416, "auto_login", "1");
    Dunmarrow& bot = attached_bot(416);

    instance.close_emulator();
    let_connect_rate_pass(*clock);
    bot.connect_emulator();

    EXPECT_TRUE(bot.connection().serial.isEmpty());
    EXPECT_EQ(count_calls_containing("dnconsole quit --name Wexa(416)"), 1);
    EXPECT_EQ(count_calls_containing("dnconsole launch --name Wexa(416)"), 1);
    EXPECT_EQ(statuses_of("status").back(), "Restart LD");

    let_connect_rate_pass(*clock);
    bot.connect_emulator();
    EXPECT_EQ(bot.connection().serial.toStdString(), instance.serial());
    EXPECT_FALSE(instance.game_running());  // a restarted instance starts without the game
}

}  // namespace
}  // namespace bot_e2e
