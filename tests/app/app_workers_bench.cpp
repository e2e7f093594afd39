// The GUI thread while many workers start and run against simulated instances, phase by
// phase (start, running, Pause All, Stop All): its longest stall (the most time its event
// loop did not turn), the CPU it spent, and the kinds of event that took it. Run by hand
// with QT_QPA_PLATFORM=offscreen:
//
//   app_workers_bench [--beside-load N] [--default-heap] [accounts] [seconds] [tick|runall]
//
// accounts (default 50, at most the window's rows) are started by ticking their rows as fast as a hand can (tick) or
// by Run All on its schedule, its 5 s slots shortened to 50 ms (runall); the running phase
// lasts `seconds` (default 20). --beside-load N runs N busy loops at the program's own
// priority for the whole run, as other programs keeping every core busy would.
// --default-heap leaves out the heap set-up the program makes first, for comparison.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableWidget>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bot/game_worker.h"
#include "device/qt_messages.h"
#include "fake_start_timers.h"
#include "platform/thread_priority.h"
#include "program_start.h"
#include "run_all_schedule.h"
#include "simulated_accounts.h"
#include "test_support/process_memory.h"
#include "test_support/stall_meter.h"
#include "tovarelle.h"
#include "worker_pool.h"

namespace {

using test_support::run_for;
using test_support::StallMeter;
using test_support::thread_run_queue_ms;

constexpr int kRunAllSlotMs = 50;

double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// What the GUI thread's event deliveries cost, by receiver class and event type: the
// outermost delivery only, so nothing is counted twice. The stall meter's own timer is
// counted apart, so what is left is the window's work and nothing else.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Kind {
        int count = 0;
        double cpu_ms = 0;
        double longest_ms = 0;  // wall time of the longest delivery
    };

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_ > 0 || receiver == meter_timer) {
            ++depth_;
            const bool result = QApplication::notify(receiver, event);
            --depth_;
            return result;
        }
        const double cpu = thread_cpu_ms();
        QElapsedTimer wall;
        wall.start();
        const int type = event->type();
        const std::string name = receiver->metaObject()->className();
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        Kind& kind = kinds_[{name, type}];
        ++kind.count;
        kind.cpu_ms += thread_cpu_ms() - cpu;
        kind.longest_ms = std::max(kind.longest_ms, wall.nsecsElapsed() / 1e6);
        return result;
    }

    void reset() { kinds_.clear(); }
    double cpu_ms() const
    {
        double total = 0;
        for (const auto& entry : kinds_)
            total += entry.second.cpu_ms;
        return total;
    }
    // The kinds that took the most CPU, most first.
    std::string costliest(size_t how_many) const
    {
        std::vector<std::pair<std::pair<std::string, int>, Kind>> sorted(kinds_.begin(), kinds_.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.second.cpu_ms > b.second.cpu_ms; });
        std::string text;
        for (size_t i = 0; i < std::min(how_many, sorted.size()); ++i) {
            const auto& [key, kind] = sorted[i];
            char line[200];
            std::snprintf(line, sizeof line, "\nbench     %s event %d: %d, %.1f ms CPU, longest %.1f ms",
                          key.first.c_str(), key.second, kind.count, kind.cpu_ms, kind.longest_ms);
            text += line;
        }
        return text;
    }

    const QObject* meter_timer = nullptr;

private:
    int depth_ = 0;
    std::map<std::pair<std::string, int>, Kind> kinds_;
};

// Busy loops beside the program; each ends at `bound` at the latest, all of them when this goes.
class BusyLoops {
public:
    BusyLoops(int count, std::chrono::seconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, end] {
                unsigned long spins = 0;
                while (!stop_.load(std::memory_order_relaxed)) {
                    if (++spins % 4096 == 0 && std::chrono::steady_clock::now() > end)
                        return;
                }
            });
        }
    }
    ~BusyLoops()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

double longest_of_all_phases_ms = 0;

// A field of /proc/self/status in MiB.
double status_mib(const char* field) { return test_support::status_kib(field) / 1024.0; }

