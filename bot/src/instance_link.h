#pragma once
// The account's emulator instance: its window and adb serial, the emulator's consoles, the
// game app, and the memory-server connection to the game process with its timed lock.
// Attaching that connection after failures waits longer after each one.

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bot/instance_connection.h"
#include "bot_account.h"
#include "device/adb_device.h"
#include "device/emulator_console.h"
#include "device/ldplayer_console.h"
#include "device/nox_player_console.h"
#include "device/stopwatch.h"

class InstanceLink {
public:
    // NoServer: the memory server did not start although the instance answers adb.
    enum class AttachFailure { None, Unreachable, NoServer, NoProcess, NoHandle, NoLibrary };

    // `owner` is the bot's face: its thread (the GUI thread) waits only briefly for the
    // connection lock.
    InstanceLink(const QObject& owner, BotAccount& account);
    // The connection's descriptor goes with the bot; the instance and its server stay.
    ~InstanceLink();
    InstanceLink(const InstanceLink&) = delete;
    InstanceLink& operator=(const InstanceLink&) = delete;

    void follow_clock(const WaitClock* clock);

    InstanceConnection connection() const;
    bool has_serial() const;
    QString serial_copy() const;
    // The adb target, for the thread that drives the bot (which alone changes it).
    AdbDevice& adb() { return adb_; }

    void connect_emulator();
    void restart_emulator();
    bool is_game_running();
    void stop_game();
    // Stops the game and starts it again; false when adb did not start it (nothing to wait
    // for then).
    bool start_game();
    // Runs one adb command: the GUI thread calls it from a thread of its own.
    std::pair<float, float> last_click_point();

    void attach_game_process();
    AttachFailure attach_failure() const { return attach_failure_; }
    // After failed attaches the next one waits its turn: 2 s, doubling up to half a minute.
    bool attach_due() const;
    int64_t ms_until_attach_due() const;

    // Memory access under the connection lock: at libmain + offset + addend directly when
    // `chain` is empty, else along the pointer chain. False when not connected or when the
    // memory server fails.
    bool transfer(uint32_t offset, int32_t addend, const std::vector<int32_t>& chain,
                  void* buffer, int32_t size, bool write);

    // Safe to call from any thread: uses adb only, never the memory-server connection.
    QString set_emulator_proxy(bool adding);
    void optimize_emulator();

private:
    // Held for one memory-server call; the owner's thread waits only briefly and gets an
    // unlocked lock when it gives up.
    std::unique_lock<std::timed_mutex> lock_connection() const;
    // Reads the settings' emulator on the first call: on the thread that drives the bot,
    // not on the window's, which makes it.
    void choose_console();
    void set_serial(const QString& value);
    AdbDevice adb_copy() const;
    void close_connection();
    void connect_nox(NoxPlayerConsole& nox);
    void connect_ldplayer(LdPlayerConsole& ld);
    void lost_window(const QString& closed_status);
    bool accept_serial(const std::string& candidate);
    bool nox_vm_belongs_to_instance();
    void wait_until_ld_window_gone();
    bool ld_window_open();
    void attach_succeeded();
    void attach_failed(AttachFailure cause);
    bool instance_answers();

    const QObject& owner;
    BotAccount& account;
    // The console of the emulator the settings name (none for an unknown name), and the
    // same console by its kind for what only that emulator offers; only the driving thread
    // uses them.
    bool console_chosen = false;
    std::unique_ptr<EmulatorConsole> console;
    NoxPlayerConsole* nox_console = nullptr;
    LdPlayerConsole* ld_console = nullptr;
    AdbDevice adb_;
    Stopwatch adb_error_timer;
    Stopwatch connect_timer;
    uint32_t nox_vm_pid = 0;
    // Attaching after failures: how the last one ended, how many failed in a row, when the
    // readers may try again (the bot's clock) and how often the game was started since the
    // last attach that worked (starts that adb refused are none); and whether the account
    // was told of a port forward that could not be removed (once until a removal works
    // again).
    AttachFailure attach_failure_ = AttachFailure::None;
    int failed_attaches = 0;
    int64_t next_attach_ms = 0;
    int game_starts_since_attach = 0;
    bool forward_failure_told = false;
    // The serial and the memory-server connection, guarded by connection_mutex.
    InstanceConnection link;
    mutable std::timed_mutex connection_mutex;
    std::string game_activity = "com.korvath.zenq/com.korvath.zenq.GameMain";
    std::string game_package = "com.korvath.zenq";
};
