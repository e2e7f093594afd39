// The accounts table with real workers against simulated instances: ticking starts a
// worker whose status fills the row, unticking pauses, the stop commands stop and forget,
// Run All starts workers on its schedule, the capture and proxy buttons use the running
// bot, and closing the window ends every worker.

#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif
#if defined(__linux__) && !defined(SANITIZED_BUILD) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define WATCH_THREAD_CREATION 1
#include <dlfcn.h>
#include <pthread.h>
#endif

#include "account_settings.h"
#include "bot/dunmarrow.h"
#include "bot/game_worker.h"
#include "device/adb_device.h"
#include "fake_start_timers.h"
#include "live_capture.h"
#include "panel_test_support.h"
#include "platform/background_threads.h"
#include "simulated_accounts.h"
#include "test_support/timing.h"
#include "tovarelle.h"
#include "worker_pool.h"

using namespace app_test;

#ifdef WATCH_THREAD_CREATION
namespace {
std::atomic<bool> watching_creations{false};
pthread_t watched_thread;
std::atomic<int> creations_on_watched{0};
}  // namespace

// Every thread of this program is created here first: the creations a watched thread
// makes are counted.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (watching_creations && pthread_equal(pthread_self(), watched_thread))
        ++creations_on_watched;
    return real(thread, attr, routine, argument);
}
#endif

namespace {

// A worker reaches its first character refresh after connecting and attaching.
constexpr int kWorkerUpMs = test_support::kHangGuardMs;

QTableWidget& accounts_table(Tovarelle& window)
{
    return *child<QTableWidget>(window, QStringLiteral("table_accounts"));
}

QCheckBox* row_box(Tovarelle& window, int row)
{
    return qobject_cast<QCheckBox*>(accounts_table(window).cellWidget(row, 0));
}

QString cell(Tovarelle& window, int row, int column)
{
    const QTableWidgetItem* item = accounts_table(window).item(row, column);
    return item ? item->text() : QString();
}

QStringList row_cells(Tovarelle& window, int row)
{
    return {cell(window, row, 2), cell(window, row, 3), cell(window, row, 4), cell(window, row, 5)};
}

QStringList expected_cells(int n)
{
    const gamesim::Character c = SimulatedAccounts::character(n);
    return {QString::fromStdString(c.name), QString::number(c.level), QString::number(c.pos_x),
            QString::number(c.pos_y)};
}

QStringList log_lines(Tovarelle& window)
{
    auto* log = child<QTableWidget>(window, QStringLiteral("Table_logger"));
    QStringList lines;
    for (int row = 0; row < log->rowCount(); ++row)
        lines << log->item(row, 1)->text();
    return lines;
}

// Ticks the row and waits until it shows its simulated character.
bool tick_and_see_character(Tovarelle& window, int row)
{
    row_box(window, row)->click();
    QElapsedTimer waited;
    waited.start();
    while (row_cells(window, row) != expected_cells(row + 1) && waited.elapsed() < kWorkerUpMs)
        QTest::qWait(20);
    return row_cells(window, row) == expected_cells(row + 1);
}

// Waits until every worker the window stopped has ended and been deleted.
bool all_stopped_workers_gone(Tovarelle& window)
{
    QElapsedTimer waited;
    waited.start();
    while (window.workers().ending_count() > 0 && waited.elapsed() < 15000)
        QTest::qWait(20);
    return window.workers().ending_count() == 0;
}

}  // namespace

class WorkerControlTest : public QObject {
    Q_OBJECT

private slots:
    // The accounts' memory servers run on threads of their own; the program ends only
    // after them, as ending while one starts its adb can hang that end under wine.
    void cleanupTestCase()
    {
        QVERIFY(platform::wait_for_background_threads(test_support::kHangGuard));
    }

