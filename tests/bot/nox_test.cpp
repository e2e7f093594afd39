// Nox instances: the serial from Nox's files, and restarts that end only the instance's
// own virtual machine, a real child process of the test.

#include <filesystem>

#include "bot_fixture.h"
#include "device/process_paths.h"
#include "test_support/child_process.h"
#include "test_support/nox_profile.h"

using namespace bot_test;

namespace {

constexpr uint32_t kPlayerPid = 4200;

}  // namespace

class NoxBotTest : public BotTest {
protected:
    void SetUp() override
    {
        const std::string unavailable = test_support::NoxProfile::unavailable_reason();
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
        BotTest::SetUp();
        write_setting("settings", "Emulator", "NoxPlayer");
        profile_ = std::make_unique<test_support::NoxProfile>();
        nox_ = profile_->nox_folder();
        saved_console_ = nox_console_path;
        nox_console_path = test_support::fake_tools_dir() + "/NoxConsole.exe";
        // The virtual machine: the fake program under a name of its own, told to stay.
        const std::string vm_program = work_dir->file("NoxVMHandle.exe");
        std::filesystem::copy_file(test_support::fake_tool("NoxConsole.exe"), vm_program);
        fake->add_rule("noxvmhandle*", {"hold_seconds=60"});
        vm_ = std::make_unique<test_support::ChildProcess>(vm_program, std::vector<std::string>{});
        list_vm(vm_pid());
        test_support::write_file(nox_ + "clone_Nox_1_conf.ini", "[setting]\r\nadb_port=5559\r\n");
        window_ = std::make_unique<test_support::StandInWindow>("Qt5QWindowIcon", "Wexa(1)",
                                                                kPlayerPid);
    }

    void TearDown() override
    {
        if (!profile_)
            return;  // skipped
        window_.reset();
        vm_.reset();
        nox_console_path = saved_console_;
        profile_.reset();
        BotTest::TearDown();
    }

    uint32_t vm_pid() const { return static_cast<uint32_t>(vm_->pid()); }

    void list_vm(uint32_t vm)
    {
        const uint32_t player = test_support::stand_in_window_process_id(kPlayerPid);
        test_support::write_file(nox_ + "multi.ini",
                                 "[Nox_1]\r\npid=" + std::to_string(player) +
                                     "\r\nvmpid=" + std::to_string(vm) + "\r\n");
    }

    std::unique_ptr<test_support::NoxProfile> profile_;
    std::string nox_;
    std::string saved_console_;
    std::unique_ptr<test_support::ChildProcess> vm_;
    std::unique_ptr<test_support::StandInWindow> window_;
};

TEST_F(NoxBotTest, SerialComesFromTheInstancesAdbPort)
{
    bot().connect_emulator();
    EXPECT_EQ(bot().connection().serial, QString::fromUtf8(kSerial));
    EXPECT_EQ(count_log(QStringLiteral("adb_port: 127.0.0.1:5559")), 1);
}

TEST_F(NoxBotTest, NoPortIsNoSerial)
{
    test_support::write_file(nox_ + "clone_Nox_1_conf.ini", "[setting]\r\nfixsize=true\r\n");
    bot().connect_emulator();
    EXPECT_TRUE(bot().connection().serial.isEmpty());
    bot().tap(100, 100, 1);
    EXPECT_TRUE(inputs().empty());
}

TEST_F(NoxBotTest, RestartEndsTheVirtualMachineOnlyWhileItIsStillTheInstances)
{
    bot().connect_emulator();
    // The instance was started anew meanwhile: the remembered id is stale.
    list_vm(vm_pid() + 100000);
    bot().restart_emulator();
    EXPECT_TRUE(vm_->running());
    EXPECT_EQ(adb_lines("noxconsole quit").size(), 1u);

    list_vm(vm_pid());
    clock->advance(30000);  // the callers wait 30 s after a restart
    bot().restart_emulator();
    // Ended at once, but collected only once it has gone: a hang guard.
    EXPECT_TRUE(vm_->wait_for_exit(60000));
    EXPECT_EQ(count_log(QStringLiteral("Restart Nox")), 2);
}
