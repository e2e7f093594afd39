#pragma once
// One worker at a time drives an emulator instance: a worker holds its instance's claim
// for as long as it runs, and a second worker for the same instance waits for it.

#include <QString>

#include <functional>
#include <optional>

class InstanceClaim {
public:
    // Waits until no other claim holds `device`, checking `give_up` at least every 100 ms;
    // nothing when `give_up` said so first.
    static std::optional<InstanceClaim> acquire(const QString& device,
                                                const std::function<bool()>& give_up);
    static bool is_claimed(const QString& device);

    InstanceClaim(InstanceClaim&& other) noexcept;
    InstanceClaim& operator=(InstanceClaim&&) = delete;
    InstanceClaim(const InstanceClaim&) = delete;
    ~InstanceClaim();

private:
    explicit InstanceClaim(QString device) : device_(std::move(device)) {}
    QString device_;  // empty once moved from
};
