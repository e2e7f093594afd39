#pragma once
// "Run All": the rows of a range are started one after another, each in its own slot of
// 5 seconds after the first, which starts at once; a row already running leaves its slot
// empty. Stop All and Pause All cancel the starts still to come.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

inline constexpr int run_all_spacing_ms = 5000;

struct ScheduledStart {
    int row;       // 0-based row of the accounts table
    int delay_ms;  // from the moment Run All was confirmed
    bool operator==(const ScheduledStart& other) const
    {
        return row == other.row && delay_ms == other.delay_ms;
    }
};

// The starts of the 1-based range `start` to `end`: nothing unless 1 <= start <= end;
// rows past `row_count` are left out.
std::vector<ScheduledStart> run_all_starts(int start, int end, int row_count,
                                           const std::function<bool(int row)>& is_running);

// Timers that call back once; tests give their own clock.
class StartTimers {
public:
    virtual ~StartTimers() = default;
    virtual void start(int delay_ms, std::function<void()> fire) = 0;
    virtual void cancel_all() = 0;
    virtual int pending() const = 0;
};

// Single-shot Qt timers on the owner's thread.
class QtStartTimers : public QObject, public StartTimers {
    Q_OBJECT
public:
    explicit QtStartTimers(QObject* parent = nullptr);
    void start(int delay_ms, std::function<void()> fire) override;
    void cancel_all() override;
    int pending() const override;

private:
    std::vector<QObject*> timers_;
};

class RunAllSchedule {
public:
    // Qt timers unless tests give their own.
    explicit RunAllSchedule(std::function<void(int row)> tick_row,
                            std::unique_ptr<StartTimers> timers = nullptr);

    // Starts each row of the list at its delay (0 at once).
    void schedule(const std::vector<ScheduledStart>& starts);
    void cancel();
    int pending() const { return timers_->pending(); }
    void use_timers(std::unique_ptr<StartTimers> timers);

private:
    std::unique_ptr<StartTimers> timers_;
    std::function<void(int)> tick_row_;
};
