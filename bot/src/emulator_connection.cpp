// Finding the emulator instance and its adb serial, restarting it, and the game app.


#include "platform/command_words.h"

#include "instance_link.h"
#include "device/command_runner.h"
#include "device/ini.h"
#include "device/process_utils.h"
#include "device/settings_access.h"
#include "device/settings_schema.h"
#include "platform/desktop_windows.h"
#include "platform/running_processes.h"
#include "platform/log.h"

using platform::log::Subsystem;

namespace {

// connect_emulator does its work at most once per 2000 ms of connect_timer; calls inside that
// window return right after choose_console.
constexpr int kConnectRateMs = 2000;
// With adb debugging and root both on but no serial, the error is reported only once
// adb_error_timer shows more than 15000 ms.
constexpr int kAdbErrorGraceMs = 15000;
// Longest wait for the LD window to close before the restart changes its configuration: 20000 ms,
// polled every 500 ms, so about 40 polls.
constexpr int kLdQuitLimitMs = 20000;
// Window class used together with the device bytes to find this instance's window.
const char* const kLdWindowClass = "LDPlayerMainFrame";

}  // namespace

bool InstanceLink::accept_serial(const std::string& candidate)
{
    // An LDPlayer answer for a missing instance, and a host without its port, are no serials.
    const bool usable = platform::is_adb_serial(candidate) && candidate != "vm_not_exist" &&
                        candidate.back() != ':';
    if (!usable) {
        if (!candidate.empty())
            platform::log::error(Subsystem::adb) << "Not an adb serial: " << candidate;
        return false;
    }
    set_serial(QString::fromStdString(candidate));
    return true;
}

// The console is chosen again on every call, even when the rate limit then returns early. When
// both consoles are set, Nox is used.
void InstanceLink::connect_emulator()
{
    choose_console();
    if (connect_timer.elapsed_ms() < kConnectRateMs)
        return;
    connect_timer.restart();
    if (nox_console)
        connect_nox(*nox_console);
    else if (ld_console)
        connect_ldplayer(*ld_console);
}

bool InstanceLink::ld_window_open()
{
    return platform::find_window(kLdWindowClass, account.device_bytes()) != nullptr;
}

// The instance's window is gone: the serial it had may belong to another instance once it
// starts again, so it is found afresh.
void InstanceLink::lost_window(const QString& closed_status)
{
    set_serial(QString());
    if (account.auto_login_on()) {
        restart_emulator();
        account.wait_ms(30000);
    } else {
        account.status(StatusKey::Status, closed_status);
        account.wait_ms(500);
    }
}

// The window is looked up with an empty class and the device bytes; its process id leads to the
// instance name, the virtual-machine id and the adb port.
void InstanceLink::connect_nox(NoxPlayerConsole& nox)
{
    const platform::WindowHandle window = platform::find_window("", account.device_bytes());
    if (!window) {
        lost_window(QStringLiteral("Nox Closed"));
        return;
    }
    const uint32_t pid = window_process_id(window);
    const std::string instance = nox.instance_name_for_pid(pid);
    // The instance name is saved as an account setting; nox_vm_belongs_to_instance and
    // restart_emulator read it as the section name.
    if (!instance.empty())
        account.set_account_setting(setting_keys::account::nox_config_name.name,
                                    QString::fromStdString(instance));
    // The virtual-machine id is refreshed on every call, even when a serial is already held, so
    // that a restart uses the latest one.
    nox_vm_pid = nox.vmpid_for_pid(pid);
    if (has_serial())
        return;
    const std::string port = nox.adb_port_for_pid(pid);
    if (port.empty()) {
        account.log(QStringLiteral("adb_port: not found"));
        return;
    }
    if (accept_serial("127.0.0.1:" + port))
        account.log(QStringLiteral("adb_port: ") + serial_copy());
}

