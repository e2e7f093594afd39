// The main window and its workers with a large settings/settings.ini: how long the window
// takes to open, the GUI thread's longest stall while workers start and run (the manager
// time-stamps the file every 20 s meanwhile), and the program's memory. Run by hand with
// QT_QPA_PLATFORM=offscreen:
//
//   settings_file_bench [megabytes] [keys|blank] [workers] [seconds]
//
// The file is filled up to `megabytes` (default 50) with `key=value` lines in a group of
// their own (keys) or with blank lines (blank); `workers` (default 3) accounts are ticked
// and run for `seconds` (default 45).

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "device/qt_messages.h"
#include "platform/thread_priority.h"
#include "simulated_accounts.h"
#include "test_support/stall_meter.h"
#include "tovarelle.h"

namespace {

using test_support::run_for;
using test_support::StallMeter;
using test_support::thread_run_queue_ms;


// "VmRSS" or "VmHWM" of this process, in MiB.
double memory_mib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, std::strlen(field), field) == 0)
            return std::atof(line.c_str() + std::strlen(field) + 1) / 1024.0;
    }
    return 0;
}

void fill(const QString& path, size_t megabytes, bool blank)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::app);
    const size_t size = megabytes * 1024 * 1024;
    size_t written = 0;
    if (!blank)
        out << "[filler]\r\n";
    for (long n = 0; written < size; ++n) {
        const std::string line =
            blank ? std::string("\r\n") : "key" + std::to_string(n) + "=value " + std::to_string(n) + "\r\n";
        out << line;
        written += line.size();
    }
}

void report_memory(const char* phase)
{
    std::printf("bench %s: memory %.0f MiB, peak %.0f MiB\n", phase, memory_mib("VmRSS"),
                memory_mib("VmHWM"));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // As the program's main does, before any other thread starts.
    platform::separate_thread_heaps();
    forward_qt_messages(platform::log::Subsystem::app);
    QApplication app(argc, argv);
    const size_t megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const bool blank = argc > 2 && std::strcmp(argv[2], "blank") == 0;
    const int workers = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const int seconds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 45;

    app_test::SimulatedAccounts accounts(workers, app_test::SimulatedAccounts::Time::Wall);
    accounts.give_training_points();
    fill(accounts.folder.path(QStringLiteral("settings/settings.ini")), megabytes, blank);
    report_memory("before the window");

    // The first start stores what a start stores; the second finds it there.
    std::unique_ptr<Tovarelle> window;
    for (const char* start : {"first", "second"}) {
        window.reset();
        QElapsedTimer opening;
        opening.start();
        window = accounts.open_window(workers);
        std::printf("bench %zu MB of %s: the window opened in %.0f ms at its %s start\n",
                    megabytes, blank ? "blank lines" : "key=value lines",
                    opening.nsecsElapsed() / 1e6, start);
        report_memory("window open");
    }

    StallMeter meter;
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("table_accounts"));
    double longest_tick_ms = 0;
    for (int row = 0; row < workers; ++row) {
        QElapsedTimer tick;
        tick.start();
        qobject_cast<QCheckBox*>(table->cellWidget(row, 0))->click();
        longest_tick_ms = std::max(longest_tick_ms, tick.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    run_for(seconds * 1000);
    std::printf("bench %d workers for %d s: the longest tick took %.0f ms, the longest stall "
                "%.0f ms\n",
                workers, seconds, longest_tick_ms, meter.longest_ms());
    report_memory("running");
    window->stop_all();
    while (window->workers().ending_count() > 0)
        run_for(20);
    window.reset();
    return 0;
}
