/*
 * run_all_starts turns a typed range into row and delay pairs. RunAllSchedule hands each pair to
 * its StartTimers, whose callback ticks that row through tick_row. QtStartTimers keeps one
 * single-shot timer for each start still to come, and cancel drops them all.
 */
#include "run_all_schedule.h"

#include <QTimer>

#include <algorithm>

std::vector<ScheduledStart> run_all_starts(int start, int end, int row_count,
                                           const std::function<bool(int row)>& is_running)
{
    std::vector<ScheduledStart> starts;
    if (start < 1 || end < start)
        return starts;
    const int last = std::min(end, row_count);
    // Example: start 3, end 5 and row_count 4 give 0-based rows 2 and 3 at 0 and 5000 ms. If row 2
    // is already running, row 3 still waits 5000 ms.
    for (int row = start - 1; row < last; ++row) {
        if (!is_running(row))
            starts.push_back({row, (row - start + 1) * run_all_spacing_ms});
    }
    return starts;
}

QtStartTimers::QtStartTimers(QObject* parent)
    : QObject(parent)
{
}

void QtStartTimers::start(int delay_ms, std::function<void()> fire)
{
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timers_.push_back(timer);
    // The timer leaves the pending list and is queued for deletion before fire runs. pending()
    // then no longer counts it, and a fire that calls cancel_all does not delete it twice.
    connect(timer, &QTimer::timeout, this, [this, timer, fire = std::move(fire)] {
        timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
        timer->deleteLater();
        fire();
    });
    timer->start(delay_ms);
}

void QtStartTimers::cancel_all()
{
    // Deleting a timer that has not fired also breaks its connection, so its row is never ticked.
    for (QObject* timer : timers_)
        delete timer;
    timers_.clear();
}

int QtStartTimers::pending() const
{
    return static_cast<int>(timers_.size());
}

RunAllSchedule::RunAllSchedule(std::function<void(int row)> tick_row,
                               std::unique_ptr<StartTimers> timers)
    : timers_(timers ? std::move(timers) : std::make_unique<QtStartTimers>()),
      tick_row_(std::move(tick_row))
{
}

void RunAllSchedule::use_timers(std::unique_ptr<StartTimers> timers)
{
    // Starts pending on the old timers are cancelled before the swap, so none of them fires
    // afterwards.
    timers_->cancel_all();
    timers_ = std::move(timers);
}

void RunAllSchedule::schedule(const std::vector<ScheduledStart>& starts)
{
    for (const ScheduledStart& s : starts)
        timers_->start(s.delay_ms, [this, row = s.row] { tick_row_(row); });
}

void RunAllSchedule::cancel()
{
    timers_->cancel_all();
}
