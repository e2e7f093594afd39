#include "gamesim/simulated_clock.h"

#include <algorithm>
#include <iostream>

namespace gamesim {

namespace {

// How often a sleeper looks at its `done` flag, and at its hang guard, in real time.
constexpr auto kFlagPollPeriod = std::chrono::milliseconds(2);
constexpr auto kGuardPollPeriod = std::chrono::milliseconds(100);
// A sleeper that waits this long in real time for time to move says so once: some party
// is blocked on something that is not this clock.
constexpr auto kStallReport = std::chrono::seconds(60);

}  // namespace

SimulatedClock::SimulatedClock(std::int64_t start_ms) : now_(start_ms) {}

std::int64_t SimulatedClock::now_ms() const { return now_.load(); }

void SimulatedClock::sleep_ms(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const Kind kind = kind_of_caller_locked();
    lock.unlock();
    sleep(ms, nullptr, kind);
}

void SimulatedClock::sleep_for_caller(int ms) { sleep(ms, nullptr, Kind::StandIn); }

void SimulatedClock::sleep_until(const std::function<bool()>& done, int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const Kind kind = kind_of_caller_locked();
    lock.unlock();
    sleep(ms, &done, kind);
}

bool SimulatedClock::set_ticker(std::function<void()> tick)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A tick under way uses the old ticker: the one who drops it must not return before.
    woken_.wait(lock, [this] { return !advancing_; });
    ticker_ = std::move(tick);
    return true;
}

void SimulatedClock::jump(std::int64_t ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    woken_.wait(lock, [this] { return !advancing_; });
    move_to_locked(lock, now_ + std::max<std::int64_t>(0, ms));
    advance_locked(lock);
}

void SimulatedClock::join()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++parties_[std::this_thread::get_id()];
    }
    joined_.notify_all();
}

bool SimulatedClock::wait_for_parties(int count, std::chrono::milliseconds real_guard)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return joined_.wait_for(lock, real_guard, [&] { return party_count_locked() >= count; });
}

int SimulatedClock::parties() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return party_count_locked();
}

std::int64_t SimulatedClock::sleeps_begun() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_begun_;
}

int SimulatedClock::party_count_locked() const { return static_cast<int>(parties_.size()); }

void SimulatedClock::leave()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto it = parties_.find(std::this_thread::get_id());
    if (it == parties_.end())
        return;
    if (--it->second == 0)
        parties_.erase(it);
    // One fewer who may hold time back: the others may be waiting for just that.
    advance_locked(lock);
}

bool SimulatedClock::run_until(const std::function<bool()>& condition, std::int64_t limit_ms,
                               int step_ms, std::chrono::milliseconds real_guard,
                               const std::function<void()>& between)
{
    const Party party(*this);
    const std::int64_t end = now_ms() + limit_ms;
    const auto real_end = std::chrono::steady_clock::now() + real_guard;
    for (;;) {
        if (between)
            between();
        if (condition())
            return true;
        if (now_ms() >= end)
            return false;
        if (std::chrono::steady_clock::now() > real_end) {
            std::cerr << "simulated clock: no outcome after " << real_guard.count()
                      << " ms of real time, at " << now_ms() << " ms of simulated time\n";
            return false;
        }
        sleep(std::min<std::int64_t>(step_ms, end - now_ms()), nullptr, Kind::Party);
    }
}

SimulatedClock::Kind SimulatedClock::kind_of_caller_locked() const
{
    return parties_.count(std::this_thread::get_id()) ? Kind::Party : Kind::Bystander;
}

void SimulatedClock::sleep(std::int64_t ms, const std::function<bool()>* done, Kind kind)
{
    std::unique_lock<std::mutex> lock(mutex_);
    Sleeper me{now_ + std::max<std::int64_t>(0, ms), done, kind};
    ++sleeps_begun_;
    sleepers_.push_back(&me);
    const auto mine = std::prev(sleepers_.end());
    if (kind == Kind::Party)
        ++sleeping_parties_;
    if (kind == Kind::StandIn)
        ++standing_in_;
    advance_locked(lock);
    const auto since = std::chrono::steady_clock::now();
    bool reported = false;
    while (!me.woken) {
        const auto period = done ? kFlagPollPeriod : kGuardPollPeriod;
        if (woken_.wait_for(lock, period) == std::cv_status::timeout && !me.woken) {
            if (done && !advancing_ && (*done)()) {
                wake_locked(mine);
                // A woken party holds time again; a bystander leaves the rest as it was.
                advance_locked(lock);
                break;
            }
            if (!reported && std::chrono::steady_clock::now() - since > kStallReport) {
                reported = true;
                std::cerr << "simulated clock: a sleeper has waited " << kStallReport.count()
                          << " s of real time at " << now_ << " ms; "
                          << parties_.size() - static_cast<std::size_t>(sleeping_parties_)
                          << " parties run\n";
            }
        }
    }
}

bool SimulatedClock::may_advance_locked() const
{
    return !advancing_ && !sleepers_.empty() &&
           party_count_locked() - sleeping_parties_ - standing_in_ <= 0;
}

void SimulatedClock::wake_locked(std::list<Sleeper*>::iterator it)
{
    Sleeper* s = *it;
    s->woken = true;
    if (s->kind == Kind::Party)
        --sleeping_parties_;
    if (s->kind == Kind::StandIn)
        --standing_in_;
    sleepers_.erase(it);
}

// Called by whoever may have been the last to start waiting. Wakes the sleepers whose
// flag is set before time moves; otherwise moves time to the earliest wake-up, lets the
// ticker bring the games up to it, and wakes everyone due. Woken parties hold time again
// at once, before they even run.
void SimulatedClock::advance_locked(std::unique_lock<std::mutex>& lock)
{
    while (may_advance_locked()) {
        bool flagged = false;
        for (auto it = sleepers_.begin(); it != sleepers_.end();) {
            auto next = std::next(it);
            if ((*it)->done && (**it).done->operator()()) {
                wake_locked(it);
                flagged = true;
            }
            it = next;
        }
        if (flagged) {
            woken_.notify_all();
            continue;
        }
        std::int64_t earliest = sleepers_.front()->wake_at;
        for (const Sleeper* s : sleepers_)
            earliest = std::min(earliest, s->wake_at);
        move_to_locked(lock, earliest);
    }
}

// The ticker runs without the lock, as it takes the games' locks; meanwhile nobody else
// moves the time.
void SimulatedClock::move_to_locked(std::unique_lock<std::mutex>& lock, std::int64_t to)
{
    if (to > now_) {
        now_ = to;
        if (ticker_) {
            advancing_ = true;
            const std::function<void()> tick = ticker_;
            lock.unlock();
            tick();
            lock.lock();
            advancing_ = false;
        }
    }
    for (auto it = sleepers_.begin(); it != sleepers_.end();) {
        auto next = std::next(it);
        if ((*it)->wake_at <= now_)
            wake_locked(it);
        it = next;
    }
    woken_.notify_all();
}

}  // namespace gamesim
