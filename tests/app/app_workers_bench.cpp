// The GUI thread while 50 workers start and run against simulated instances: its longest
// stall (the most time its event loop did not turn) and the CPU it spends, most of it on
// the workers' status and log updates. Run by hand with QT_QPA_PLATFORM=offscreen; the
// first argument is the running time in seconds (default 20).

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableWidget>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bot/game_worker.h"
#include "simulated_accounts.h"
#include "tovarelle.h"
#include "worker_pool.h"

namespace {

constexpr int kAccounts = 50;
constexpr int kTickMs = 2;

double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// How long the event loop went without turning, measured by a short repeating timer.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ns_ = std::max(longest_ns_, now - last_ns_ - kTickMs * 1000000LL);
            last_ns_ = now;
        });
        clock_.start();
        timer_.start(kTickMs);
    }
    void reset()
    {
        longest_ns_ = 0;
        last_ns_ = clock_.nsecsElapsed();
    }
    double longest_ms() const { return longest_ns_ / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0;
    qint64 longest_ns_ = 0;
};

// Turns the event loop for `ms`, sleeping while there is nothing to do.
void run_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Keeps the slowest event deliveries, to tell what a stall was made of.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        QElapsedTimer t;
        t.start();
        const int type = event->type();
        const QByteArray name = receiver->metaObject()->className();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = t.nsecsElapsed();
        if (ns > 20000000)
            std::fprintf(stderr, "slow event: %s type %d %.1f ms\n", name.constData(), type, ns / 1e6);
        return result;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    app_test::SimulatedAccounts accounts(kAccounts, app_test::SimulatedAccounts::Time::Wall);
    accounts.give_training_points();
    std::unique_ptr<Tovarelle> window = accounts.open_window(kAccounts);
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("table_accounts"));
    StallMeter meter;
    run_for(200);
    // The GUI thread's own cost with nothing running, the stall meter's timer included.
    double cpu_before = thread_cpu_ms();
    run_for(3000);
    const double idle_percent = (thread_cpu_ms() - cpu_before) / 30.0;

    // Start: every row ticked one after another, as fast as a hand can.
    meter.reset();
    QElapsedTimer started;
    started.start();
    cpu_before = thread_cpu_ms();
    for (int row = 0; row < kAccounts; ++row) {
        qobject_cast<QCheckBox*>(table->cellWidget(row, 0))->click();
        QCoreApplication::processEvents();
    }
    const double tick_cpu_ms = thread_cpu_ms() - cpu_before;
    long updates = 0;
    for (const QString& device : window->workers().devices()) {
        GameWorker* worker = window->workers().worker(device);
        QObject::connect(worker, &GameWorker::status, [&updates] { ++updates; });
        QObject::connect(worker, &GameWorker::logger, [&updates] { ++updates; });
    }
    const auto rows_shown = [&] {
        int shown = 0;
        for (int row = 0; row < kAccounts; ++row)
            shown += table->item(row, 2)->text().isEmpty() ? 0 : 1;
        return shown;
    };
    while (rows_shown() < kAccounts && started.elapsed() < 120000)
        run_for(50);
    const double start_stall = meter.longest_ms();
    std::printf("start: %d rows ticked in %.1f ms of GUI CPU; %d/%d rows showing their "
                "character after %.1f s; longest stall %.1f ms\n",
                kAccounts, tick_cpu_ms, rows_shown(), kAccounts, started.elapsed() / 1000.0,
                start_stall);

    // Running: the updates stream in.
    meter.reset();
    updates = 0;
    QElapsedTimer running;
    running.start();
    cpu_before = thread_cpu_ms();
    run_for(seconds * 1000);
    const double cpu_ms = thread_cpu_ms() - cpu_before;
    const double wall_ms = running.elapsed();
    const double busy_percent = 100.0 * cpu_ms / wall_ms;
    std::printf("running %d s: %ld status and log updates (%.0f/s); longest stall %.1f ms; GUI "
                "thread CPU %.2f%% of a core, %.2f%% of it idle cost (the stall meter's %d ms "
                "timer), so the updates cost %.2f%% (%.0f us each)\n",
                seconds, updates, updates * 1000.0 / wall_ms, meter.longest_ms(), busy_percent,
                idle_percent, kTickMs, busy_percent - idle_percent,
                updates ? (busy_percent - idle_percent) * wall_ms * 10.0 / updates : 0.0);

    // Pause all and stop all.
    meter.reset();
    window->pause_all();
    run_for(1000);
    const double pause_stall = meter.longest_ms();
    meter.reset();
    QElapsedTimer stopping;
    stopping.start();
    window->stop_all();
    const double stop_call_ms = stopping.elapsed();
    while (window->workers().ending_count() > 0 && stopping.elapsed() < 30000)
        run_for(20);
    std::printf("pause all: longest stall %.1f ms; stop all: call %.1f ms, all ended after "
                "%.1f ms, longest stall %.1f ms\n",
                pause_stall, stop_call_ms, static_cast<double>(stopping.elapsed()),
                meter.longest_ms());
    window.reset();
    return 0;
}
