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

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace test_support {

// How long this thread has waited for a CPU while ready to run (Linux; 0 elsewhere): on a
// busy machine most of a stall is that wait, which no change to the window can shorten.
// Read through a descriptor the thread keeps open: opening a file of /proc can wait behind
// other threads' reads of /proc, and without stdio, whose open takes a lock of the whole
// process; the meter would otherwise measure its own waits.
inline double thread_run_queue_ms()
{
#ifdef __linux__
    struct Stats {
        int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        ~Stats()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };
    thread_local const Stats stats;
    if (stats.fd < 0)
        return 0;
    char text[128] = {};
    const ssize_t got = ::pread(stats.fd, text, sizeof text - 1, 0);
    double on_cpu_ns = 0;
    double waited_ns = 0;
    if (got <= 0 || std::sscanf(text, "%lf %lf", &on_cpu_ns, &waited_ns) != 2)
        return 0;
    return waited_ns / 1e6;
#else
    return 0;
#endif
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