    void ticking_starts_pausing_holds_and_stop_all_forgets()
    {
        SimulatedAccounts accounts(2);
        auto window = accounts.open_window(3);

        QVERIFY(tick_and_see_character(*window, 0));
        QCOMPARE(window->selected_device(), QStringLiteral("Wexa(1)"));
        GameWorker* first = window->workers().worker(QStringLiteral("Wexa(1)"));
        QVERIFY(first);
        QCOMPARE(row_cells(*window, 1), QStringList({"", "0", "0", "0"}));  // untouched row

        row_box(*window, 0)->click();
        QCOMPARE(cell(*window, 0, 7), QStringLiteral("Pausing..."));
        QVERIFY(first->is_paused());
        row_box(*window, 0)->click();
        QCOMPARE(window->workers().worker(QStringLiteral("Wexa(1)")), first);  // resumed, not new
        QVERIFY(!first->is_paused());
        QVERIFY(cell(*window, 0, 7) != QLatin1String("Pausing..."));

        QVERIFY(tick_and_see_character(*window, 1));
        QPointer<GameWorker> watched_first = first;
        window->stop_all();
        QVERIFY(!row_box(*window, 0)->isChecked());
        QVERIFY(!row_box(*window, 1)->isChecked());
        QVERIFY(window->workers().devices().isEmpty());
        QVERIFY(all_stopped_workers_gone(*window));
        QVERIFY(watched_first.isNull());
        // The cells keep the last values shown.
        QCOMPARE(row_cells(*window, 1), expected_cells(2));

        row_box(*window, 0)->click();
        GameWorker* second = window->workers().worker(QStringLiteral("Wexa(1)"));
        QVERIFY(second);
        window->stop_all();
        QVERIFY(all_stopped_workers_gone(*window));
    }

    void ticks_create_no_thread_on_the_gui_thread()
    {
#ifndef WATCH_THREAD_CREATION
        QSKIP("thread creations are counted on Linux without sanitizers only");
#else
        // Creating a thread waits on locks that busy workers hold in turn; with many
        // accounts ticked that stalled the window.
        constexpr int rows = 12;
        SimulatedAccounts accounts(rows);
        auto window = accounts.open_window(rows);
        watched_thread = pthread_self();
        creations_on_watched = 0;
        watching_creations = true;
        for (int row = 0; row < rows; ++row) {
            row_box(*window, row)->click();
            QCoreApplication::processEvents();
        }
        watching_creations = false;
        QCOMPARE(creations_on_watched.load(), 0);
        QCOMPARE(window->workers().devices().size(), rows);

        // Stopped at once, started or not, every worker goes; an instance is free again.
        window->stop_all();
        QVERIFY(window->workers().devices().isEmpty());
        QVERIFY(all_stopped_workers_gone(*window));
        QVERIFY(tick_and_see_character(*window, rows - 1));
#endif
    }

    void stop_all_returns_while_a_worker_is_still_busy()
    {
        SimulatedAccounts accounts(1);
        auto window = accounts.open_window(1);
        QVERIFY(tick_and_see_character(*window, 0));
        GameWorker* worker = window->workers().worker(QStringLiteral("Wexa(1)"));
        QVERIFY(worker);
        // The worker's thread stops at its bot's next log line until the test lets it go; a
        // Stop All that waited for the worker would hold the gate closed until it gives up.
        std::atomic<bool> closed{true};
        std::atomic<bool> at_gate{false};
        QSemaphore gate;
        const QMetaObject::Connection stopper =
            QObject::connect(&worker->bot(), &Dunmarrow::botLoggerUpdate, [&](const QString&) {
                if (QThread::currentThread() == qApp->thread() || !closed.exchange(false))
                    return;
                at_gate = true;
                gate.tryAcquire(1, 60000);  // a guard against a hang only
                at_gate = false;
            });
        QTRY_VERIFY_WITH_TIMEOUT(at_gate.load(), test_support::kHangGuardMs);
        window->stop_all();
        QVERIFY(at_gate.load());
        QVERIFY(window->workers().devices().isEmpty());
        QCOMPARE(window->workers().ending_count(), 1);
        gate.release();
        QVERIFY(all_stopped_workers_gone(*window));
        QObject::disconnect(stopper);
    }

    void log_shows_the_selected_accounts_lines_newest_first()
    {
        SimulatedAccounts accounts(2);
        auto window = accounts.open_window(2);
        QVERIFY(tick_and_see_character(*window, 0));

        const int lines_before = log_lines(*window).size();
        QVERIFY(lines_before > 0);  // Wexa(1) was selected by its tick
        row_box(*window, 1)->click();  // selects Wexa(2)
        QSignalSpy second_lines(window->workers().worker(QStringLiteral("Wexa(2)")),
                                &GameWorker::logger);
        QSignalSpy first_lines(window->workers().worker(QStringLiteral("Wexa(1)")),
                               &GameWorker::logger);
        QTRY_VERIFY_WITH_TIMEOUT(second_lines.count() >= 3 && first_lines.count() >= 1, kWorkerUpMs);
        window->stop_all();

        QStringList expected;
        for (const QList<QVariant>& args : second_lines)
            expected.prepend(args.at(0).toMap().value(QStringLiteral("status")).toString());
        const QStringList shown = log_lines(*window);
        QCOMPARE(shown.mid(0, expected.size()), expected);
        QCOMPARE(shown.size(), lines_before + expected.size());  // nothing of Wexa(1) since
        QVERIFY(all_stopped_workers_gone(*window));
    }

