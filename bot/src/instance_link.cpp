// The instance link's connection lock and every memory-server call on its connection.

#include "instance_link.h"

#include <QThread>

#include <algorithm>

#include "bot/bounded_lock.h"
#include "device/settings_schema_access.h"

namespace {

// How long the GUI thread waits for the worker's current memory-server call.
constexpr std::chrono::milliseconds kGuiLockWait(100);

}  // namespace

InstanceLink::InstanceLink(const QObject& owner_object, BotAccount& bot_account)
    : owner(owner_object), account(bot_account)
{
    // The worker's first connect must not be skipped as "too soon".
    connect_timer.backdate(2000);
}

// Runs once only. Each dynamic_cast gives null when the console is of the other kind, or when
// there is none, so at most one of the two pointers is set.
void InstanceLink::choose_console()
{
    if (console_chosen)
        return;
    console_chosen = true;
    console = make_emulator_console(account.setting(setting_keys::emulator).toStdString());
    nox_console = dynamic_cast<NoxPlayerConsole*>(console.get());
    ld_console = dynamic_cast<LdPlayerConsole*>(console.get());
}

// Takes the lock with no time bound so that no memory-server call is in progress when the socket
// closes. A socket of 0 means no connection was made.
InstanceLink::~InstanceLink()
{
    std::lock_guard<std::timed_mutex> lock(connection_mutex);
    if (link.socket != 0)
        QzServerCloseConnection(link.socket);
}

void InstanceLink::follow_clock(const WaitClock* clock)
{
    adb_error_timer.follow(clock);
    connect_timer.follow(clock);
}

// Threads other than the owner's block until the lock is free. The owner's thread tries for up to
// 100 ms and otherwise gets a lock that owns nothing, which every caller here treats as a failure.
std::unique_lock<std::timed_mutex> InstanceLink::lock_connection() const
{
    if (QThread::currentThread() != owner.thread())
        return std::unique_lock<std::timed_mutex>(connection_mutex);
    if (try_lock_within(connection_mutex, kGuiLockWait))
        return std::unique_lock<std::timed_mutex>(connection_mutex, std::adopt_lock);
    return std::unique_lock<std::timed_mutex>(connection_mutex, std::defer_lock);
}

// A copy of the connection taken under the lock. When the GUI thread gives up waiting, it gets a
// default connection.
InstanceConnection InstanceLink::connection() const
{
    const auto lock = lock_connection();
    if (!lock.owns_lock())
        return {};
    return link;
}

// On the owner's thread a busy lock gives an empty serial, so this can report false while a worker
// call is in progress.
bool InstanceLink::has_serial() const { return !serial_copy().isEmpty(); }

QString InstanceLink::serial_copy() const
{
    const auto lock = lock_connection();
    return lock.owns_lock() ? link.serial : QString();
}

void InstanceLink::set_serial(const QString& value)
{
    std::lock_guard<std::timed_mutex> lock(connection_mutex);
    link.serial = value;
    adb_.serial = value.toStdString();
}

AdbDevice InstanceLink::adb_copy() const
{
    std::lock_guard<std::timed_mutex> lock(connection_mutex);
    return adb_;
}

// Measured on the account's clock against the time set after the last failed attach.
bool InstanceLink::attach_due() const { return account.now_ms() >= next_attach_ms; }

int64_t InstanceLink::ms_until_attach_due() const
{
    return std::max<int64_t>(0, next_attach_ms - account.now_ms());
}

bool InstanceLink::transfer(uint32_t offset, int32_t addend, const std::vector<int32_t>& chain,
                            void* buffer, int32_t size, bool write)
{
    const auto lock = lock_connection();
    // The serial, socket, process handle and library base must all be set; otherwise no call goes
    // out.
    if (!lock.owns_lock() || link.serial.isEmpty() || link.socket == 0 ||
        link.process_handle == 0 || link.libmain_base == 0)
        return false;
    // The sum is taken in 32-bit unsigned arithmetic and wraps modulo 2^32, so a negative addend
    // subtracts. For example, base 0x1000 + offset 0x20 + addend -4 gives 0x101C. The
    // pointer-chain calls take the same address as a signed value.
    const uint32_t address = link.libmain_base + offset + static_cast<uint32_t>(addend);
    const auto base = static_cast<int32_t>(address);
    const QzSocket s = link.socket;
    const int32_t h = link.process_handle;
    int32_t done = 0;
    bool ok = false;
    if (!write)
        ok = chain.empty() ? QzReadProcessMemory(s, h, address, buffer, size, &done)
                           : QzReadDataPointer(s, h, base, chain, buffer, size, &done);
    else
        ok = chain.empty() ? QzWriteProcessMemory(s, h, address, buffer, size, &done)
                           : QzWriteDataPointer(s, h, base, chain, buffer, size, &done);
    // The server must report that every byte was moved; a short transfer counts as a failure.
    return ok && done == size;
}
