// Pictures of the login window and of the main window with three accounts at work, taken
// on a real X server. The folder to write them to is the first argument.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QThread>

#include <cstdio>
#include <memory>

#include "app_test_env.h"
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

void feed_accounts(Tovarelle& window)
{
    struct Account {
        const char* device;
        const char* name;
        int level;
        int x;
        int y;
        int free_slots;
        const char* status;
    };
    const Account accounts[] = {
        {"Wexa(1)", "Aldren", 152, 121, 87, 34, "Train Lorencia"},
        {"Wexa(2)", "Brisa", 87, 64, 212, 12, "Tinh luyện"},
        {"Wexa(3)", "Corwin", 231, 18, 45, 51, "Đang đăng nhập..."},
    };
    for (const Account& a : accounts)
        window.update_status({{"game_name", a.device}, {"name", a.name}, {"level", a.level},
                              {"posX", a.x}, {"posY", a.y}, {"slots", a.free_slots},
                              {"status", a.status}});
    for (const char* line : {"Kết nối giả lập thành công", "Đăng nhập thành công",
                             "Di chuyển đến bãi train", "Bật auto train"})
        window.update_logger({{"game_name", "Wexa(1)"}, {"status", line}});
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

    app_test::WorkFolder folder;
    folder.use_nox_with_console();
    folder.write_setting("accounts", "username", "alice");

    bool ok = true;
    {
        Login login;
        ok = save(login, out + QStringLiteral("/login.png")) && ok;
    }
    {
        Tovarelle window(nullptr, 3);
        window.move(0, 0);
        feed_accounts(window);
        ok = save(window, out + QStringLiteral("/main_window.png")) && ok;
        auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs_auto"));
        tabs->setCurrentIndex(tabs->count() - 1);
        ok = save(window, out + QStringLiteral("/main_window_log.png")) && ok;
    }
    return ok ? 0 : 1;
}
