// The background manager's cycle on a given clock, and its thread's start and stop.

#include <QtTest>

#include <map>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

#include "app_test_env.h"
#include "auto_manager.h"
#include "failed_write_notice.h"
#include "platform/desktop_windows.h"
#include "test_support/stand_in_window.h"
#include "test_support/timing.h"

using namespace app_test;

namespace {

// The user's environment as programs started from now on see it: Windows keeps it under
// HKEY_CURRENT_USER\Environment, elsewhere this process's environment is passed on.
QByteArray user_variable(const wchar_t* name)
{
#ifdef _WIN32
    // The buffer holds 256 wide characters, but RegGetValueW takes and updates its size in bytes,
    // which is why sizeof is used rather than the element count.
    wchar_t value[256] = {};
    DWORD size = sizeof value;
    // RRF_NOEXPAND returns an expandable string as stored, with its %-references left in place.
    // Any failure gives an empty array, including a missing value or one too long for the buffer.
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Environment", name, RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                       nullptr, value, &size) != ERROR_SUCCESS)
        return QByteArray();
    // UTF-8 on both branches, so each platform's result compares against the same QByteArray
    // literal.
    return QString::fromWCharArray(value).toUtf8();
#else
    // Off Windows the only user environment is this process's own, so the read goes to qgetenv on
    // the name converted to UTF-8.
    return qgetenv(QString::fromWCharArray(name).toUtf8().constData());
#endif
}

// Removes the value so that a later read proves whether the manager wrote it again. On Windows the
// deletion's result is not checked, so a value that is already absent is not an error.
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
    // Made in init and destroyed in cleanup, so each test function starts with a new WorkFolder
    // and reads and writes settings through it.
    std::unique_ptr<WorkFolder> folder;

    // The date is fixed, so only the hour and minute a row gives vary. The time is local because
    // the midnight rows are meant on the local clock.
    static QDateTime local(int hour, int minute)
    {
        return QDateTime(QDate(2026, 12, 14), QTime(hour, minute), Qt::LocalTime);
    }

    // The lambda maps a window's process id to the image path of that process. An id missing from
    // the map yields an empty string, so with the default empty map no process has a known path.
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

