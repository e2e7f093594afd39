/*
 * Sends the account's taps, swipes and text to its instance through adb, scaling points of a
 * 1067x600 reference screen to fractions. Each command runs inside a Command guard that holds the
 * input mutex, records when it began and skips the adb call once the bot is stopped. halt_input
 * works with that guard: it sets the stop flag, then waits on command_ended until no command holds
 * the mutex or the running one has passed the bound.
 */
#include "bot_input.h"

#include <algorithm>

namespace {

constexpr double kReferenceWidth = 1067.0;
constexpr double kReferenceHeight = 600.0;

int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// One input command: runs only while the bot is not stopped, and tells a stop how long
// it has been running.
class BotInput::Command {
public:
    // The lock is taken before the stop check. So once halt_input finds the mutex free, any later
    // command sees the stop and sends nothing.
    explicit Command(BotInput& input) : input_(input), lock_(input.input_mutex)
    {
        if (!input_.account.stopped())
            input_.input_started_ms = steady_ms();
    }
    ~Command()
    {
        input_.input_started_ms = 0;
        lock_.unlock();
        // Passing through the stop's lock means a stop that found the command running
        // is already waiting, so it hears this.
        { const std::lock_guard<std::mutex> passed(input_.ended_mutex); }
        input_.command_ended.notify_all();
    }
    bool allowed() const { return !input_.account.stopped(); }

private:
    BotInput& input_;
    std::unique_lock<std::mutex> lock_;
};

BotInput::BotInput(BotAccount& bot_account, InstanceLink& instance)
    : account(bot_account), link(instance)
{
}

bool BotInput::halt_input(std::chrono::milliseconds bound)
{
    account.set_stop(true);
    const int64_t deadline = steady_ms() + bound.count();
    std::unique_lock<std::mutex> waiting(ended_mutex);
    for (;;) {
        // A successful try_lock means no command is running; the lock is only a probe and is
        // released at once.
        if (input_mutex.try_lock()) {
            input_mutex.unlock();
            return true;
        }
        const int64_t started = input_started_ms;
        const int64_t now = steady_ms();
        // With a bound of 200 ms, a command that began 250 ms ago ends the wait with false. One
        // that began 50 ms ago is slept on for at most 150 ms.
        if (now >= deadline || (started != 0 && now - started >= bound.count()))
            return false;
        // Until the command ends or has run for `bound`; one not yet timed is looked at
        // again shortly.
        const int64_t until = started != 0 ? std::min(deadline, started + bound.count())
                                           : std::min(deadline, now + 1);
        command_ended.wait_for(waiting, std::chrono::milliseconds(until - now));
    }
}

void BotInput::tap(int x, int y, int count)
{
    const Command command(*this);
    if (command.allowed())
        report(link.adb().tap(x / kReferenceWidth, (y - kTitleBarHeight) / kReferenceHeight, count));
}

void BotInput::tap_fraction(float fx, float fy)
{
    const Command command(*this);
    if (command.allowed())
        report(link.adb().tap(fx, fy, 1));
}

void BotInput::swipe(int x1, int y1, int x2, int y2, int ms)
{
    const Command command(*this);
    if (command.allowed())
        report(link.adb().swipe(x1 / kReferenceWidth, y1 / kReferenceHeight,
                                x2 / kReferenceWidth, y2 / kReferenceHeight, ms));
}

void BotInput::report(const AdbOutcome& outcome)
{
    if (!outcome.ok())
        account.log(QStringLiteral("Can not touch the screen: %1")
                        .arg(QString::fromStdString(outcome.failure)));
}

void BotInput::input_text(const QString& text)
{
    const Command command(*this);
    if (command.allowed())
        link.adb().input_text(text.toStdString());
}

void BotInput::tap_and_wait(int x, int y, int wait_after)
{
    tap(x, y, 1);
    account.wait_ms(wait_after);
}

void BotInput::drag(ScreenPoint from, ScreenPoint to, int ms)
{
    // drag takes points that include the title bar, while swipe expects points without it.
    swipe(from.x, from.y - kTitleBarHeight, to.x, to.y - kTitleBarHeight, ms);
}

void BotInput::press(ScreenPoint p, int wait_after)
{
    // A press is a 500 ms swipe that does not move.
    drag(p, p, 500);
    account.wait_ms(wait_after);
}
