#pragma once
// What the benchmarks of the windows measure: how long a thread's event loop went without
// turning, and how much of that the thread spent waiting for a CPU. Header only: it needs
// QtCore, which the test support library does not link.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace test_support {

// How long this thread has waited for a CPU while ready to run (Linux; 0 elsewhere): on a
// busy machine most of a stall is that wait, which no change to the window can shorten.
inline double thread_run_queue_ms()
{
    double waited_ns = 0;
    if (FILE* stats = std::fopen("/proc/thread-self/schedstat", "r")) {
        double on_cpu_ns = 0;
        if (std::fscanf(stats, "%lf %lf", &on_cpu_ns, &waited_ns) != 2)
            waited_ns = 0;
        std::fclose(stats);
    }
    return waited_ns / 1e6;
}

// The longest time the event loop went without turning, seen by a short repeating timer,
// and how much of that longest time the thread waited for a CPU.
class StallMeter : public QObject {
public:
    static constexpr int kTickMs = 2;

    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const double waited = thread_run_queue_ms();
            const qint64 stall = now - last_ns_ - kTickMs * 1000000LL;
            if (stall > longest_ns_) {
                longest_ns_ = stall;
                longest_waited_ms_ = waited - last_waited_ms_;
            }
            last_ns_ = now;
            last_waited_ms_ = waited;
        });
        clock_.start();
        timer_.start(kTickMs);
    }
    void reset()
    {
        longest_ns_ = 0;
        longest_waited_ms_ = 0;
        last_ns_ = clock_.nsecsElapsed();
        last_waited_ms_ = thread_run_queue_ms();
    }
    double longest_ms() const { return longest_ns_ / 1e6; }
    double longest_waited_ms() const { return longest_waited_ms_; }
    const QObject* timer() const { return &timer_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0;
    qint64 longest_ns_ = 0;
    double last_waited_ms_ = 0;
    double longest_waited_ms_ = 0;
};

// Turns the event loop for `ms`, sleeping while there is nothing to do.
inline void run_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace test_support
