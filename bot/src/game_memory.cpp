// Every memory-server call on the bot's connection, each under the connection lock.

#include <QThread>

#include <chrono>

#include "bot/dunmarrow.h"

namespace {

// How long the GUI thread waits for the worker's current memory-server call.
constexpr std::chrono::milliseconds kGuiLockWait(100);

// Fixed size of every text read; read_text always asks for exactly this many bytes.
constexpr int kTextBytes = 100;

}  // namespace

// On the thread that owns this object, the wait gives up after kGuiLockWait and the returned lock
// may own nothing, so every caller must check owns_lock. Any other thread blocks until the lock is
// free.
std::unique_lock<std::timed_mutex> Dunmarrow::lock_connection() const
{
    std::unique_lock<std::timed_mutex> lock(connection_mutex, std::defer_lock);
    if (QThread::currentThread() == thread())
        (void)lock.try_lock_for(kGuiLockWait);
    else
        lock.lock();
    return lock;
}

Dunmarrow::Connection Dunmarrow::connection() const
{
    const auto lock = lock_connection();
    // A timed-out wait yields an empty Connection rather than fields read without the lock.
    if (!lock.owns_lock())
        return {};
    return {serial, socket, game_pid, process_handle, libmain_base, server_port};
}

bool Dunmarrow::has_serial() const { return !serial_copy().isEmpty(); }

QString Dunmarrow::serial_copy() const
{
    const auto lock = lock_connection();
    // An empty result also means the lock was not taken, so has_serial reports false while a
    // worker call holds the connection past the wait.
    return lock.owns_lock() ? serial : QString();
}

void Dunmarrow::set_serial(const QString& value)
{
    // Blocks with no time limit, even on the owning thread, and changes serial and adb.serial
    // together under the same lock.
    std::lock_guard<std::timed_mutex> lock(connection_mutex);
    serial = value;
    adb.serial = value.toStdString();
}

bool Dunmarrow::read_game(const GameOffset& offset, int32_t addend,
                          const std::vector<int32_t>& chain, void* out, int32_t size)
{
    // An offset the game data never set fails before any lock is taken.
    if (!offset)
        return false;
    const auto lock = lock_connection();
    if (!lock.owns_lock() || serial.isEmpty() || socket == 0 || process_handle == 0 ||
        libmain_base == 0)
        return false;
    // Unsigned wraparound lets a negative addend step backwards: base 4096, offset 256 and addend
    // -4 give 4348.
    const uint32_t address = libmain_base + *offset + static_cast<uint32_t>(addend);
    int32_t got = 0;
    // With an empty chain the address is read directly; otherwise the address and chain go to
    // QzReadDataPointer.
    const bool ok = chain.empty()
        ? QzReadProcessMemory(socket, process_handle, address, out, size, &got)
        : QzReadDataPointer(socket, process_handle, static_cast<int32_t>(address), chain, out,
                            size, &got);
    // A short transfer counts as failure even though out may already hold some bytes.
    return ok && got == size;
}

bool Dunmarrow::write_game(const GameOffset& offset, int32_t addend,
                           const std::vector<int32_t>& chain, const void* data, int32_t size)
{
    if (!offset)
        return false;
    const auto lock = lock_connection();
    if (!lock.owns_lock() || serial.isEmpty() || socket == 0 || process_handle == 0 ||
        libmain_base == 0)
        return false;
    const uint32_t address = libmain_base + *offset + static_cast<uint32_t>(addend);
    int32_t put = 0;
    const bool ok = chain.empty()
        ? QzWriteProcessMemory(socket, process_handle, address, data, size, &put)
        : QzWriteDataPointer(socket, process_handle, static_cast<int32_t>(address), chain, data,
                             size, &put);
    // As in read_game, success needs every byte written.
    return ok && put == size;
}

std::optional<int32_t> Dunmarrow::read_i32(const GameOffset& offset, int32_t addend,
                                           const std::vector<int32_t>& chain)
{
    int32_t value = 0;
    if (!read_game(offset, addend, chain, &value, sizeof value))
        return std::nullopt;
    return value;
}

std::optional<uint8_t> Dunmarrow::read_u8(const GameOffset& offset, int32_t addend,
                                          const std::vector<int32_t>& chain)
{
    uint8_t value = 0;
    if (!read_game(offset, addend, chain, &value, sizeof value))
        return std::nullopt;
    return value;
}

std::optional<QByteArray> Dunmarrow::read_text(const GameOffset& offset, int32_t addend,
                                               const std::vector<int32_t>& chain)
{
    char buffer[kTextBytes] = {};
    if (!read_game(offset, addend, chain, buffer, kTextBytes))
        return std::nullopt;
    // The buffer starts zeroed. The text ends at the first NUL, or takes all 100 bytes when there
    // is none.
    return QByteArray(buffer, static_cast<int>(qstrnlen(buffer, kTextBytes)));
}
