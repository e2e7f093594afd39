// Deploying the memory server into the instance and opening the game process.

#include <algorithm>
#include <string_view>

#include <QDebug>

#include "device/qt_messages.h"
#include "instance_link.h"
#include "device/command_runner.h"
#include "device/console_words.h"
#include "device/process_paths.h"
#include "platform/log.h"
#include "retry_pause.h"

using platform::log::Level;
using platform::log::Subsystem;

namespace {

constexpr int kFirstPortBase = 20900;
constexpr int kPortsPerDevice = 100;
constexpr int kGameStartsBeforeGivingUp = 2;

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

const char* failure_line(InstanceLink::AttachFailure cause)
{
    using Failure = InstanceLink::AttachFailure;
    switch (cause) {
    case Failure::Unreachable:
    case Failure::NoServer: return "Can not create server";
    case Failure::NoProcess: return "Can not get process id";
    case Failure::NoHandle: return "Can not get process handle";
    case Failure::NoLibrary: return "Can not find libmain.so";
    case Failure::None: break;
    }
    return "";
}

}  // namespace

// The old connection and its port forward go before a new deployment takes their place.
void InstanceLink::close_connection()
{
    QzSocket old_socket = 0;
    uint16_t old_port = 0;
    QString current;
    {
        std::lock_guard<std::timed_mutex> lock(connection_mutex);
        old_socket = link.socket;
        old_port = link.server_port;
        current = link.serial;
        link.socket = 0;
        link.game_pid = 0;
        link.process_handle = 0;
        link.libmain_base = 0;
        link.server_port = 0;
        if (old_socket != 0)
            QzServerCloseConnection(old_socket);
    }
    if (old_port != 0 && !current.isEmpty()) {
        AdbDevice target;
        target.serial = current.toStdString();
        // An instance that is gone takes its forwards along: every retry would say so again.
        const AdbOutcome removed = target.remove_forward(old_port);
        if (!removed.ok() && !forward_failure_told)
            account.log(QStringLiteral("Can not remove the port forward tcp:%1: %2")
                            .arg(old_port)
                            .arg(QString::fromStdString(removed.failure)));
        forward_failure_told = !removed.ok();
    }
}

void InstanceLink::attach_game_process()
{
    const QString current = serial_copy();
    if (current.isEmpty())
        return;
    {
        std::lock_guard<std::timed_mutex> lock(connection_mutex);
        const bool complete = link.socket != 0 && link.game_pid != 0 &&
                              link.process_handle != 0 && link.libmain_base != 0;
        if (complete && QzGetProcessID(link.socket, game_package.c_str()) == link.game_pid) {
            platform::log::debug(Subsystem::memserver) << "Server already initialized with PID: " << link.game_pid;
            attach_succeeded();
            return;
        }
    }
    const int base_port = kFirstPortBase + kPortsPerDevice * account.device_number();
    if (account.device_number() < 0 || base_port + kPortsPerDevice - 1 > 65535) {
        account.log(QStringLiteral("Device number %1 has no memory-server ports")
                        .arg(account.device_number()));
        return;
    }
    close_connection();

    platform::log::debug(Subsystem::memserver) << "Start Init Tovo";
    QzStartup();
    choose_console();
    const std::string adb_program = console ? console->get_adb_path() : std::string();
    QzSetAdbPath(widen(adb_program).c_str());
    QzSetAdbDevice(widen(current.toStdString()).c_str());
    const auto port =
        static_cast<uint16_t>(random_between(base_port, base_port + kPortsPerDevice - 1));
    // On Qt's debug output, which reaches the log in the programs: a handler there sees it at
    // once, before the connection is made.
    qCDebug(log_bot).nospace() << "qzport: " << port;
    const QzSocket created = QzServerCreate(port, false);
    // adb makes no forward in an instance it cannot reach: a later attach has none to remove.
    const bool answers = created == 0 && instance_answers();
    const bool forwarded = created != 0 || answers;

    // Told once the lock is given back: a log line may reach code that reads the bot.
    const AttachFailure failure = [&] {
        std::lock_guard<std::timed_mutex> lock(connection_mutex);
        link.server_port = forwarded ? port : 0;
        link.socket = created;
        if (link.socket == 0)
            return AttachFailure::Unreachable;
        platform::log::writef(Subsystem::memserver, Level::info, "Port: %d", port);
        platform::log::writef(Subsystem::memserver, Level::info, "Base sock: %d", static_cast<int>(link.socket));
        platform::log::writef(Subsystem::memserver, Level::info, "Base port: %d", QzServerGetPort(link.socket));
        link.game_pid = QzGetProcessID(link.socket, game_package.c_str());
        if (link.game_pid == 0)
            return AttachFailure::NoProcess;
        platform::log::writef(Subsystem::memserver, Level::info, "App PID: %u", link.game_pid);
        link.process_handle = QzOpenProcess(link.socket, 0, false, link.game_pid);
        if (link.process_handle == 0)
            return AttachFailure::NoHandle;
        platform::log::writef(Subsystem::memserver, Level::info, "Process handle: 0x%x", static_cast<unsigned>(link.process_handle));
        link.libmain_base = QzGetModuleBase(link.socket, link.game_pid, "libmain.so");
        platform::log::writef(Subsystem::memserver, Level::info, "Base address of libmain: 0x%x", link.libmain_base);
        platform::log::writef(Subsystem::memserver, Level::info, "Port: %d", port);
        return link.libmain_base == 0 ? AttachFailure::NoLibrary : AttachFailure::None;
    }();
    if (failure == AttachFailure::None)
        attach_succeeded();
    else if (failure == AttachFailure::Unreachable && answers)
        attach_failed(AttachFailure::NoServer);
    else
        attach_failed(failure);
}

// A server that did not start says nothing of the instance: a game that has just crashed
// leaves an instance that still shows its focused window.
bool InstanceLink::instance_answers()
{
    return !adb_copy().focused_window_line().empty();
}

void InstanceLink::attach_succeeded()
{
    attach_failure_ = AttachFailure::None;
    failed_attaches = 0;
    next_attach_ms = 0;
    game_starts_since_attach = 0;
}

// Each failed attach starts adb several times and the server anew: the readers' next try
// waits longer after every failure in a row. The user hears of a cause once, in the
// account's log; a game that cannot be attached even after it was started again ends the
// auto.
void InstanceLink::attach_failed(AttachFailure cause)
{
    platform::log::error(Subsystem::memserver) << failure_line(cause);
    if (std::string_view(failure_line(cause)) != failure_line(attach_failure_))
        account.log(QString::fromUtf8(failure_line(cause)));
    attach_failure_ = cause;
    ++failed_attaches;
    next_attach_ms = account.clock()->now_ms() + retry_pause_ms(failed_attaches);
    if (cause == AttachFailure::Unreachable)
        account.status(StatusKey::Status, QStringLiteral("Can not reach instance"));
    else if (cause == AttachFailure::NoServer)
        account.status(StatusKey::Status, QString::fromUtf8(failure_line(cause)));
    if (game_starts_since_attach >= kGameStartsBeforeGivingUp)
        account.end_auto(QStringLiteral("Can not attach"),
                 QStringLiteral("Can not attach to the game after %1 game starts, auto has "
                                "stopped for this id")
                     .arg(game_starts_since_attach));
}
