// Deploying the memory server into the instance and opening the game process.

#include <QDebug>

#include <cstdio>
#include <iostream>

#include "bot/dunmarrow.h"
#include "device/command_runner.h"
#include "device/console_words.h"
#include "device/process_paths.h"

namespace {

constexpr int kFirstPortBase = 20900;
constexpr int kPortsPerDevice = 100;

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

// The old connection and its port forward go before a new deployment takes their place.
void Dunmarrow::close_connection()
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
    if (old_port != 0 && !current.isEmpty())
        exec_command("adb -s " + current.toStdString() + " forward --remove tcp:" +
                     std::to_string(old_port));
}

void Dunmarrow::attach_game_process()
{
    const QString current = serial_copy();
    if (current.isEmpty())
        return;
    {
        std::lock_guard<std::timed_mutex> lock(connection_mutex);
        const bool complete = link.socket != 0 && link.game_pid != 0 &&
                              link.process_handle != 0 && link.libmain_base != 0;
        if (complete && QzGetProcessID(link.socket, game_package.c_str()) == link.game_pid) {
            qDebug().noquote() << "Server already initialized with PID:" << link.game_pid;
            return;
        }
    }
    const int base_port = kFirstPortBase + kPortsPerDevice * device_number;
    if (device_number < 0 || base_port + kPortsPerDevice - 1 > 65535) {
        log(QStringLiteral("Device number %1 has no memory-server ports").arg(device_number));
        return;
    }
    close_connection();

    qDebug() << "Start Init Tovo";
    QzStartup();
    std::string adb_program;
    if (emulator == QLatin1String("NoxPlayer"))
        adb_program = replace_in_file_name(nox_console_path, "NoxConsole", "adb");
    else if (emulator == QLatin1String("LDPlayer"))
        adb_program = replace_in_file_name(dnconsole_path, "dnconsole", "adb");
    QzSetAdbPath(widen(adb_program).c_str());
    QzSetAdbDevice(widen(current.toStdString()).c_str());
    const auto port = static_cast<uint16_t>(random_int(base_port, base_port + kPortsPerDevice - 1));
    qDebug().nospace() << "qzport: " << port;
    const QzSocket created = QzServerCreate(port, false);

    std::lock_guard<std::timed_mutex> lock(connection_mutex);
    link.server_port = port;
    link.socket = created;
    if (link.socket == 0) {
        std::cerr << "Can not create server" << std::endl;
        return;
    }
    std::printf("Port: %d\n", port);
    std::printf("Base sock: %d\n", static_cast<int>(link.socket));
    std::printf("Base port: %d\n", QzServerGetPort(link.socket));
    link.game_pid = QzGetProcessID(link.socket, game_package.c_str());
    if (link.game_pid == 0) {
        std::cerr << "Can not get process id" << std::endl;
        return;
    }
    std::printf("App PID: %u\n", link.game_pid);
    link.process_handle = QzOpenProcess(link.socket, 0, false, link.game_pid);
    if (link.process_handle == 0) {
        std::cerr << "Can not get process handle" << std::endl;
        return;
    }
    std::printf("Process handle: 0x%x\n", static_cast<unsigned>(link.process_handle));
    link.libmain_base = QzGetModuleBase(link.socket, link.game_pid, "libmain.so");
    if (link.libmain_base == 0)
        std::cerr << "Can not find libmain.so" << std::endl;
    std::printf("Base address of libmain: 0x%x\n", link.libmain_base);
    std::printf("Port: %d\n", port);
    std::fflush(stdout);
}
