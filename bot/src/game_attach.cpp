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
        old_socket = socket;
        old_port = server_port;
        current = serial;
        socket = 0;
        game_pid = 0;
        process_handle = 0;
        libmain_base = 0;
        server_port = 0;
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
        if (socket != 0 && game_pid != 0 && process_handle != 0 && libmain_base != 0 &&
            QzGetProcessID(socket, game_package.c_str()) == game_pid) {
            qDebug().noquote() << "Server already initialized with PID:" << game_pid;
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
    server_port = port;
    socket = created;
    if (socket == 0) {
        std::cerr << "Can not create server" << std::endl;
        return;
    }
    std::printf("Port: %d\n", port);
    std::printf("Base sock: %d\n", static_cast<int>(socket));
    std::printf("Base port: %d\n", QzServerGetPort(socket));
    game_pid = QzGetProcessID(socket, game_package.c_str());
    if (game_pid == 0) {
        std::cerr << "Can not get process id" << std::endl;
        return;
    }
    std::printf("App PID: %u\n", game_pid);
    process_handle = QzOpenProcess(socket, 0, false, game_pid);
    if (process_handle == 0) {
        std::cerr << "Can not get process handle" << std::endl;
        return;
    }
    std::printf("Process handle: 0x%x\n", static_cast<unsigned>(process_handle));
    libmain_base = QzGetModuleBase(socket, game_pid, "libmain.so");
    if (libmain_base == 0)
        std::cerr << "Can not find libmain.so" << std::endl;
    std::printf("Base address of libmain: 0x%x\n", libmain_base);
    std::printf("Port: %d\n", port);
    std::fflush(stdout);
}