void report(const char* phase, const StallMeter& meter, const TimedApplication& app)
{
    longest_of_all_phases_ms = std::max(longest_of_all_phases_ms, meter.longest_ms());
    std::printf("bench %s: longest stall %.1f ms (%.1f ms of it waiting for a CPU); GUI thread event "
                "work %.1f ms CPU; costliest:%s\n",
                phase, meter.longest_ms(), meter.longest_waited_ms(), app.cpu_ms(),
                app.costliest(4).c_str());
    std::printf("bench %s memory: commit charge %.0f MiB, resident %.0f MiB (peak %.0f MiB), "
                "address space %.0f MiB\n",
                phase, test_support::committed_kib() / 1024.0, status_mib("VmRSS:"), status_mib("VmHWM:"),
                status_mib("VmSize:"));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    int beside_load = 0;
    bool default_heap = false;
    std::vector<const char*> words;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--beside-load") == 0 && i + 1 < argc)
            beside_load = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--default-heap") == 0)
            default_heap = true;
        else
            words.push_back(argv[i]);
    }
    if (!default_heap)
        platform::separate_thread_heaps();
    // As the program's main does: the window's own lines through the program's log, not
    // written to the standard error beside the log's writer.
    forward_qt_messages(platform::log::Subsystem::app);
    TimedApplication app(argc, argv);
    const int accounts_asked = words.size() > 0 ? std::max(1, std::atoi(words[0])) : 50;
    const int accounts_count = std::min(accounts_asked, max_account_rows);
    if (accounts_asked > accounts_count)
        std::printf("bench the window has rows for %d accounts, not %d\n", accounts_count,
                    accounts_asked);
    const int seconds = words.size() > 1 ? std::max(1, std::atoi(words[1])) : 20;
    const bool by_run_all = words.size() > 2 && std::strcmp(words[2], "runall") == 0;
    // Longer than every phase together can take (start 180 s, stop 60 s at most).
    const BusyLoops load(beside_load, std::chrono::seconds(seconds + 300));
    if (beside_load > 0)
        std::printf("bench beside %d busy loops\n", beside_load);
    if (default_heap)
        std::printf("bench with the C library's default heap\n");

    app_test::SimulatedAccounts accounts(accounts_count, app_test::SimulatedAccounts::Time::Wall);
    accounts.give_training_points();
    std::unique_ptr<Tovarelle> window = accounts.open_window(accounts_count);
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("table_accounts"));
    StallMeter meter;
    app.meter_timer = meter.timer();
    run_for(500);

    // Start.
    meter.reset();
    app.reset();
    QElapsedTimer started;
    started.start();
    // The starts themselves, which run outside any event here.
    double start_longest_ms = 0;
    double start_cpu_ms = 0;
    // Neither working nor waiting for a CPU: blocked, on a lock or a file.
    double start_longest_blocked_ms = 0;
    const auto timed = [&](const auto& start_rows) {
        QElapsedTimer wall;
        wall.start();
        const double cpu = thread_cpu_ms();
        const double queued = thread_run_queue_ms();
        start_rows();
        const double used = thread_cpu_ms() - cpu;
        const double took = wall.nsecsElapsed() / 1e6;
        start_cpu_ms += used;
        start_longest_ms = std::max(start_longest_ms, took);
        start_longest_blocked_ms = std::max(
            start_longest_blocked_ms, took - used - (thread_run_queue_ms() - queued));
    };
    if (by_run_all) {
        auto timers = std::make_unique<app_test::FakeStartTimers>();
        app_test::FakeStartTimers& clock = *timers;
        window->run_all_schedule().use_timers(std::move(timers));
        window->run_all_schedule().schedule(
            run_all_starts(1, accounts_count, accounts_count, [](int) { return false; }));
        for (int slot = 0; clock.pending() > 0; ++slot) {
            timed([&] { clock.advance_to(slot * run_all_spacing_ms); });
            run_for(kRunAllSlotMs);
        }
    } else {
        for (int row = 0; row < accounts_count; ++row) {
            timed([&] { qobject_cast<QCheckBox*>(table->cellWidget(row, 0))->click(); });
            QCoreApplication::processEvents();
        }
    }
    long updates = 0;
    for (const QString& device : window->workers().devices()) {
        GameWorker* worker = window->workers().worker(device);
        QObject::connect(worker, &GameWorker::status, [&updates] { ++updates; });
        QObject::connect(worker, &GameWorker::logger, [&updates] { ++updates; });
    }
    const auto rows_shown = [&] {
        int shown = 0;
        for (int row = 0; row < accounts_count; ++row)
            shown += table->item(row, 2)->text().isEmpty() ? 0 : 1;
        return shown;
    };
    while (rows_shown() < accounts_count && started.elapsed() < 180000)
        run_for(50);
    std::printf("bench %d accounts started by %s; %d showing their character after %.1f s; the "
                "starts took %.1f ms CPU, the longest %.1f ms; the longest a start was blocked %.1f ms\n",
                accounts_count, by_run_all ? "Run All" : "ticks", rows_shown(),
                started.elapsed() / 1000.0, start_cpu_ms, start_longest_ms, start_longest_blocked_ms);
    report("start", meter, app);

    // Running: the updates stream in.
    meter.reset();
    app.reset();
    updates = 0;
    QElapsedTimer running;
    running.start();
    run_for(seconds * 1000);
    const double wall_ms = running.elapsed();
    const double work_ms = app.cpu_ms();
    std::printf("bench running %d s: %ld status and log updates (%.0f/s); the updates cost %.2f%% of a "
                "core (%.0f us each)\n",
                seconds, updates, updates * 1000.0 / wall_ms, 100.0 * work_ms / wall_ms,
                updates ? 1000.0 * work_ms / updates : 0.0);
    report("running", meter, app);

    // Pause All, then Stop All until every worker has ended.
    meter.reset();
    app.reset();
    QElapsedTimer pausing;
    pausing.start();
    window->pause_all();
    std::printf("bench pause all: the call took %.1f ms\n", static_cast<double>(pausing.elapsed()));
    run_for(1000);
    report("pause all", meter, app);
    meter.reset();
    app.reset();
    QElapsedTimer stopping;
    stopping.start();
    window->stop_all();
    const double stop_call_ms = stopping.elapsed();
    while (window->workers().ending_count() > 0 && stopping.elapsed() < 60000)
        run_for(20);
    std::printf("bench stop all: the call took %.1f ms, every worker ended after %.1f ms\n",
                stop_call_ms, static_cast<double>(stopping.elapsed()));
    report("stop all", meter, app);
    std::printf("bench longest stall of all phases: %.1f ms\n", longest_of_all_phases_ms);
    window.reset();
    return 0;
}
