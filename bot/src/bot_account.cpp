// The account's shared basics: waits on the bot's clock, log and status, settings and
// notifications.

#include "bot_account.h"

#include <random>

#include "setting_numbers.h"
#include "device/settings_access.h"
#include "device/settings_schema_access.h"
#include "platform/log.h"

namespace {

constexpr int kWaitStepMs = 10;
// A paused wait sleeps on the pause signal; this bounds one sleep all the same.
constexpr int kPausedSleepMs = 1000;

}  // namespace

int random_between(int lo, int hi)
{
    // An empty or reversed range gives lo: random_between(5, 3) is 5.
    if (hi <= lo)
        return lo;
    // A fresh generator is seeded on every call; no generator state is kept between draws.
    std::random_device seed;
    std::mt19937 generator(seed());
    return std::uniform_int_distribution<int>(lo, hi)(generator);
}

BotAccount::BotAccount(BotSink sink, Notifier notifier)
    : sink_(std::move(sink)),
      notifier_(std::move(notifier)),
      clock_(std::make_shared<WaitClock>()),
      settings_(QString::fromUtf8(setting_keys::settings_file), settings_format()),
      devices_(QString::fromUtf8(setting_keys::devices_file), settings_format())
{
}

void BotAccount::set_device(const QString& name, int number)
{
    device_ = name;
    // Kept as bytes as well, so device_bytes can hand out a reference without converting on each
    // call.
    device_bytes_ = name.toStdString();
    device_number_ = number;
}

void BotAccount::set_paused(bool on)
{
    paused_ = on;
    // Notifying after the flag changes wakes a paused wait at once instead of after its one-second
    // sleep.
    pause_signal_.notify();
}

void BotAccount::set_stop(bool on)
{
    stop_ = on;
    // Wakes a paused wait so it sees the stop and returns.
    pause_signal_.notify();
}

void BotAccount::set_clock(std::shared_ptr<WaitClock> replacement)
{
    // Null puts back a real clock, so clock_ is never null.
    clock_ = replacement ? std::move(replacement) : std::make_shared<WaitClock>();
}

// The deadline counts from the start on the clock, paused time included. A 500 ms wait that was
// paused for 2 s returns at its first unpaused step. A stop returns at once.
void BotAccount::wait_ms(int ms)
{
    const int64_t start = clock_->now_ms();
    while (!stop_) {
        // Each step passes on the repeat counts that are due, so held-back lines reach the log
        // during a long wait.
        tell_due_repeats();
        if (!paused_) {
            if (clock_->now_ms() - start > ms)
                return;
            clock_->sleep_ms(kWaitStepMs);
            continue;
        }
        const int64_t before = clock_->now_ms();
        // A paused wait sleeps on the signal, at most a second at a time. The time spent there is
        // added to paused_ms_ for active_ms.
        clock_->sleep_until(
            pause_signal_, [this] { return !paused_ || stop_; }, kPausedSleepMs);
        paused_ms_ += clock_->now_ms() - before;
    }
}

// Only the time spent paused inside wait_ms is taken off.
int64_t BotAccount::active_ms() const { return clock_->now_ms() - paused_ms_; }

// Silent lines reach the diagnostic log only; the others go to the account's log, and
// there as well, once the repeats are folded.
void BotAccount::log(const QString& text, bool silent)
{
    using platform::log::Level;
    using platform::log::Subsystem;
    if (silent) {
        platform::log::write(Subsystem::bot, Level::debug, text.toStdString());
        return;
    }
    QStringList told;
    {
        std::lock_guard<std::mutex> lock(repeats_mutex_);
        // take decides what of this line, and of the counts held before it, is told now. The due
        // time is refreshed under the same lock, so tell_due_repeats can test it without locking.
        told = repeats_.take(text, clock_->now_ms());
        repeats_due_ms_ = repeats_.due_ms();
    }
    tell(told);
}