    void a_stopped_worker_ends_before_its_instance_gets_another()
    {
        SimulatedAccounts accounts(1);
        auto window = accounts.open_window(1);
        const QString device = QStringLiteral("Wexa(1)");
        QVERIFY(tick_and_see_character(*window, 0));
        QPointer<GameWorker> old = window->workers().worker(device);

        window->stop_current_auto(0);
        QVERIFY(!row_box(*window, 0)->isChecked());
        row_box(*window, 0)->click();  // at once, while the old thread may still run
        // Never two workers on the instance: the new one waits for the old one's end.
        QVERIFY(window->workers().ending_count() == 0 || !window->workers().worker(device));
        QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), test_support::kHangGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(window->workers().worker(device) != nullptr,
                                 test_support::kHangGuardMs);
        QVERIFY(!window->workers().start_pending(device));

        // A worker whose loop ends by itself is forgotten and its row unticked.
        QPointer<GameWorker> current = window->workers().worker(device);
        current->request_stop();
        QTRY_VERIFY_WITH_TIMEOUT(current.isNull(), test_support::kHangGuardMs);
        QVERIFY(!row_box(*window, 0)->isChecked());
        QVERIFY(!window->workers().worker(device));
        row_box(*window, 0)->click();
        QVERIFY(window->workers().worker(device));

