/*
 * Runs one thread per window that keeps raising the window and moving it to its target rectangle
 * until a time limit passes or it is told to stop. The seam supplies the window calls, the clock
 * and the sleep, and any entry left empty falls back to the platform calls or this object's
 * stopwatch and wait. Every default sleep waits on one condition variable, so stop_all can wake
 * all movers together. Finished movers are joined and dropped the next time one starts.
 */
#include "window_mover.h"

#include <QDebug>

#include <chrono>
#include <system_error>
#include <vector>

#include "device/qt_messages.h"
#include "device/stopwatch.h"
#include "platform/log.h"
#include "window_arrangement.h"

using platform::log::Subsystem;

void move_window_until_timeout(platform::WindowHandle window, std::atomic<bool>& running,
                               const platform::ScreenRect& rect, const MoverSeam& seam)
{
    // The limit is checked only after a move, so at least one move happens even with a zero limit.
    // A false sleep means a stop was asked for, and the loop leaves without touching `running`.
    const int64_t started = seam.now_ms();
    while (running) {
        seam.bring_to_front(window);
        if (!seam.sleep_ms(mover_settle_ms))
            break;
        if (!seam.move(window, rect))
            platform::log::warning(Subsystem::window) << "SetWindowPos failed!";
        if (seam.now_ms() - started >= mover_time_limit_ms) {
            platform::log::info(Subsystem::window) << "Timeout reached. Stopping thread.";
            running = false;
        }
        if (!seam.sleep_ms(mover_period_ms))
            break;
    }
}

WindowMovers::WindowMovers()
    : WindowMovers(MoverSeam{})
{
}

WindowMovers::WindowMovers(MoverSeam seam)
    : seam_(std::move(seam))
{
    // The default clock and sleep capture `this`, so they run on this object's stopwatch and its
    // stopping flag.
    if (!seam_.bring_to_front)
        seam_.bring_to_front = platform::bring_to_front;
    if (!seam_.move)
        seam_.move = platform::move_window;
    if (!seam_.now_ms)
        seam_.now_ms = [this] { return clock_.elapsed_ms(); };
    if (!seam_.sleep_ms)
        seam_.sleep_ms = [this](int ms) { return wait_ms(ms); };
}

WindowMovers::~WindowMovers()
{
    stop_all();
}

bool WindowMovers::wait_ms(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate makes wait_for return true as soon as stop_all sets stopping_; the negation
    // turns that into false, and into true when the full time has passed.
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

bool WindowMovers::start(platform::WindowHandle window, const platform::ScreenRect& rect,
                         int start_delay_ms)
{
    // Reaping first keeps the list from growing with threads that have already ended.
    reap_ended();
    auto mover = std::make_unique<Mover>();
    Mover* m = mover.get();
    try {
        // The thread holds a raw pointer to the Mover, which stays alive because its owning
        // pointer is queued below and only released after a join. If the thread already ended
        // before the push, the later reap still joins it.
        m->thread = std::thread([this, m, window, rect, start_delay_ms] {
            // A start delay cut short by stop_all skips the moving entirely.
            if (start_delay_ms <= 0 || seam_.sleep_ms(start_delay_ms))
                move_window_until_timeout(window, m->running, rect, seam_);
            // Set as the thread's last step, so a reaper that sees it only waits briefly in join.
            m->ended = true;
        });
    } catch (const std::system_error& error) {
        platform::log::error(Subsystem::window) << "mover not started: " << error.what();
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    movers_.push_back(std::move(mover));
    return true;
}

void WindowMovers::reap_ended()
{
    std::list<std::unique_ptr<Mover>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = movers_.begin(); it != movers_.end();) {
            if ((*it)->ended) {
                ended.push_back(std::move(*it));
                it = movers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joining happens outside the lock, so a mover still inside wait_ms can take the mutex.
    for (auto& mover : ended)
        mover->thread.join();
}

void WindowMovers::stop_all()
{
    std::list<std::unique_ptr<Mover>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Setting the flag under the lock ensures that no waiting mover misses the wake-up.
        stopping_ = true;
        for (auto& mover : movers_)
            mover->running = false;
        // Swapping empties the shared list, so the joins below run without the lock held.
        all.swap(movers_);
    }
    wake_.notify_all();
    for (auto& mover : all)
        mover->thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared after every join so that movers started later can sleep their full time again.
    stopping_ = false;
}

int WindowMovers::running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const auto& mover : movers_)
        count += mover->ended ? 0 : 1;
    return count;
}

void combine_instance_windows(WindowMovers& movers, int rows, int x, int y)
{
    for (int row = 1; row <= rows; ++row) {
        if (platform::WindowHandle window = platform::find_window("", arrangement::instance_title(row)))
            movers.start(window, arrangement::combined_rect(x, y));
    }
}

void sort_instance_windows(WindowMovers& movers, int rows, int per_column)
{
    std::vector<platform::WindowHandle> windows;
    for (int row = 1; row <= rows; ++row) {
        platform::WindowHandle window = platform::find_window("", arrangement::instance_title(row));
        if (window && platform::is_window(window))
            windows.push_back(window);
    }
    const platform::ScreenRect area = platform::primary_work_area();
    qCDebug(log_window) << "screen: " << area.width << area.height;
    if (windows.empty())
        return;
    // Only the first window is checked, and its readability decides the size used for every place.
    const bool size_known = platform::window_rect(windows.front()).has_value();
    if (size_known)
        qCDebug(log_window) << "aspectRatio: " << arrangement::aspect_ratio;
    const auto places =
        arrangement::sorted_rects(area, per_column, static_cast<int>(windows.size()), size_known);
    // Each mover waits for its turn on its own thread, so the window stays responsive.
    int started = 0;
    // `places` was computed for all the windows found, so index j keeps each window's cell. The
    // delay multiplies only the movers actually started: the third one started waits 2 × 200 = 400
    // ms.
    for (size_t j = 0; j < windows.size(); ++j) {
        if (!platform::is_window(windows[j]))
            continue;  // gone since it was found: its place stays empty
        const platform::ScreenRect& place = places[j];
        qCDebug(log_window) << "size: " << place.x << place.y << place.width << place.height;
        if (movers.start(windows[j], place, started * sort_start_spacing_ms))
            ++started;
    }
}