    // A null `runned` leaves the key unwritten. After one cycle the key must exist exactly when
    // `after` is non-null, and then it must hold that text.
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
        // A count above 100 before 00:30 goes back to "0". Exactly 100 stays, and so does any
        // count at 00:30 itself or at noon.
        QTest::newRow("above 100 at 00:10") << "150" << 0 << 10 << "0";
        QTest::newRow("exactly 100") << "100" << 0 << 10 << "100";
        QTest::newRow("at 00:30") << "150" << 0 << 30 << "150";
        QTest::newRow("at noon") << "150" << 12 << 5 << "150";
        // With no counter stored, the cycle does not create one.
        QTest::newRow("missing") << QString() << 0 << 5 << QString();
        // Text that does not start with a number is left as it is.
        QTest::newRow("not a number") << "lots" << 0 << 5 << "lots";
        // A leading space and trailing text still read as 250, so the counter resets. 00:29 is the
        // last minute that counts.
        QTest::newRow("number then text") << " 250x" << 0 << 29 << "0";
        // A value too large for 64 bits still counts as above 100 and resets.
        QTest::newRow("beyond 64 bits") << "999999999999999999999" << 0 << 1 << "0";
    }

    void stamp_is_whole_seconds_since_the_epoch()
    {
        // 60 seconds after the epoch in UTC is stamped as "60".
        cycle().run(QDateTime::fromSecsSinceEpoch(60, Qt::UTC));
        QCOMPARE(folder->read_setting("settings", "last_status_update"), std::string("60"));
        // 1765700000999 ms is stamped as 1765700000. The trailing 999 ms are dropped, not rounded
        // up.
        cycle().run(QDateTime::fromMSecsSinceEpoch(1765700000999, Qt::UTC));
        QCOMPARE(folder->read_setting("settings", "last_status_update"), std::string("1765700000"));
    }

    void a_cycle_tells_whether_its_writes_went_through_data()
    {
        // While writes are refused, the counter keeps 150 even at hour 0, where a cycle whose
        // writes go through resets it to 0.
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("after");  // the counter
        QTest::newRow("written at noon") << false << 12 << "150";
        QTest::newRow("written, counter reset") << false << 0 << "0";
        QTest::newRow("refused at noon") << true << 12 << "150";
        QTest::newRow("refused, counter due") << true << 0 << "150";
    }

    void a_cycle_tells_whether_its_writes_went_through()
    {
        QFETCH(bool, refused);
        QFETCH(int, hour);
        QFETCH(QString, after);
        folder->write_setting("settings", "runned", "150");
        // Writes to the settings fail only while a SettingsWritesFail object lives. Holding it in
        // a unique_ptr lets only the refused rows create it, and it lasts until the function
        // returns.
        std::unique_ptr<SettingsWritesFail> read_only;
        if (refused)
            read_only = std::make_unique<SettingsWritesFail>();
        // run returns true exactly when the cycle's writes went through.
        QCOMPARE(cycle().run(local(hour, 10)), !refused);
        QCOMPARE(QString::fromStdString(folder->read_setting("settings", "runned")), after);
    }

    // Each window's owner is told by the image path of its process.
    void only_nox_dialogs_are_asked_to_close_without_waiting_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("requests");
        // Only the pair of Nox's image path and a dialog title is asked to close. The same path
        // with the player's title is not, and neither is a dialog of another program.
        const QString nox = QStringLiteral("C:\\Program Files\\Nox\\bin\\Nox.exe");
        QTest::newRow("Nox's dialog") << nox << "Update Dialog" << 1;
        QTest::newRow("another program's dialog") << "C:\\Tools\\Dialog.exe" << "Dialog" << 0;
        QTest::newRow("Nox's player") << nox << "NoxPlayer main" << 0;
    }

    void only_nox_dialogs_are_asked_to_close_without_waiting()
    {
        QFETCH(QString, owner);
        QFETCH(QString, title);
        QFETCH(int, requests);
        // The window ignores close requests so that it survives the first cycle and can be counted
        // again in the second.
        test_support::StandInWindow window("", title.toStdString(), 501);
        window.ignore_close_requests();
        // The map ties the window's process id to the row's owner path, so the cycle resolves the
        // owner through the lookup built in cycle().
        const ManagerCycle manager = cycle({{window.process_id(), owner.toStdString()}});
        // A dialog that stays is asked again in the next cycle.
        manager.run(local(12, 0));
        manager.run(local(12, 0));
        // Each matching cycle asks once, so two cycles give 2 for Nox's dialog and 0 for the other
        // rows.
        QCOMPARE(window.close_requests(), 2 * requests);
    }

    void one_nox_message_box_is_asked_to_close_per_cycle()
    {
        // Two identical boxes, class "#32770" and titled "NoxPlayer", both ignoring requests. Only
        // one of them may be asked per cycle.
        std::unique_ptr<test_support::StandInWindow> boxes[2];
        for (auto& box : boxes) {
            box = std::make_unique<test_support::StandInWindow>("#32770", "NoxPlayer", 501);
            box->ignore_close_requests();
        }
        const ManagerCycle manager = cycle();
        manager.run(local(12, 0));
        manager.run(local(12, 0));
        // The same box both times: it stays, so it is asked again.
        const int asked = boxes[0]->close_requests() ? 0 : 1;
        QCOMPARE(boxes[asked]->close_requests(), 2);
        QCOMPARE(boxes[1 - asked]->close_requests(), 0);
        // Once it has gone, the other's turn.
        boxes[asked].reset();
        manager.run(local(12, 0));
        QCOMPARE(boxes[1 - asked]->close_requests(), 1);
    }

    void thread_cycles_at_once_and_stops_within_its_bound()
    {
        // Removed first, so that the check below proves the thread wrote the value.
        forget_user_variable(L"ADB_LOCAL_TRANSPORT_MAX_PORT");
        // The second argument is the pause between cycles; 50 ms lets several cycles pass within
        // the hang guard.
        AutoManager manager(nullptr, std::chrono::milliseconds(50));
        manager.start();
        // The first cycle runs at start, without waiting out a pause.
        QTRY_VERIFY_WITH_TIMEOUT(folder->has_setting("settings", "last_status_update"),
                                 test_support::kHangGuardMs);
        QCOMPARE(user_variable(L"ADB_LOCAL_TRANSPORT_MAX_PORT"), QByteArray("7000"));
        // Later cycles keep stamping.
        folder->write_setting("settings", "last_status_update", "stale");
        QTRY_VERIFY_WITH_TIMEOUT(folder->read_setting("settings", "last_status_update") != "stale",
                                 test_support::kHangGuardMs);

        // stop_and_wait is true when the thread ended within 30 s, and isFinished confirms it has
        // returned.
        QVERIFY(manager.stop_and_wait(std::chrono::seconds(30)));
        QVERIFY(manager.isFinished());

        // Once its first cycle has stamped, a manager pauses for an hour: only the stop can
        // end that pause within the bound, which only guards against a hang.
        folder->write_setting("settings", "last_status_update", "stale");
        AutoManager slow(nullptr, std::chrono::hours(1));
        slow.start();
        QTRY_VERIFY_WITH_TIMEOUT(folder->read_setting("settings", "last_status_update") != "stale",
                                 test_support::kHangGuardMs);
        QVERIFY(slow.stop_and_wait(std::chrono::seconds(30)));
        QVERIFY(slow.isFinished());
    }

    // A refusal reaches this thread once, however many cycles it lasts, and so does the
    // first write that goes through after it; the window's notice then tells the next
    // refusal again. A Nox message box that stays counts the cycles.
    void thread_passes_on_each_change_of_its_writes_result()
    {
        // told counts the notices FailedWriteNotice passes to its callback.
        int told = 0;
        FailedWriteNotice notice([&told](const QString&, const QString&) { ++told; });
        QList<bool> results;
        QStringList files;
        test_support::StandInWindow box("#32770", "NoxPlayer", 501);
        box.ignore_close_requests();
        // Each cycle asks the staying box once, so the count of its close requests counts cycles.
        // processEvents then delivers the signals queued from the manager's thread.
        const auto cycles_pass = [&box](int cycles) {
            const int seen = box.close_requests();
            QTRY_VERIFY_WITH_TIMEOUT(box.close_requests() >= seen + cycles,
                                     test_support::kHangGuardMs);
            // A cycle signals before the next one asks the box to close.
            QCoreApplication::processEvents();
        };
        // Writes are refused before the thread starts, so its very first cycle fails.
        auto read_only = std::make_unique<SettingsWritesFail>();
        AutoManager manager(nullptr, std::chrono::milliseconds(50));
        QObject receiver;
        // receiver belongs to the test thread, so the emitted signals are queued and the lambda
        // runs here, appending to the lists without locking.
        connect(&manager, &AutoManager::settings_written, &receiver,
                [&](bool written, const QString& file) {
                    results << written;
                    files << file;
                    notice.check(written, file);
                });
        manager.start();
        cycles_pass(3);
        // Three refused cycles gave a single false, for the one settings file.
        QCOMPARE(results, QList<bool>{false});
        QCOMPARE(files, QStringList{"settings/settings.ini"});
        QCOMPARE(told, 1);

        read_only.reset();
        // Once writes go through again, exactly one true follows.
        QTRY_COMPARE_WITH_TIMEOUT(results, (QList<bool>{false, true}), test_support::kHangGuardMs);
        cycles_pass(3);
        // Three more successful cycles add nothing, because only a change of result is passed on.
        QCOMPARE(results, (QList<bool>{false, true}));

        read_only = std::make_unique<SettingsWritesFail>();
        // A new refusal reaches the notice again, so it tells a second time.
        QTRY_COMPARE_WITH_TIMEOUT(told, 2, test_support::kHangGuardMs);
        QVERIFY(manager.stop_and_wait(std::chrono::seconds(30)));
    }
};

QTEST_MAIN(ManagerTest)
#include "manager_test.moc"