        // Unticking a start that still waits drops it. (A worker stopped before its
        // thread began has nothing to wait for: this one has begun.)
        QTRY_VERIFY_WITH_TIMEOUT(window->workers().worker(device)->isRunning(),
                                 test_support::kHangGuardMs);
        window->stop_current_auto(0);
        row_box(*window, 0)->click();
        row_box(*window, 0)->click();
        QVERIFY(all_stopped_workers_gone(*window));
        QVERIFY(!window->workers().worker(device));
        QVERIFY(!window->workers().start_pending(device));
    }

    void a_worker_that_ends_leaves_the_current_account_alone()
    {
        SimulatedAccounts accounts(2);
        auto window = accounts.open_window(2);
        row_box(*window, 0)->click();
        QPointer<GameWorker> first = window->workers().worker(QStringLiteral("Wexa(1)"));
        QVERIFY(first);
        click_row(*window, 1);  // the user goes on to edit Wexa(2)

        first->request_stop();
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), test_support::kHangGuardMs);
        QVERIFY(!row_box(*window, 0)->isChecked());
        auto& table = accounts_table(*window);
        const QModelIndexList selected = table.selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 1);
        QCOMPARE(window->selected_device(), QStringLiteral("Wexa(2)"));
        QCOMPARE(child<QTabWidget>(*window, QStringLiteral("tabs_auto"))->tabText(0),
                 QStringLiteral("Wexa(2)"));
    }

    void run_all_starts_workers_one_slot_apart_until_stop_all()
    {
        SimulatedAccounts accounts(3);
        auto window = accounts.open_window(3);
        auto timers = std::make_unique<FakeStartTimers>();
        FakeStartTimers& clock = *timers;
        window->run_all_schedule().use_timers(std::move(timers));

        window->run_all_schedule().schedule(run_all_starts(1, 3, 3, [](int) { return false; }));
        clock.advance_to(0);
        QCOMPARE(window->workers().devices(), QStringList({"Wexa(1)"}));
        clock.advance_to(run_all_spacing_ms);
        QCOMPARE(window->workers().devices(), QStringList({"Wexa(1)", "Wexa(2)"}));
        QTRY_COMPARE_WITH_TIMEOUT(row_cells(*window, 1), expected_cells(2), kWorkerUpMs);

        window->stop_all();
        QCOMPARE(clock.pending(), 0);
        clock.advance_to(10 * run_all_spacing_ms);
        QVERIFY(window->workers().devices().isEmpty());
        QVERIFY(all_stopped_workers_gone(*window));
    }

    void capture_stores_only_what_the_bot_really_read()
    {
        SimulatedAccounts accounts(1);
        auto window = accounts.open_window(1);
        const QString device = QStringLiteral("Wexa(1)");
        store_device_value(device, QStringLiteral("Map 1_name"), QStringLiteral("Devias"));
        QVERIFY(tick_and_see_character(*window, 0));

        // The stored map is not where the character stands: the current map replaces it.
        child<QPushButton>(*window, QStringLiteral("btn_getcurrentpos_map"))->click();
        QCOMPARE(stored_device_value(device, QStringLiteral("Map 1_name")), QStringLiteral("Noria"));
        QCOMPARE(stored_device_value(device, QStringLiteral("Map 1_posX")), QStringLiteral("101"));
        QCOMPARE(stored_device_value(device, QStringLiteral("Map 1_posY")), QStringLiteral("61"));
        QCOMPARE(child<QLineEdit>(*window, QStringLiteral("lineEdit_posX_map"))->text(),
                 QStringLiteral("101"));

        child<QPushButton>(*window, QStringLiteral("btn_set_move_map"))->click();
        QCOMPARE(stored_device_value(device, QStringLiteral("Map 1_MoveInMap")),
                 QStringLiteral("101|61"));

        // Memory that cannot be read: nothing is written and the user is told.
        accounts.sim.instance(1).with_game([](gamesim::Game& g) { g.character().pos_x = 7; });
        accounts.sim.instance(1).set_reads_failing(true);
        {
            MessageBoxAnswerer answers;
            child<QPushButton>(*window, QStringLiteral("btn_getcurrentpos_map"))->click();
            QTRY_COMPARE_WITH_TIMEOUT(answers.captions, QStringList({"Lỗi map"}),
                                      test_support::kHangGuardMs);
        }
        QCOMPARE(stored_device_value(device, QStringLiteral("Map 1_name")), QStringLiteral("Noria"));
        QCOMPARE(stored_device_value(device, QStringLiteral("Map 1_posX")), QStringLiteral("101"));
        accounts.sim.instance(1).set_reads_failing(false);
        window->stop_all();
        QVERIFY(all_stopped_workers_gone(*window));
    }

    void last_click_is_read_off_the_gui_thread()
    {
        SimulatedAccounts accounts(1);
        auto window = accounts.open_window(1);
        const QString device = QStringLiteral("Wexa(1)");
        QVERIFY(tick_and_see_character(*window, 0));
        row_box(*window, 0)->click();  // paused: the bot touches nothing meanwhile
        gamesim::Instance& instance = accounts.sim.instance(1);
        instance.clear_touches();
        QPushButton* button = child<QPushButton>(*window, QStringLiteral("pushButton_clickmap"));

        {
            MessageBoxAnswerer answers;
            button->click();
            QTRY_COMPARE_WITH_TIMEOUT(answers.captions, QStringList({"Lỗi"}),
                                      test_support::kHangGuardMs);
            QCOMPARE(answers.texts.first(),
                     QStringLiteral("Chưa kích hoạt tab auto này hoặc Không tìm thấy tọa độ click gần nhất!"));
        }
        QCOMPARE(stored_device_value(device, QStringLiteral("Map 1_clickmap_X")), unset);

        AdbDevice user;
        user.serial = instance.serial();
        user.tap_pixel(534, 150, 1);  // of 1067 by 600
        // adb runs off the GUI thread: the click comes back while adb's answer is held.
        instance.hold_calls("dumpsys input");
        button->click();
        QVERIFY(window->live_capture().reading_click());
        QTRY_COMPARE_WITH_TIMEOUT(instance.held_calls(), 1, test_support::kHangGuardMs);
        QVERIFY(!instance.hold_ran_out());
        instance.release_calls();
        QTRY_VERIFY_WITH_TIMEOUT(!window->live_capture().reading_click(),
                                 test_support::kHangGuardMs);
        QCOMPARE(stored_device_value(device, QStringLiteral("Map 1_clickmap_X")), QStringLiteral("0.500"));
        QCOMPARE(stored_device_value(device, QStringLiteral("Map 1_clickmap_Y")), QStringLiteral("0.250"));
        QCOMPARE(child<QLineEdit>(*window, QStringLiteral("lineEdit_clickmap_Y"))->text(),
                 QStringLiteral("0.250"));
        window->stop_all();
        QVERIFY(all_stopped_workers_gone(*window));
    }

    void removing_a_proxy_clears_the_record_only_once_the_worker_did_it()
    {
        SimulatedAccounts accounts(1);  // Wexa(2) has no instance: its bot never connects
        auto window = accounts.open_window(2);
        window->set_notice_lifetime(300);
        for (const char* device : {"Wexa(1)", "Wexa(2)"})
            store_device_value(device, QStringLiteral("proxy_data"), QStringLiteral("10.0.0.7:3128"));
        QVERIFY(tick_and_see_character(*window, 0));
        row_box(*window, 1)->click();

        const auto notices = [&] { return window->findChildren<QMessageBox*>(); };
        child<QPushButton>(*window, QStringLiteral("pushButton_deleteProxy"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(notices().size(), 1, test_support::kHangGuardMs);
        QMessageBox* notice = notices().first();
        QCOMPARE(notice->windowTitle(), QStringLiteral("Thông báo"));
        QVERIFY(!notice->isModal());
        QVERIFY(notice->text().startsWith(QStringLiteral("Chưa kết nối")));
        QCOMPARE(stored_device_value("Wexa(2)", QStringLiteral("proxy_data")),
                 QStringLiteral("10.0.0.7:3128"));
        QTRY_COMPARE_WITH_TIMEOUT(notices().size(), 0,
                                  test_support::kHangGuardMs);  // it closes itself

        // Adding reports back in the same kind of box and leaves the record as it is.
        click_row(*window, 0);
        child<QPushButton>(*window, QStringLiteral("pushButton_addProxy"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(notices().size(), 1, test_support::kHangGuardMs);
        QVERIFY2(notices().first()->text().contains(QStringLiteral("10.0.0.7:3128")),
                 qPrintable(notices().first()->text()));
        QCOMPARE(stored_device_value("Wexa(1)", QStringLiteral("proxy_data")),
                 QStringLiteral("10.0.0.7:3128"));
        QTRY_COMPARE_WITH_TIMEOUT(notices().size(), 0, test_support::kHangGuardMs);

        child<QPushButton>(*window, QStringLiteral("pushButton_deleteProxy"))->click();
        QCOMPARE(stored_device_value("Wexa(1)", QStringLiteral("proxy_data")),
                 QStringLiteral("10.0.0.7:3128"));  // not before the worker's answer
        QTRY_COMPARE_WITH_TIMEOUT(stored_device_value("Wexa(1)", QStringLiteral("proxy_data")),
                                  QString(), test_support::kHangGuardMs);
        QCOMPARE(child<QLineEdit>(*window, QStringLiteral("lineEdit_proxy"))->text(), QString());

        // A proxy typed in while the removal runs is kept.
        QSignalSpy answered(window->workers().worker(QStringLiteral("Wexa(1)")),
                            &GameWorker::user_message);
        auto* proxy_edit = child<QLineEdit>(*window, QStringLiteral("lineEdit_proxy"));
        proxy_edit->setText(QStringLiteral("10.0.0.8:80"));
        child<QPushButton>(*window, QStringLiteral("pushButton_deleteProxy"))->click();
        proxy_edit->setText(QStringLiteral("10.0.0.9:80"));
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, test_support::kHangGuardMs);
        QCoreApplication::processEvents();
        QCOMPARE(stored_device_value("Wexa(1)", QStringLiteral("proxy_data")),
                 QStringLiteral("10.0.0.9:80"));
        window->stop_all();
        QVERIFY(all_stopped_workers_gone(*window));
    }

    void closing_the_window_ends_every_worker()
    {
        SimulatedAccounts accounts(2);
        auto window = accounts.open_window(2);
        row_box(*window, 0)->click();
        QVERIFY(tick_and_see_character(*window, 1));
        QPointer<GameWorker> first = window->workers().worker(QStringLiteral("Wexa(1)"));
        QPointer<GameWorker> second = window->workers().worker(QStringLiteral("Wexa(2)"));
        row_box(*window, 1)->click();  // one paused, one running

        window->close();
        window.reset();
        // Ended, not left running: a worker that outlives the pool's wait is let go, never
        // deleted.
        QVERIFY(first.isNull());
        QVERIFY(second.isNull());
        const int touches = static_cast<int>(accounts.sim.instance(1).touches().size());
        QTest::qWait(300);
        QCOMPARE(static_cast<int>(accounts.sim.instance(1).touches().size()), touches);
    }
};

QTEST_MAIN(WorkerControlTest)
#include "worker_control_test.moc"
