// Deploying the memory server into an instance over adb.

#include <cstdlib>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include "memclient/adb_command.h"
#include "memclient/connection.h"
#include "memclient/qz.h"
#include "platform/background_threads.h"
#include "platform/log.h"
#include "platform/thread_priority.h"
#include "socket_io.h"

using platform::log::Level;
using platform::log::Subsystem;

namespace memclient {
namespace {

constexpr std::int32_t kCreateConnectLimitMs = 1000;
constexpr std::uint16_t kDevicePort = 21758;

using Arguments = std::vector<std::string>;

// The local files ship under bin/; adb copies them, the program never opens them.
Arguments push(const char* local, const char* device) { return {"push", local, device}; }

// Texts for the instance's own shell, each one argument of adb shell: su runs the quoted
// part as root.
constexpr const char* kRootPrepare =
    "su -c 'mount -o rw,remount /system; pkill tovo; rm -rf /system/xbin/tovo'";
constexpr const char* kRootChmod = "su -c 'chmod +x /system/xbin/tovo'";
constexpr const char* kRootServer = "su -c '/system/xbin/tovo'";

// The server threads run tovo through adb shell for as long as it lives, with the adb
// path and serial their deployment was started with, their lines tagged with its instance.
unsigned ServerThread(AdbTarget target, std::string instance)
{
    const platform::log::InstanceScope scope(std::move(instance));
    // Background work like the worker that deploys it; on Windows a thread does not take
    // its starter's priority.
    platform::lower_this_thread_priority();
    set_current_adb_target(std::move(target));
    RunAdbCommand({"shell", "/data/local/tmp/tovo"});
    return 0;
}

unsigned ServerThreadRoot(AdbTarget target, std::string instance)
{
    const platform::log::InstanceScope scope(std::move(instance));
    platform::lower_this_thread_priority();
    set_current_adb_target(std::move(target));
    RunAdbCommand({"shell", kRootServer});
    return 0;
}

void start_server_thread(AdbTarget target, bool root_mode)
{
    try {
        platform::start_background_thread(
            [run = root_mode ? ServerThreadRoot : ServerThread, target = std::move(target),
             instance = platform::log::current_instance()]() mutable {
                run(std::move(target), std::move(instance));
            });
    } catch (const std::system_error& e) {
        platform::log::writef(Subsystem::memserver, Level::error,
                              "server thread not started: %s\n", e.what());
    }
}

}  // namespace
}  // namespace memclient

using namespace memclient;

bool QzStartup()
{
    std::srand(static_cast<unsigned>(std::clock()));
    const int error = net::start_up();
    if (error != 0) {
        platform::log::writef(Subsystem::memserver, Level::error,
                              "tovo can not start TCP, error: %d", error);
        return false;
    }
    return true;
}

void QzSetAdbPath(const wchar_t* adb_path)
{
    AdbTarget target = current_adb_target();
    target.adb_path = adb_path ? adb_path : L"";
    set_current_adb_target(std::move(target));
}

void QzSetAdbDevice(const wchar_t* serial)
{
    AdbTarget target = current_adb_target();
    target.serial = serial ? serial : L"";
    set_current_adb_target(std::move(target));
}

QzSocket QzServerCreate(std::uint16_t port, bool root_mode)
{
    if (!root_mode) {
        RunAdbCommand({"shell", "pkill", "tovo"});
        RunAdbCommand(push("bin/data1.data", "/data/local/tmp/tovo"));
        RunAdbCommand(push("bin/data2.data", "/data/local/tmp/ceserver_x86_nopie"));
        RunAdbCommand(push("bin/data3.data", "/data/local/tmp/libceserver-extension_x86.so"));
        if (!RunAdbCommand({"shell", "chmod", "+x", "/data/local/tmp/tovo"}))
            return 0;
    } else {
        if (!RunAdbCommand({"shell", kRootPrepare}))
            return 0;
        RunAdbCommand(push("bin/data1.data", "/system/xbin/tovo"));
        RunAdbCommand(push("bin/data2.data", "/system/xbin/ceserver_x86_nopie"));
        RunAdbCommand(push("bin/data3.data", "/system/xbin/libceserver-extension_x86.so"));
        if (!RunAdbCommand({"shell", kRootChmod}))
            return 0;
    }

    if (port == 0) {
        port = FindFreePort();
        if (port == 0)
            return 0;
    }
    RunAdbCommand({"forward", "tcp:" + std::to_string(port), "tcp:" + std::to_string(kDevicePort)});

    start_server_thread(current_adb_target(), root_mode);
    return QzServerConnect(port, kCreateConnectLimitMs);
}

QzSocket QzServerConnectOrCreate(std::uint16_t port, std::int32_t time_limit_ms)
{
    const QzSocket socket = QzServerConnect(port, time_limit_ms);
    return socket != 0 ? socket : QzServerCreate(port, false);
}

