#pragma once
// What every part of one account's bot shares: which instance it is, its pause and stop
// flags, its clock and waits, where its log lines and status values go, its settings and
// its messenger notifications.

#include <QSet>
#include <QSettings>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "bot/status_key.h"
#include "bot/wait_clock.h"
#include "device/settings_schema.h"
#include "repeated_lines.h"

// Where the account's log lines and status values go (the bot's face turns them into its
// signals).
struct BotSink {
    std::function<void(const QString& line)> log;
    std::function<void(StatusKey key, const QString& value)> status;
};

// Sends a text to the messenger chat of that id: empty when it was sent, else why not.
using Notifier =
    std::function<std::string(const std::string& chat_id, const std::string& text)>;

// A whole number from lo to hi, drawn afresh.
int random_between(int lo, int hi);

class BotAccount {
public:
    BotAccount(BotSink sink, Notifier notifier);

    void set_device(const QString& name, int number);
    const QString& device() const { return device_; }
    const std::string& device_bytes() const { return device_bytes_; }
    int device_number() const { return device_number_; }

    void set_paused(bool on);
    void set_stop(bool on);
    bool stopped() const { return stop_; }
    bool paused() const { return paused_; }

    // Replaces the clock (the real one for null); the caller moves the timers over.
    void set_clock(std::shared_ptr<WaitClock> replacement);
    const std::shared_ptr<WaitClock>& clock() const { return clock_; }
    int64_t now_ms() const { return clock_->now_ms(); }
    // Waits on the bot's clock; a pause holds it, a stop ends it.
    void wait_ms(int ms);
    // The clock's time less the time waits spent paused.
    int64_t active_ms() const;

    // A line for the account's log; one that only repeats what was just said is folded
    // into a count.
    void log(const QString& text, bool silent = false);
    // The counts held back whose interval has run out, though nothing else was said: every
    // wait step calls it, and so do the worker's own sleeps.
    void tell_due_repeats();
    // Every count held back: the account's worker ends.
    void tell_held_repeats();
    void status(StatusKey key, const QString& value);
    // Gives up on the account: the reason goes to the log and the status, and the stop
    // flag ends the worker; ticking the account again starts afresh.
    void end_auto(const QString& status_text, const QString& log_line);

    // The messenger chat named in the settings gets `text`; nothing without a chat id.
    void send_notification(const std::string& text);

    // A key of settings/settings.ini.
    QString setting(const setting_keys::SettingsKey& key);
    // A key of the account's group, or its fallback while unset.
    QString account_setting(const char* key, const char* fallback);
    bool auto_login_on();
    // A number of the account's group: its value when it is one within [low, high] (a
    // fraction: from 0 to 1), else the key's fallback, with one log line per bad text.
    int account_number(const std::string& key, const char* fallback, int low, int high);
    float account_fraction(const std::string& key, const char* fallback);
    void report_bad_setting(const QString& key, const QString& text);
    // Writes a key of the account's group.
    void set_account_setting(const char* key, const QString& value);

private:
    // Lines that made it past the folding, to the diagnostic log and the account's log.
    void tell(const QStringList& lines);

    BotSink sink_;
    Notifier notifier_;
    std::string device_bytes_;
    QString device_;
    int device_number_ = 0;
    std::atomic<bool> paused_{false};
    std::atomic<bool> stop_{false};
    PauseSignal pause_signal_;
    std::shared_ptr<WaitClock> clock_;
    std::atomic<int64_t> paused_ms_{0};  // time waits spent paused, for the login stopwatches
    QSettings settings_;
    QSettings devices_;
    QSet<QString> bad_settings_reported_;  // "key=text" already in the log
    std::mutex repeats_mutex_;  // lines come from the worker's and the actions' threads
    RepeatedLines repeats_;
    // When repeats_ next has something to tell, so that a wait step need not take the lock.
    std::atomic<int64_t> repeats_due_ms_{std::numeric_limits<int64_t>::max()};
};
