// The bot object, its construction and the small operations every task uses.

#include <QDebug>

#include <chrono>
#include <random>
#include <thread>

#include "bot/dunmarrow.h"
#include "setting_numbers.h"
#include "device/settings_access.h"
#include "device/settings_schema.h"
#include "device/settings_schema_access.h"

namespace {

constexpr double kReferenceWidth = 1067.0;
constexpr double kReferenceHeight = 600.0;
constexpr int kWaitStepMs = 10;
// A paused wait sleeps on the pause signal; this bounds one sleep all the same.
constexpr int kPausedSleepMs = 1000;

}  // namespace

Dunmarrow::Dunmarrow(const ServiceDeployment& deployment)
    : settings(QString::fromUtf8(setting_keys::settings_file), QSettings::IniFormat),
      devices(QString::fromUtf8(setting_keys::devices_file), QSettings::IniFormat),
      layout_client(deployment),
      notifier(deployment),
      clock(std::make_shared<WaitClock>())
{
    kill_clock_origin_ms = clock->now_ms();
    kill_wall_origin = QDateTime::currentDateTime();
    emulator = read_setting(settings, setting_keys::emulator);
    // The worker's first connect must not be skipped as "too soon".
    connect_timer.backdate(2000);
    refine_schedule_timer.backdate(30000);
    bag_relog_timer.backdate(300000);
    bag_notice_timer.backdate(3600000);
}

// The connection's descriptor goes with the bot; the instance and its server stay as they are.
Dunmarrow::~Dunmarrow()
{
    std::lock_guard<std::timed_mutex> lock(connection_mutex);
    if (link.socket != 0)
        QzServerCloseConnection(link.socket);
}

void Dunmarrow::set_device(const QString& name, int number)
{
    device = name;
    device_bytes = name.toStdString();
    device_number = number;
}

void Dunmarrow::load_layout()
{
    auto loaded = std::make_shared<GameLayout>();
    loaded->apply_game_data(layout_client.get_game_data());
    std::lock_guard<std::mutex> lock(layout_mutex);
    layout = std::move(loaded);
}

void Dunmarrow::set_wait_clock(std::shared_ptr<WaitClock> replacement)
{
    const std::shared_ptr<WaitClock> previous = clock;
    clock = replacement ? std::move(replacement) : std::make_shared<WaitClock>();
    kill_clock_origin_ms = clock->now_ms();
    // The timers go on from where they stand, on the new time.
    for (Stopwatch* timer : {&adb_error_timer, &game_check_timer, &connect_timer,
                             &refine_schedule_timer, &bag_relog_timer, &refine_timer,
                             &bag_notice_timer})
        timer->follow(clock.get());
}

void Dunmarrow::set_paused(bool on)
{
    paused = on;
    pause_signal.notify();
}

void Dunmarrow::set_stop(bool on)
{
    stop = on;
    pause_signal.notify();
}

