#pragma once
// The background manager: sets adb's port range for the user once, then every 20 s closes
// the Nox player's stray dialogs, time-stamps settings/settings.ini and, in the first
// half hour after midnight, resets the counter `runned` once it is above 100.

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The image path of a process, empty when unknown.
using ImagePathLookup = std::function<std::string(uint32_t process_id)>;

// adb reads this variable for the last port it scans for local emulators.
inline constexpr const char* adb_port_range_variable = "ADB_LOCAL_TRANSPORT_MAX_PORT";
inline constexpr const char* adb_port_range_value = "7000";

// A counter text read as C's strtol does up to its first stray character: leading blanks,
// then an optional sign, then digits. Nothing when no digit comes; values beyond 64 bits
// are held at the nearest end.
std::optional<long long> leading_integer(const std::string& text);

// One cycle of the manager, with the time given, so that it runs on any clock.
class ManagerCycle {
public:
    ManagerCycle(std::string settings_path, ImagePathLookup image_path_of);

    // `now` in local time; the stamp is its whole seconds since the epoch. True when every
    // write of the cycle went through.
    bool run(const QDateTime& now) const;

    void close_nox_dialogs() const;
    bool write_last_status_update(const QDateTime& now) const;
    // True when the counter was written or did not need to be.
    bool reset_counter_after_midnight(const QDateTime& now) const;

private:
    std::string settings_path_;
    ImagePathLookup image_path_of_;
};

class AutoManager : public QThread {
    Q_OBJECT
public:
    explicit AutoManager(QObject* parent = nullptr,
                         std::chrono::milliseconds period = std::chrono::seconds(20));
    ~AutoManager() override;  // stops and waits, as stop_and_wait does

    // Ends the pause between cycles at once and waits for the thread; a cycle never
    // waits on another program, so the wait is short. True when the thread has ended.
    bool stop_and_wait(std::chrono::milliseconds bound = std::chrono::seconds(5));

    const std::string settings_path = "settings/settings.ini";

signals:
    void updateSignal();
    // From the manager's thread, when a cycle's writes to `file` fared otherwise than the
    // previous cycle's: the first failure, and the first success after failures.
    void settings_written(bool written, const QString& file);

public slots:
    void checkForUpdate();

protected:
    void run() override;

private:
    const std::chrono::milliseconds period_;
    bool update_requested_ = false;
    QMutex mutex_;
    QWaitCondition wake_;
    bool stopping_ = false;
};
