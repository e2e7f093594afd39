// Nox instances: the serial from Nox's files, and restarts that end only the instance's
// own virtual machine. Linux only: the files lie in the user's profile folder, which a test
// can move there, and the virtual machine is a child process of the test.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "bot_fixture.h"
#include "device/process_paths.h"
#include "platform/desktop_windows.h"
#include "test_support/environment.h"

using namespace bot_test;

extern char** environ;

namespace {

constexpr uint32_t kPlayerPid = 4200;

}  // namespace

class NoxBotTest : public BotTest {
protected:
    void SetUp() override
    {
        BotTest::SetUp();
        write_setting("settings", "Emulator", "NoxPlayer");
        home_ = work_dir->file("home");
        nox_ = home_ + "/AppData/Local/Nox/";
        std::filesystem::create_directories(nox_);
        home_env_ = std::make_unique<test_support::ScopedEnv>("HOME", home_);
        saved_console_ = nox_console_path;
        nox_console_path = test_support::fake_tools_dir() + "/NoxConsole.exe";
        char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
        ASSERT_EQ(posix_spawnp(&vm_, "sleep", nullptr, nullptr, argv, environ), 0);
        list_vm(vm_);
        test_support::write_file(nox_ + "clone_Nox_1_conf.ini", "[setting]\r\nadb_port=5559\r\n");
        window_ = platform::register_window("Qt5QWindowIcon", "Wexa(1)", kPlayerPid);
    }

    void TearDown() override
    {
        platform::unregister_window(window_);
        if (vm_ > 0) {
            kill(vm_, SIGKILL);
            waitpid(vm_, nullptr, 0);
        }
        nox_console_path = saved_console_;
        home_env_.reset();
        BotTest::TearDown();
    }

    void list_vm(pid_t vm)
    {
        test_support::write_file(nox_ + "multi.ini",
                                 "[Nox_1]\r\npid=" + std::to_string(kPlayerPid) +
                                     "\r\nvmpid=" + std::to_string(vm) + "\r\n");
    }

    bool vm_running()
    {
        if (waitpid(vm_, nullptr, WNOHANG) == 0)
            return true;
        vm_ = -1;  // collected: its id may go to another process
        return false;
    }

    std::string home_;
    std::string nox_;
    std::unique_ptr<test_support::ScopedEnv> home_env_;
    std::string saved_console_;
    pid_t vm_ = -1;
    void* window_ = nullptr;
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
    list_vm(vm_ + 100000);
    bot().restart_emulator();
    EXPECT_TRUE(vm_running());
    EXPECT_EQ(adb_lines("noxconsole quit").size(), 1u);

    const pid_t vm = vm_;
    list_vm(vm);
    bot().restart_emulator();
    // SIGKILL is delivered at once, but the child is collected when it has gone.
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {
        ended = !vm_running();
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(count_log(QStringLiteral("Restart Nox")), 2);
}
