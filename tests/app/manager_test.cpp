// The background manager's cycle on a given clock, and its thread's start and stop.

#include <QElapsedTimer>
#include <QtTest>

#include <map>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

#include "app_test_env.h"
#include "auto_manager.h"
#include "platform/desktop_windows.h"

using namespace app_test;

namespace {

// The user's environment as programs started from now on see it: Windows keeps it under
// HKEY_CURRENT_USER\Environment, elsewhere this process's environment is passed on.
QByteArray user_variable(const wchar_t* name)
{
#ifdef _WIN32
    wchar_t value[256] = {};
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Environment", name, RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                       nullptr, value, &size) != ERROR_SUCCESS)
        return QByteArray();
    return QString::fromWCharArray(value).toUtf8();
#else
    return qgetenv(QString::fromWCharArray(name).toUtf8().constData());
#endif
}

void forget_user_variable(const wchar_t* name)
{
#ifdef _WIN32
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", name);
#else
    qunsetenv(QString::fromWCharArray(name).toUtf8().constData());
#endif
}

}  // namespace

class ManagerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkFolder> folder;

    static QDateTime local(int hour, int minute)
    {
        return QDateTime(QDate(2026, 12, 14), QTime(hour, minute), Qt::LocalTime);
    }

    static ManagerCycle cycle(std::map<uint32_t, std::string> image_paths = {})
    {
        return ManagerCycle("settings/settings.ini", [image_paths](uint32_t id) {
            const auto it = image_paths.find(id);
            return it == image_paths.end() ? std::string() : it->second;
        });
    }

private slots:
    void init() { folder = std::make_unique<WorkFolder>(); }
    void cleanup() { folder.reset(); }

    void counter_is_reset_only_in_the_first_half_hour_after_midnight()
    {
        QFETCH(QString, runned);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, after);
        if (!runned.isNull())
            folder->write_setting("settings", "runned", runned.toStdString());
        cycle().run(local(hour, minute));
        QCOMPARE(folder->has_setting("settings", "runned"), !after.isNull());
        if (!after.isNull())
            QCOMPARE(QString::fromStdString(folder->read_setting("settings", "runned")), after);
    }
    void counter_is_reset_only_in_the_first_half_hour_after_midnight_data()
    {
        QTest::addColumn<QString>("runned");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("after");
        QTest::newRow("above 100 at 00:10") << "150" << 0 << 10 << "0";
        QTest::newRow("exactly 100") << "100" << 0 << 10 << "100";
        QTest::newRow("at 00:30") << "150" << 0 << 30 << "150";
        QTest::newRow("at noon") << "150" << 12 << 5 << "150";
        QTest::newRow("missing") << QString() << 0 << 5 << QString();
        QTest::newRow("not a number") << "lots" << 0 << 5 << "lots";
        QTest::newRow("number then text") << " 250x" << 0 << 29 << "0";
        QTest::newRow("beyond 64 bits") << "999999999999999999999" << 0 << 1 << "0";
    }

    void stamp_is_whole_seconds_since_the_epoch()
    {
        cycle().run(QDateTime::fromSecsSinceEpoch(60, Qt::UTC));
        QCOMPARE(folder->read_setting("settings", "last_status_update"), std::string("60"));
        cycle().run(QDateTime::fromMSecsSinceEpoch(1765700000999, Qt::UTC));
        QCOMPARE(folder->read_setting("settings", "last_status_update"), std::string("1765700000"));
    }

    // The window table is Linux's stand-in for the desktop; Windows needs real windows.
#ifndef _WIN32
    void only_nox_dialogs_are_asked_to_close_without_waiting()
    {
        using namespace platform;
        const WindowHandle nox_dialog = register_window("", "Update Dialog", 501);
        const WindowHandle other_dialog = register_window("", "Dialog", 502);
        const WindowHandle nox_player = register_window("", "NoxPlayer main", 501);
        const WindowHandle box_one = register_window("#32770", "NoxPlayer", 501);
        const WindowHandle box_two = register_window("#32770", "NoxPlayer", 501);
        const ManagerCycle manager = cycle({{501, "C:\\Program Files\\Nox\\bin\\Nox.exe"},
                                            {502, "C:\\Tools\\Dialog.exe"}});
        manager.run(local(12, 0));
        QCOMPARE(window_state(nox_dialog).close_requests, 1);
        QCOMPARE(window_state(other_dialog).close_requests, 0);
        QCOMPARE(window_state(nox_player).close_requests, 0);
        // One message box per cycle; a box that ignores the request is asked again.
        QCOMPARE(window_state(box_one).close_requests, 1);
        QCOMPARE(window_state(box_two).close_requests, 0);
        unregister_window(box_one);
        manager.run(local(12, 0));
        QCOMPARE(window_state(box_two).close_requests, 1);
        QCOMPARE(window_state(nox_dialog).close_requests, 2);
        for (WindowHandle w : {nox_dialog, other_dialog, nox_player, box_two})
            unregister_window(w);
    }
#endif

    void thread_cycles_at_once_and_stops_within_its_bound()
    {
        forget_user_variable(L"ADB_LOCAL_TRANSPORT_MAX_PORT");
        AutoManager manager(nullptr, std::chrono::milliseconds(50));
        manager.start();
        QTRY_VERIFY_WITH_TIMEOUT(folder->has_setting("settings", "last_status_update"), 2000);
        QCOMPARE(user_variable(L"ADB_LOCAL_TRANSPORT_MAX_PORT"), QByteArray("7000"));
        // Later cycles keep stamping.
        folder->write_setting("settings", "last_status_update", "stale");
        QTRY_VERIFY_WITH_TIMEOUT(folder->read_setting("settings", "last_status_update") != "stale", 2000);

        AutoManager slow(nullptr, std::chrono::hours(1));
        slow.start();
        QTest::qWait(100);
        QElapsedTimer stopping;
        stopping.start();
        QVERIFY(slow.stop_and_wait());
        QVERIFY(stopping.elapsed() < 1000);
        QVERIFY(slow.isFinished());
        QVERIFY(manager.stop_and_wait());
    }
};

QTEST_MAIN(ManagerTest)
#include "manager_test.moc"