void BotAccount::tell_due_repeats()
{
    const int64_t now = clock_->now_ms();
    // Most wait steps return here without the lock. The due time starts at the largest int64, so
    // nothing is due until a count is held.
    if (now < repeats_due_ms_)
        return;
    QStringList told;
    {
        std::lock_guard<std::mutex> lock(repeats_mutex_);
        told = repeats_.due(now);
        repeats_due_ms_ = repeats_.due_ms();
    }
    tell(told);
}

void BotAccount::tell_held_repeats()
{
    QStringList told;
    {
        std::lock_guard<std::mutex> lock(repeats_mutex_);
        // Nothing stays held back, so the due time goes back to what repeats_ reports empty.
        told = repeats_.take_all();
        repeats_due_ms_ = repeats_.due_ms();
    }
    tell(told);
}

// Outside the repeats' lock: a receiver of the line may log in turn.
void BotAccount::tell(const QStringList& lines)
{
    using platform::log::Level;
    using platform::log::Subsystem;
    for (const QString& line : lines) {
        platform::log::write(Subsystem::bot, Level::info, line.toStdString());
        sink_.log(line);
    }
}

void BotAccount::status(StatusKey key, const QString& value) { sink_.status(key, value); }

void BotAccount::end_auto(const QString& status_text, const QString& log_line)
{
    log(log_line);
    status(StatusKey::Status, status_text);
    set_stop(true);
}

void BotAccount::send_notification(const std::string& text)
{
    const QString chat_id = read_setting(settings_, setting_keys::telegram_id);
    // Without a chat id nothing is sent and nothing is logged.
    if (chat_id.isEmpty())
        return;
    const std::string reason = notifier_(chat_id.toStdString(), text);
    // An empty reason means the text was sent; any other reason goes to the log.
    if (!reason.empty())
        log(QStringLiteral("Không gửi được thông báo Telegram: ") + QString::fromStdString(reason));
}

QString BotAccount::setting(const setting_keys::SettingsKey& key)
{
    return read_setting(settings_, key);
}

QString BotAccount::account_setting(const char* key, const char* fallback)
{
    return settings_value(devices_, device_, QString::fromUtf8(key), QString::fromUtf8(fallback));
}

bool BotAccount::auto_login_on()
{
    // Only the text "1" turns auto login on.
    return account_setting(setting_keys::account::auto_login.name,
                           setting_keys::account::auto_login.bot_default) == QLatin1String("1");
}

void BotAccount::set_account_setting(const char* key, const QString& value)
{
    set_settings_value(devices_, device_, QString::fromUtf8(key), value);
}

// A text that is not a number within [low, high] is reported, and the fallback is parsed within
// the same range. A fallback that does not fit gives 0: text "abc" with fallback "10" and range 0
// to 5 gives 0.
int BotAccount::account_number(const std::string& key, const char* fallback, int low, int high)
{
    const QString text = account_setting(key.c_str(), fallback);
    if (const std::optional<int> value = whole_number_in(text, low, high))
        return *value;
    report_bad_setting(QString::fromStdString(key), text);
    return whole_number_in(QString::fromUtf8(fallback), low, high).value_or(0);
}

float BotAccount::account_fraction(const std::string& key, const char* fallback)
{
    const QString text = account_setting(key.c_str(), fallback);
    if (const std::optional<float> value = fraction_in(text, 0.0f, 1.0f))
        return *value;
    report_bad_setting(QString::fromStdString(key), text);
    return fraction_in(QString::fromUtf8(fallback), 0.0f, 1.0f).value_or(0.0f);
}

void BotAccount::report_bad_setting(const QString& key, const QString& text)
{
    // An emptied edit is simply unset; the same bad text is told once, not every round.
    const QString entry = key + QLatin1Char('=') + text;
    // The set is never cleared, so each key=text pair is told at most once per BotAccount. Another
    // bad text for the same key is told again.
    if (text.trimmed().isEmpty() || bad_settings_reported_.contains(entry))
        return;
    bad_settings_reported_.insert(entry);
    log(QStringLiteral("Giá trị cài đặt không hợp lệ, bỏ qua: ") + entry);
}
