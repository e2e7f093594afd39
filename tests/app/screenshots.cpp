// Pictures of the login window and of the main window with three simulated accounts at
// work, taken on a real X server. The folder to write them to is the first argument.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QThread>

#include <cstdio>
#include <memory>

#include "app_test_env.h"
#include "simulated_accounts.h"
#include "login.h"
#include "tovarelle.h"

namespace {

bool save(QWidget& window, const QString& file)
{
    window.show();
    window.raise();
    // Let the window system map and paint the window first.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    const QPixmap picture = window.grab();
    if (picture.isNull() || !picture.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(file), picture.width(), picture.height());
    return true;
}

// Ticks the three rows and waits until every row shows its character.
bool run_accounts(Tovarelle& window)
{
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("table_accounts"));
    for (int row = 2; row >= 0; --row)
        qobject_cast<QCheckBox*>(table->cellWidget(row, 0))->click();
    QElapsedTimer waited;
    waited.start();
    const auto all_shown = [&] {
        for (int row = 0; row < 3; ++row) {
            if (table->item(row, 2)->text().isEmpty() || table->item(row, 7)->text() == "Running...")
                return false;
        }
        return true;
    };
    while (!all_shown() && waited.elapsed() < 30000) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    // A few more rounds for the log.
    for (int i = 0; i < 300; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return all_shown();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "needs a real X server, got the %s platform\n",
                     qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);

    bool ok = true;
    {
        app_test::WorkFolder folder;
        folder.use_nox_with_console();
        folder.write_setting("accounts", "username", "alice");
        Login login;
        ok = save(login, out + QStringLiteral("/login.png")) && ok;
    }
    {
        app_test::SimulatedAccounts accounts(3);
        accounts.give_training_points();
        std::unique_ptr<Tovarelle> window = accounts.open_window(3);
        window->move(0, 0);
        if (!run_accounts(*window)) {
            std::fprintf(stderr, "the simulated accounts did not show up in time\n");
            ok = false;
        }
        ok = save(*window, out + QStringLiteral("/main_window.png")) && ok;
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabs_auto"));
        tabs->setCurrentIndex(tabs->count() - 1);
        ok = save(*window, out + QStringLiteral("/main_window_log.png")) && ok;
    }
    return ok ? 0 : 1;
}
