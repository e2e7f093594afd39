// Start-up of the main window with 50 rows, and the GUI thread's cost of one status
// update and one log line. Run by hand with QT_QPA_PLATFORM=offscreen.

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

#include "app_test_env.h"
#include "tovarelle.h"

namespace {

constexpr int rows = 50;

void BM_OpenMainWindow(benchmark::State& state)
{
    app_test::WorkFolder folder;
    folder.use_nox_with_console();
    for (auto _ : state) {
        Tovarelle window(nullptr, rows);
        window.show();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_OpenMainWindow)->Unit(benchmark::kMillisecond);

void BM_StatusAndLogUpdate(benchmark::State& state)
{
    app_test::WorkFolder folder;
    folder.use_nox_with_console();
    Tovarelle window(nullptr, rows);
    window.show();
    QCoreApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        const QString device = QStringLiteral("Wexa(%1)").arg(n % rows + 1);
        window.update_status({{"game_name", device}, {"name", "Hero"}, {"level", n % 400},
                              {"posX", n % 255}, {"posY", 88}, {"slots", 12},
                              {"status", "Training"}});
        window.update_logger({{"game_name", device}, {"status", "Bật auto train"}});
        if (++n % 50 == 0)
            QCoreApplication::processEvents();  // the repaints the updates asked for
    }
}
BENCHMARK(BM_StatusAndLogUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
