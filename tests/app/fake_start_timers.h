/*
 * Run All's start timers on a clock the test moves itself: start queues a callback due at the
 * clock's time plus its delay, and only advance_to fires them.
 */
#pragma once
// Run All's start timers on a clock of the test's own.

#include <algorithm>
#include <functional>
#include <vector>

#include "run_all_schedule.h"

namespace app_test {

class FakeStartTimers : public StartTimers {
public:
    void start(int delay_ms, std::function<void()> fire) override
    {
        entries_.push_back({now_ + delay_ms, std::move(fire)});
    }
    void cancel_all() override { entries_.clear(); }
    int pending() const override { return static_cast<int>(entries_.size()); }

    std::vector<int> due_times() const
    {
        std::vector<int> times;
        for (const auto& e : entries_)
            times.push_back(e.due);
        return times;
    }

    // Fires every timer due by `ms`, in time order.
    void advance_to(int ms)
    {
        for (;;) {
            auto next = std::min_element(entries_.begin(), entries_.end(),
                                         [](const Entry& a, const Entry& b) { return a.due < b.due; });
            if (next == entries_.end() || next->due > ms)
                break;
            // The clock stands at a timer's due time while it fires, so a timer started from
            // inside counts from there. For example, fired at 100 with delay 50, it is due at 150
            // and fires in this same call if ms is 150 or more.
            now_ = next->due;
            auto fire = std::move(next->fire);
            entries_.erase(next);
            fire();
        }
        now_ = ms;
    }

private:
    struct Entry {
        int due;
        std::function<void()> fire;
    };
    std::vector<Entry> entries_;
    int now_ = 0;
};

}  // namespace app_test
