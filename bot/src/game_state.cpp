// Every memory-server call on the bot's connection, each under the connection lock.

#include <QThread>

#include <chrono>

#include "bot/bounded_lock.h"
#include "bot/dunmarrow.h"

namespace {

// How long the GUI thread waits for the worker's current memory-server call.
constexpr std::chrono::milliseconds kGuiLockWait(100);

constexpr int kTextBytes = 100;

}  // namespace

std::unique_lock<std::timed_mutex> Dunmarrow::lock_connection() const
{
    if (QThread::currentThread() != thread())
        return std::unique_lock<std::timed_mutex>(connection_mutex);
    if (try_lock_within(connection_mutex, kGuiLockWait))
        return std::unique_lock<std::timed_mutex>(connection_mutex, std::adopt_lock);
    return std::unique_lock<std::timed_mutex>(connection_mutex, std::defer_lock);
}

Dunmarrow::Connection Dunmarrow::connection() const
{
    const auto lock = lock_connection();
    if (!lock.owns_lock())
        return {};
    return link;
}

bool Dunmarrow::has_serial() const { return !serial_copy().isEmpty(); }

QString Dunmarrow::serial_copy() const
{
    const auto lock = lock_connection();
    return lock.owns_lock() ? link.serial : QString();
}

void Dunmarrow::set_serial(const QString& value)
{
    std::lock_guard<std::timed_mutex> lock(connection_mutex);
    link.serial = value;
    adb.serial = value.toStdString();
}

std::shared_ptr<const GameLayout> Dunmarrow::current_layout() const
{
    std::lock_guard<std::mutex> lock(layout_mutex);
    return layout;
}

bool Dunmarrow::transfer_game(LayoutOffset which, int32_t addend,
                              const std::vector<int32_t>& chain, void* buffer, int32_t size,
                              Transfer direction)
{
    const GameOffset offset = current_layout().get()->*which;
    if (!offset)
        return false;
    const auto lock = lock_connection();
    if (!lock.owns_lock() || link.serial.isEmpty() || link.socket == 0 ||
        link.process_handle == 0 || link.libmain_base == 0)
        return false;
    const uint32_t address = link.libmain_base + *offset + static_cast<uint32_t>(addend);
    const auto base = static_cast<int32_t>(address);
    const QzSocket s = link.socket;
    const int32_t h = link.process_handle;
    int32_t done = 0;
    bool ok = false;
    if (direction == Transfer::Read)
        ok = chain.empty() ? QzReadProcessMemory(s, h, address, buffer, size, &done)
                           : QzReadDataPointer(s, h, base, chain, buffer, size, &done);
    else
        ok = chain.empty() ? QzWriteProcessMemory(s, h, address, buffer, size, &done)
                           : QzWriteDataPointer(s, h, base, chain, buffer, size, &done);
    return ok && done == size;
}

bool Dunmarrow::read_game(LayoutOffset offset, int32_t addend,
                          const std::vector<int32_t>& chain, void* out, int32_t size)
{
    return transfer_game(offset, addend, chain, out, size, Transfer::Read);
}

bool Dunmarrow::write_game(LayoutOffset offset, int32_t addend,
                           const std::vector<int32_t>& chain, const void* data, int32_t size)
{
    return transfer_game(offset, addend, chain, const_cast<void*>(data), size, Transfer::Write);
}

std::optional<QByteArray> Dunmarrow::read_text(LayoutOffset offset, int32_t addend,
                                               const std::vector<int32_t>& chain)
{
    char buffer[kTextBytes] = {};
    if (!read_game(offset, addend, chain, buffer, kTextBytes))
        return std::nullopt;
    return QByteArray(buffer, static_cast<int>(qstrnlen(buffer, kTextBytes)));
}