namespace {

int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// One input command: runs only while the bot is not stopped, and tells a stop how long
// it has been running.
class Dunmarrow::InputCommand {
public:
    explicit InputCommand(Dunmarrow& bot) : bot_(bot), lock_(bot.input_mutex)
    {
        if (!bot_.stop)
            bot_.input_started_ms = steady_ms();
    }
    ~InputCommand() { bot_.input_started_ms = 0; }
    bool allowed() const { return !bot_.stop; }

private:
    Dunmarrow& bot_;
    std::lock_guard<std::mutex> lock_;
};

bool Dunmarrow::halt_input(std::chrono::milliseconds bound)
{
    set_stop(true);
    const int64_t deadline = steady_ms() + bound.count();
    for (;;) {
        if (input_mutex.try_lock()) {
            input_mutex.unlock();
            return true;
        }
        const int64_t started = input_started_ms;
        const int64_t now = steady_ms();
        if (now >= deadline || (started != 0 && now - started >= bound.count()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Dunmarrow::end_auto(const QString& status_text, const QString& log_line)
{
    log(log_line);
    emit_status(QStringLiteral("status"), status_text);
    set_stop(true);
}

void Dunmarrow::log(const QString& text, bool silent)
{
    if (!silent)
        emit botLoggerUpdate(text);
}

void Dunmarrow::emit_status(const QString& key, const QString& value)
{
    emit botStatusUpdate(key, value);
}

void Dunmarrow::wait_ms(int ms)
{
    const int64_t start = clock->now_ms();
    while (!stop) {
        if (!paused) {
            if (clock->now_ms() - start > ms)
                return;
            clock->sleep_ms(kWaitStepMs);
            continue;
        }
        const int64_t before = clock->now_ms();
        clock->sleep_until(
            pause_signal, [this] { return !paused || stop; }, kPausedSleepMs);
        paused_ms += clock->now_ms() - before;
    }
}

int64_t Dunmarrow::active_ms() const { return clock->now_ms() - paused_ms; }

// Input commands hold the input lock and run only while the bot is not stopped.
void Dunmarrow::tap(int x, int y, int count)
{
    const InputCommand command(*this);
    if (command.allowed())
        adb.tap(x / kReferenceWidth, (y - 30) / kReferenceHeight, count);
}

void Dunmarrow::tap_fraction(float fx, float fy)
{
    const InputCommand command(*this);
    if (command.allowed())
        adb.tap(fx, fy, 1);
}

void Dunmarrow::swipe(int x1, int y1, int x2, int y2, int ms)
{
    const InputCommand command(*this);
    if (command.allowed())
        adb.swipe(x1 / kReferenceWidth, y1 / kReferenceHeight, x2 / kReferenceWidth,
                  y2 / kReferenceHeight, ms);
}

void Dunmarrow::input_text(const QString& text)
{
    const InputCommand command(*this);
    if (command.allowed())
        adb.input_text(text.toStdString());
}

int Dunmarrow::random_int(int lo, int hi)
{
    if (hi <= lo)
        return lo;
    std::random_device seed;
    std::mt19937 generator(seed());
    return std::uniform_int_distribution<int>(lo, hi)(generator);
}

void Dunmarrow::send_notification(const std::string& text)
{
    const QString chat_id = read_setting(settings, setting_keys::telegram_id);
    if (chat_id.isEmpty())
        return;
    notifier.send_telegram_message(chat_id.toStdString(), text);
}

QString Dunmarrow::account_setting(const char* key, const char* fallback)
{
    return settings_value(devices, device, QString::fromUtf8(key), QString::fromUtf8(fallback));
}

int Dunmarrow::account_number(const std::string& key, const char* fallback, int low, int high)
{
    const QString text = account_setting(key.c_str(), fallback);
    if (const std::optional<int> value = whole_number_in(text, low, high))
        return *value;
    report_bad_setting(QString::fromStdString(key), text);
    return whole_number_in(QString::fromUtf8(fallback), low, high).value_or(0);
}

float Dunmarrow::account_fraction(const std::string& key, const char* fallback)
{
    const QString text = account_setting(key.c_str(), fallback);
    if (const std::optional<float> value = fraction_in(text, 0.0f, 1.0f))
        return *value;
    report_bad_setting(QString::fromStdString(key), text);
    return fraction_in(QString::fromUtf8(fallback), 0.0f, 1.0f).value_or(0.0f);
}

void Dunmarrow::report_bad_setting(const QString& key, const QString& text)
{
    // An emptied edit is simply unset; the same bad text is told once, not every round.
    const QString entry = key + QLatin1Char('=') + text;
    if (text.trimmed().isEmpty() || bad_settings_reported.contains(entry))
        return;
    bad_settings_reported.insert(entry);
    log(QStringLiteral("Giá trị cài đặt không hợp lệ, bỏ qua: ") + entry);
}