// With the window closed, the console is asked first: a missing instance only shows a status and
// waits 5 s, without restarting anything, while any other answer goes to lost_window.
void InstanceLink::connect_ldplayer(LdPlayerConsole& ld)
{
    if (!ld_window_open()) {
        const std::string answer = ld.get_adb_serial(account.device_bytes());
        if (answer == "vm_not_exist") {
            set_serial(QString());
            account.status(StatusKey::Status, account.device() + QStringLiteral(" not exist"));
            account.log(QStringLiteral("Rename LDPlayer tab to ") + account.device());
            account.wait_ms(5000);
            return;
        }
        lost_window(QStringLiteral("LD Closed"));
        return;
    }
    if (has_serial())
        return;
    // The console is asked for a serial only while the window is open and no serial is held.
    const std::string answer = ld.get_adb_serial(account.device_bytes());
    platform::log::info(Subsystem::consoles) << "str_adb_port: " << answer << "\nadb_port2: " << answer;
    if (accept_serial(answer))
        return;
    // The action depends on the two flags. Both on means only a delayed error report. Adb off
    // leads to a restart, which enables it. Adb on with root off shows the error at once.
    const bool adb_on = ld.is_adb_debug_enabled(account.device_bytes()) != 0;
    const bool root_on = ld.is_root_enabled(account.device_bytes()) != 0;
    if (adb_on && root_on) {
        if (adb_error_timer.elapsed_ms() > kAdbErrorGraceMs) {
            account.status(StatusKey::Status, QStringLiteral("ADBPort Error"));
            account.log(QStringLiteral("ADBPort Error"));
            account.log(QStringLiteral("Try to uninstall other version of LD Player on PC"));
            account.log(QStringLiteral("Or restart emulator and auto"));
            account.wait_ms(5000);
        }
    } else if (!adb_on) {
        // The restart switches adb debugging on; it cannot switch root on.
        account.log(QStringLiteral("ADB Mode or Root has not activated"));
        restart_emulator();
        account.wait_ms(30000);
    } else {
        account.log(QStringLiteral("ADB Mode or Root has not activated"));
        account.status(StatusKey::Status, QStringLiteral("ADBPort Error"));
        account.wait_ms(5000);
    }
    // Every path that found no serial also waits this extra second before the next call.
    account.wait_ms(1000);
}

// The remembered virtual machine may have ended and its id gone to another process: only a
// process that Nox still lists as this instance's machine is ended.
bool InstanceLink::nox_vm_belongs_to_instance()
{
    const QString section = account.account_setting(setting_keys::account::nox_config_name.name,
                                            setting_keys::account::nox_config_name.bot_default);
    // With no remembered id or no saved section, nothing can be matched, so no process will be
    // ended.
    if (nox_vm_pid == 0 || section.isEmpty())
        return false;
    const std::string folder = nox_folder(get_user_profile_dir());
    if (folder.empty())
        return false;
    // The id from multi.ini must equal the remembered one as decimal text; for example, id 4312
    // must read "4312". The default "0" never matches, because 0 returned earlier.
    const std::string listed =
        ini_read(folder + "multi.ini", section.toStdString(), "vmpid", "0");
    if (listed != std::to_string(nox_vm_pid))
        return false;
    const auto processes = platform::list_processes(platform::ImagePaths::Skip);
    // If the process list cannot be read, the answer is false, so nothing is terminated.
    if (!processes)
        return false;
    for (const platform::RunningProcess& p : *processes) {
        if (p.id == nox_vm_pid)
            return true;
    }
    return false;
}

void InstanceLink::wait_until_ld_window_gone()
{
    const int64_t start = account.clock()->now_ms();
    // The loop ends on the stop flag, on the window closing, or after the time limit measured on
    // the account's clock.
    while (!account.stopped() && ld_window_open() &&
           account.clock()->now_ms() - start < kLdQuitLimitMs)
        account.wait_ms(500);
}

