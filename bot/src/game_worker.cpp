/*
 * Runs one emulator device's bot on a thread of its own and links it to the GUI. run() claims the
 * device, asks for the layout until the service answers, connects and attaches, then repeats
 * rounds with a pause between them until stopped. The GUI thread steers it through pause, resume,
 * stop and signal_from_main_GUI, which set flags and notify `wake` so that any sleep re-checks
 * them. Adb work the GUI asks for goes onto `actions` and never runs on the GUI thread. The bot's
 * status and log signals come back through set_status and forward_log_line, which add the device
 * name before emitting them. `running` is held for all of run(), so the destructor and
 * wait_for_end can tell when it has let go.
 */
#include "bot/game_worker.h"

#include <QRegularExpression>

#include "bot/dunmarrow.h"
#include "bot/instance_claim.h"
#include "bot/status_key.h"
#include "bot/worker_action.h"
#include "platform/log.h"
#include "platform/thread_priority.h"

using platform::log::Subsystem;

namespace {

// The pause after a round is 1 s when the map id could not be read, and 2 s after a full round.
constexpr int kFailedMapPauseMs = 1000;
constexpr int kRoundPauseMs = 2000;
constexpr int kPausedSleepMs = 1000;
constexpr int kDestroyWaitMs = 10000;

const QString kStatusKey = status_key_text(StatusKey::Status);
const QString kPausing = QStringLiteral("Pausing...");

// Takes the first run of digits inside parentheses, so "Emu (3)" gives 3. A name without such a
// group gives 0.
int number_in_parentheses(const QString& device)
{
    static const QRegularExpression pattern(QStringLiteral("\\((\\d+)\\)"));
    const QRegularExpressionMatch match = pattern.match(device);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

}  // namespace

GameWorker::GameWorker(QString device_name, const ServiceDeployment& deployment)
    : device(std::move(device_name))
{
    device_number = number_in_parentheses(device);
    platform::log::debug(Subsystem::bot) << "device_number: " << device_number;
    bot_ = std::make_unique<Dunmarrow>(deployment);
    bot_->set_device(device, device_number);
    // The bot's log lines and status updates pass through this worker so that each one carries the
    // device name.
    connect(bot_.get(), &Dunmarrow::botLoggerUpdate, this, &GameWorker::forward_log_line);
    connect(bot_.get(), &Dunmarrow::botStatusUpdate, this, &GameWorker::set_status);
}

// Asks the thread to stop and waits up to 10 s. If it is still running, logs a warning and then
// waits with no bound. Taking `running` afterwards makes sure run() has released it before the
// members go away.
GameWorker::~GameWorker()
{
    stop();
    if (!wait_for_end(kDestroyWaitMs)) {
        platform::log::warning(Subsystem::bot) << "Worker " << device.toStdString() << " is slow to end";
        wait();
        std::lock_guard<std::mutex> ended(running);
    }
}

// status_map keeps every key it has seen, so each emit carries the full status. last_status keeps
// the last status text other than "Pausing...", which lets pause() save the text that resume()
// puts back.
void GameWorker::set_status(QString key, QString value)
{
    status_map[device_key_text()] = device;
    status_map[key] = value;
    if (key == kStatusKey && value != kPausing)
        last_status = value;
    emit status(status_map);
}

void GameWorker::forward_log_line(QString line)
{
    logger_map[device_key_text()] = device;
    logger_map[kStatusKey] = line;
    emit logger(logger_map);
}

void GameWorker::set_stopped()
{
    stopped = true;
    wake.notify();
    emit finished(device);
}

// Ignores signals meant for other devices and actions it cannot parse. OptimizeEmulator is handled
// apart; every other known action sets the proxy, adding it only for AddProxy and removing it
// otherwise. Each queued job sets the log's instance and joins the bot's clock for its waits.
void GameWorker::signal_from_main_GUI(QString target, QString action)
{
    platform::log::debug(Subsystem::bot) << "device: " << target.toStdString() << ", action: " << action.toStdString();
    if (target != device)
        return;
    const std::optional<WorkerAction> wanted = worker_action_from_text(action);
    if (!wanted)
        return;
    // adb commands: never on the GUI thread.
    if (*wanted == WorkerAction::OptimizeEmulator) {
        actions.post([this] {
            const platform::log::InstanceScope instance(device.toStdString());
            const ClockMembership on_clock(*bot_->wait_clock());
            bot_->optimize_emulator();
        });
        return;
    }
    const bool adding = *wanted == WorkerAction::AddProxy;
    actions.post([this, adding] {
        const platform::log::InstanceScope instance(device.toStdString());
        const ClockMembership on_clock(*bot_->wait_clock());
        const QString message = bot_->set_emulator_proxy(adding);
        if (!message.isEmpty())
            emit user_message(QStringLiteral("Thông báo"), message);
    });
}

bool GameWorker::is_in_map(const QString& name) { return bot_->is_in_map(name); }

QString GameWorker::read_map_name() { return bot_->read_map_name(); }

// x and y are two separate reads, and each gives -1 on failure, so one coordinate can be valid
// while the other is -1.
std::pair<int, int> GameWorker::read_position()
{
    const int x = bot_->read_pos_x();
    const int y = bot_->read_pos_y();
    return {x, y};
}

std::pair<float, float> GameWorker::last_click_point() { return bot_->last_click_point(); }

void GameWorker::use_wait_clock(std::shared_ptr<WaitClock> clock)
{
    bot_->set_wait_clock(std::move(clock));
}

void GameWorker::request_stop() { bot_->set_stop(true); }

// The status is saved before it is set to "Pausing...". Clearing `active` keeps the loop from
// starting an auto round, and the notify wakes any sleep so it sees `paused`.
void GameWorker::pause()
{
    saved_status = last_status;
    set_status(kStatusKey, kPausing);
    paused = true;
    bot_->set_paused(true);
    active = false;
    wake.notify();
}

void GameWorker::resume()
{
    set_status(kStatusKey, saved_status);
    paused = false;
    bot_->set_paused(false);
    active = true;
    wake.notify();
}

void GameWorker::stop() { stop_within(input_halt_bound); }

// Input is halted within the bound first. Then the flag and the notify make any sleep on `wake`
// return at once.
void GameWorker::stop_within(std::chrono::milliseconds input_bound)
{
    bot_->halt_input(input_bound);
    stopped = true;
    wake.notify();
}

// Returns false while the thread still runs after `ms`. On true, locking `running` confirms that
// run()'s guard is gone.
bool GameWorker::wait_for_end(int ms)
{
    if (!wait(static_cast<unsigned long>(ms)))
        return false;
    std::lock_guard<std::mutex> ended(running);
    return true;
}

// Sleeps on the bot's clock in steps of at most 1 s, telling any due log repeats between steps,
// until resumed or stopped.
void GameWorker::hold_while_paused()
{
    const std::shared_ptr<WaitClock> clock = bot_->wait_clock();
    while (paused && !stopped) {
        bot_->tell_due_log_repeats();
        clock->sleep_until(wake, [this] { return !paused || stopped; }, kPausedSleepMs);
    }
}

// The time left is computed again after every wake, because a pause or resume notify can end the
// sleep early. For example, with 2000 ms asked and a wake at 700 ms, it sleeps the remaining 1300
// ms. Only a stop or the time running out ends it.
void GameWorker::sleep_unless_stopped(int ms)
{
    const std::shared_ptr<WaitClock> clock = bot_->wait_clock();
    const int64_t start = clock->now_ms();
    for (;;) {
        const int64_t left = ms - (clock->now_ms() - start);
        if (stopped || left <= 0)
            return;
        bot_->tell_due_log_repeats();
        clock->sleep_until(wake, [this] { return stopped.load(); }, static_cast<int>(left));
    }
}

void GameWorker::run()
{
    // The window comes first when processors are short; adb and the rest follow the thread.
    platform::lower_this_thread_priority();
    // Held until run() returns; the destructor and wait_for_end lock it to know the thread body
    // has ended.
    std::lock_guard<std::mutex> alive(running);
    const platform::log::InstanceScope instance(device.toStdString());
    // However the thread ends, the counts its log held back are told first.
    struct TellHeldRepeats {
        Dunmarrow& bot;
        ~TellHeldRepeats() { bot.tell_held_log_repeats(); }
    } const tell_held_repeats{*bot_};
    // Queued, so set_status runs on the thread the worker object belongs to, not on this one.
    QMetaObject::invokeMethod(
        this, [this] { set_status(kStatusKey, QStringLiteral("Running...")); },
        Qt::QueuedConnection);
    // Logs that it is waiting on an older thread for the same device. acquire then blocks until
    // that thread's claim is released, or gives nothing once this worker is stopped.
    if (InstanceClaim::is_claimed(device))
        bot_->log(QStringLiteral("Đang chờ luồng cũ của ") + device + QStringLiteral(" dừng"));
    const std::optional<InstanceClaim> claim =
        InstanceClaim::acquire(device, [this] { return stopped.load(); });
    if (!claim)
        return;
    // Only now: waiting for the claim is no wait on the bot's clock.
    const ClockMembership on_clock(*bot_->wait_clock());
    // The layout comes from the service: here, never on the GUI thread. No read of the game
    // works without it, so it is asked for again until the service answers.
    while (!bot_->load_layout()) {
        if (stopped || bot_->is_stopped())
            return;
        sleep_unless_stopped(static_cast<int>(bot_->ms_until_layout_due()));
    }
    bot_->connect_emulator();
    bot_->connect_emulator();
    bot_->attach_game_process();
    if (stopped || bot_->is_stopped())
        return;
    // Each round reconnects and checks whether the game has closed. The auto round runs only when
    // the map id reads and the worker is active. A paused worker waits in hold_while_paused before
    // the next round.
    for (;;) {
        hold_while_paused();
        if (stopped)
            return;
        bot_->connect_emulator();
        bot_->check_game_closed();
        int pause_ms = kFailedMapPauseMs;
        // The bot may have given up on the account in any step (it then says why).
        if (!stopped && !bot_->is_stopped() && bot_->read_map_id() != -1) {
            bot_->refresh_character();
            if (active && !stopped)
                bot_->run_auto_round();
            pause_ms = kRoundPauseMs;
        }
        // When the bot gives up on the account, the worker counts as stopped too. The sleep then
        // returns at once and the loop returns at its next check.
        if (bot_->is_stopped())
            stopped = true;
        sleep_unless_stopped(pause_ms);
    }
}
