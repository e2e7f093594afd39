/*
 * Keeps one set of claimed device names for the whole process, so that at most one worker drives a
 * device at a time. acquire waits, checking give_up at least every 100 ms, until the name is free,
 * then adds it. The claim's destructor removes the name and wakes every waiter. A moved-from claim
 * holds an empty name and releases nothing.
 */
#include "bot/instance_claim.h"

#include <QSet>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct Claims {
    std::mutex mutex;
    std::condition_variable released;
    QSet<QString> devices;
};

Claims& claims()
{
    static Claims instance;
    return instance;
}

}  // namespace

std::optional<InstanceClaim> InstanceClaim::acquire(const QString& device,
                                                    const std::function<bool()>& give_up)
{
    Claims& c = claims();
    std::unique_lock<std::mutex> lock(c.mutex);
    while (c.devices.contains(device)) {
        if (give_up())
            return std::nullopt;
        c.released.wait_for(lock, std::chrono::milliseconds(100));
    }
    // Checked again once the name is free, so a stop that came during the wait yields no claim.
    if (give_up())
        return std::nullopt;
    c.devices.insert(device);
    return InstanceClaim(device);
}

bool InstanceClaim::is_claimed(const QString& device)
{
    Claims& c = claims();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.devices.contains(device);
}

InstanceClaim::InstanceClaim(InstanceClaim&& other) noexcept : device_(std::move(other.device_))
{
    other.device_.clear();
}

InstanceClaim::~InstanceClaim()
{
    if (device_.isEmpty())
        return;
    Claims& c = claims();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.devices.remove(device_);
    }
    c.released.notify_all();
}