// Neither branch clears the serial; lost_window does that before it calls here. With neither
// console chosen, nothing happens.
void InstanceLink::restart_emulator()
{
    choose_console();
    if (nox_console) {
        account.status(StatusKey::Status, QStringLiteral("Restart Nox"));
        account.log(QStringLiteral("Restart Nox"));
        nox_console->quit_instance(account.device_bytes());
        // Only a process still listed for this instance is ended, after the console's quit
        // request.
        if (nox_vm_belongs_to_instance())
            platform::terminate_process(nox_vm_pid, 0);
        const QString section = account.account_setting(setting_keys::account::nox_config_name.name,
                                                setting_keys::account::nox_config_name.bot_default);
        if (!section.isEmpty())
            nox_console->fix_instance_config(section.toStdString());
        account.wait_ms(2000);
        nox_console->launch_instance(account.device_bytes());
    } else if (ld_console) {
        account.status(StatusKey::Status, QStringLiteral("Restart LD"));
        account.log(QStringLiteral("Restart LD"));
        ld_console->quit_instance(account.device_bytes());
        // The instance writes its configuration when it quits; the change must come after.
        wait_until_ld_window_gone();
        ld_console->enable_adb_debug(account.device_bytes());
        ld_console->launch_instance(account.device_bytes());
    }
}

// With no serial the game is taken as running, since nothing can be asked of it.
bool InstanceLink::is_game_running()
{
    const QString current = serial_copy();
    if (current.isEmpty())
        return true;
    const std::string line = adb_copy().focused_window_line();
    // Without a focus line nothing is known: a healthy game is never stopped on a hiccup.
    if (line.empty())
        return true;
    // Either substring in the focus line counts as the game running.
    return line.find("korvath") != std::string::npos || line.find("null") != std::string::npos;
}

void InstanceLink::stop_game()
{
    const QString current = serial_copy();
    if (current.isEmpty())
        return;
    // A failed stop is only logged, and the 500 ms wait still follows.
    const AdbOutcome stopped = adb_copy().force_stop(game_package);
    if (!stopped.ok())
        account.log(QStringLiteral("Can not stop the game: %1")
                        .arg(QString::fromStdString(stopped.failure)));
    account.wait_ms(500);
}

// The game is always stopped first, so the activity starts afresh. Each successful start raises
// game_starts_since_attach, the count that attach_failed compares with its limit.
bool InstanceLink::start_game()
{
    account.status(StatusKey::Status, QStringLiteral("Start game"));
    stop_game();
    bool started = false;
    const QString current = serial_copy();
    if (!current.isEmpty()) {
        const AdbOutcome outcome = adb_copy().start_activity(game_activity);
        started = outcome.ok();
        if (started) {
            ++game_starts_since_attach;
            account.wait_ms(1000);
        } else {
            account.log(QStringLiteral("Can not start the game: %1")
                            .arg(QString::fromStdString(outcome.failure)));
            account.status(StatusKey::Status, QStringLiteral("Can not start the game"));
        }
    }
    // connect_emulator runs whether or not the start succeeded, subject to its own rate limit. The
    // result is false when no serial was held.
    connect_emulator();
    return started;
}

// The device is copied under the connection lock so that the slow touch query runs without holding
// it. If the lock is not obtained or there is no serial, the result is (-1, -1) and nothing is
// logged.
std::pair<float, float> InstanceLink::last_click_point()
{
    AdbDevice target;
    {
        const auto lock = lock_connection();
        if (!lock.owns_lock() || link.serial.isEmpty())
            return {-1.0f, -1.0f};
        target = adb_;
    }
    const std::pair<float, float> point = target.get_last_touch();
    if (point.first != -1.0f && point.second != -1.0f) {
        account.log(QStringLiteral("Click X: ") + QString::number(point.first, 'f', 3));
        account.log(QStringLiteral("Click Y: ") + QString::number(point.second, 'f', 3));
    } else {
        account.log(QStringLiteral("Không tìm thấy tọa độ click gần nhất!"));
    }
    return point;
}
