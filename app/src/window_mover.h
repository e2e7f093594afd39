#pragma once
// Movers: one thread per window that keeps putting it in its place for five seconds,
// because an emulator window does not always take its new place at the first attempt.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "device/stopwatch.h"
#include "platform/desktop_windows.h"

inline constexpr int64_t mover_time_limit_ms = 5000;
inline constexpr int mover_settle_ms = 200;
inline constexpr int mover_period_ms = 100;
inline constexpr int sort_start_spacing_ms = 200;

// What a mover does to its window and how it tells and spends time.
struct MoverSeam {
    std::function<void(platform::WindowHandle)> bring_to_front;
    std::function<bool(platform::WindowHandle, const platform::ScreenRect&)> move;
    std::function<int64_t()> now_ms;
    // Waits the time, or less once the mover is asked to stop; false then.
    std::function<bool(int ms)> sleep_ms;
};

// Restores, activates and moves the window again and again until `running` is cleared,
// by the caller or by the mover itself once its time limit has passed.
void move_window_until_timeout(platform::WindowHandle window, std::atomic<bool>& running,
                               const platform::ScreenRect& rect, const MoverSeam& seam);

// The movers of one window owner. Each mover thread is stopped and waited for when the
// owner goes; ended ones are let go as new ones start.
class WindowMovers {
public:
    WindowMovers();
    // Window calls and clock of the movers; tests give their own.
    explicit WindowMovers(MoverSeam seam);
    ~WindowMovers();
    WindowMovers(const WindowMovers&) = delete;
    WindowMovers& operator=(const WindowMovers&) = delete;

    // Starts a mover that waits `start_delay_ms`, then moves the window for its time limit.
    // False when no thread could be started.
    bool start(platform::WindowHandle window, const platform::ScreenRect& rect,
               int start_delay_ms = 0);

    // Stops every mover and waits for them.
    void stop_all();

    // The default clock reads `source` from now on (tests); before any mover starts.
    void follow(const TimeSource* source) { clock_.follow(source); }

    int running() const;

private:
    struct Mover {
        std::atomic<bool> running{true};
        std::atomic<bool> ended{false};
        std::thread thread;
    };

    bool wait_ms(int ms);
    void reap_ended();

    Stopwatch clock_;
    MoverSeam seam_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::list<std::unique_ptr<Mover>> movers_;
};

// Starts a mover for each account row's instance window (rows 1 to `rows`) that exists,
// putting them all at (x, y) with the combined size.
void combine_instance_windows(WindowMovers& movers, int rows, int x, int y);

// Starts movers that sort the account rows' instance windows into columns of the primary
// work area, `per_column` in each, 200 ms apart; a row without a window gets no place.
void sort_instance_windows(WindowMovers& movers, int rows, int per_column);

