// Combining and sorting the emulator windows: the geometry, the movers' calls on a fake
// clock, and both arrangements from the settings tab against stand-in emulator windows.

#include <QElapsedTimer>
#include <QPushButton>

#include <atomic>
#include <future>
#include <thread>

#include "panel_test_support.h"
#include "test_support/log_recorder.h"
#include "test_support/stand_in_window.h"
#include "test_support/timing.h"
#include "window_arrangement.h"
#include "window_mover.h"

using namespace app_test;
using platform::ScreenRect;

// Registering ScreenRect as a metatype lets it travel in QVariant, which QTest::addColumn and
// QFETCH need for the data-driven tests below.
Q_DECLARE_METATYPE(ScreenRect)

namespace {

// The movers' clock, set by the test.
struct SetTime : TimeSource {
    // Atomic because the movers read it on their own threads while the guard thread in the sort
    // test may raise it.
    std::atomic<int64_t> ms{0};
    int64_t now_ms() const override { return ms; }
};

// Formats a rectangle as "(x, y, wxh)", e.g. "(5, 263, 428x253)", so that a failing QCOMPARE of
// ScreenRect values prints readable text.
char* rect_text(const ScreenRect& r)
{
    return QTest::toString(QStringLiteral("(%1, %2, %3x%4)").arg(r.x).arg(r.y).arg(r.width).arg(r.height));
}

}  // namespace

namespace QTest {
template <>
char* toString(const ScreenRect& r)
{
    return rect_text(r);
}
}  // namespace QTest

class WindowArrangementTest : public QObject {
    Q_OBJECT

private:
    WindowTestBed bed;
    std::vector<std::unique_ptr<test_support::StandInWindow>> windows;

    // The window gets the emulator main-frame class name and the account's title; the returned
    // reference stays valid as the vector grows, since each window lives behind its own
    // unique_ptr.
    test_support::StandInWindow& add_window(const std::string& title)
    {
        windows.push_back(
            std::make_unique<test_support::StandInWindow>("LDPlayerMainFrame", title, 42));
        return *windows.back();
    }

    std::unique_ptr<Tovarelle> open(int rows) { return bed.open(rows); }

    // Movers that stopped at their time limit.
    static int ran_out(test_support::LogRecorder& log)
    {
        int count = 0;
        for (const auto& record : log.records())
            count += record.text == "Timeout reached. Stopping thread." ? 1 : 0;
        return count;
    }

private slots:
    void init()
    {
        bed.set_up();
#ifndef _WIN32
        // Outside Windows the test sets the work area itself, here to the same 1920 by 1040 as the
        // first sorted_places rows.
        platform::set_primary_work_area({0, 0, 1920, 1040});
#endif
    }

    void cleanup()
    {
        windows.clear();
        bed.tear_down();
    }

    void sorted_places_data()
    {
        QTest::addColumn<ScreenRect>("area");
        QTest::addColumn<int>("per_column");
        QTest::addColumn<bool>("size_known");
        QTest::addColumn<QList<ScreenRect>>("places");

        // The places step down by height plus a 5-pixel gap (263 = 5 + 253 + 5, then 521, 779),
        // and the fifth opens a second column at x = 5 + 428 + 5 = 438.
        QTest::newRow("4 per column on 1040")
            << ScreenRect{0, 0, 1920, 1040} << 4 << true
            << QList<ScreenRect>{{5, 5, 428, 253}, {5, 263, 428, 253}, {5, 521, 428, 253},
                                 {5, 779, 428, 253}, {438, 5, 428, 253}, {438, 263, 428, 253}};
        QTest::newRow("3 per column on 1400")
            << ScreenRect{0, 0, 2560, 1400} << 3 << true
            << QList<ScreenRect>{{5, 5, 779, 460}, {5, 470, 779, 460}, {5, 935, 779, 460},
                                 {789, 5, 779, 460}};
        // The second place starts at 1754, past the 1920 width, so places are not clipped to the
        // work area.
        QTest::newRow("one row at full height")
            << ScreenRect{0, 0, 1920, 1040} << 1 << true
            << QList<ScreenRect>{{5, 5, 1744, 1030}, {1754, 5, 1744, 1030}};
        QTest::newRow("work area below a top task bar")
            << ScreenRect{0, 40, 1920, 1000} << 4 << true
            << QList<ScreenRect>{{5, 45, 411, 243}, {5, 293, 411, 243}};
        QTest::newRow("size unknown")
            << ScreenRect{0, 0, 1920, 1040} << 2 << false
            << QList<ScreenRect>{{5, 5, 1067, 630}, {5, 640, 1067, 630}, {1077, 5, 1067, 630}};
        // A count of 0 yields the same full-height size as a count of 1.
        QTest::newRow("no column count")
            << ScreenRect{0, 0, 1920, 1040} << 0 << true
            << QList<ScreenRect>{{5, 5, 1744, 1030}};
        // Sizes bottom out at 1 by 1, and the next place still steps by the gap: 5 + 1 + 5 = 11.
        QTest::newRow("tiny work area")
            << ScreenRect{0, 0, 100, 20} << 5 << true
            << QList<ScreenRect>{{5, 5, 1, 1}, {5, 11, 1, 1}};
    }

    void sorted_places()
    {
        QFETCH(ScreenRect, area);
        QFETCH(int, per_column);
        QFETCH(bool, size_known);
        QFETCH(QList<ScreenRect>, places);
        // How many places are asked for is the length of each row's expected list.
        const auto got = arrangement::sorted_rects(area, per_column, places.size(), size_known);
        QCOMPARE(QList<ScreenRect>(got.begin(), got.end()), places);
    }

    void column_count_from_the_settings()
    {
        // Empty, zero, negative or non-numeric text falls back to 4, surrounding spaces are
        // accepted, and a large count such as 99 is kept as given.
        const std::pair<const char*, int> cases[] = {
            {"3", 3}, {"99", 99}, {"", 4}, {"0", 4}, {"-2", 4}, {"abc", 4}, {" 7 ", 7}};
        for (const auto& [text, count] : cases)
            QCOMPARE(arrangement::windows_in_column(QString::fromLatin1(text)), count);
        QCOMPARE(arrangement::combined_rect(30, 60), (ScreenRect{30, 60, 800, 450}));
    }

    void mover_calls_in_order_until_its_time_limit_data()
    {
        QTest::addColumn<bool>("moves_succeed");
        QTest::addColumn<int>("caller_stops_at_ms");  // 0: never
        QTest::addColumn<int>("attempts");
        // Each attempt costs 300 fake ms (sleep 200, then sleep 100): after 16 attempts the clock
        // stands at 4800 ms and the 17th ends at 5100; refused moves do not shorten the run.
        QTest::newRow("five seconds") << true << 0 << 17;
        QTest::newRow("refused moves go on") << false << 0 << 17;
        // The owner clears running during the 4th attempt's first sleep, at 1100 ms, yet that
        // attempt still moves and sleeps, so running is checked only between attempts.
        QTest::newRow("stopped by its owner") << true << 1000 << 4;
    }

    void mover_calls_in_order_until_its_time_limit()
    {
        QFETCH(bool, moves_succeed);
        QFETCH(int, caller_stops_at_ms);
        QFETCH(int, attempts);
        std::atomic<bool> running{true};
        int64_t now = 1000000;
        const int64_t started = now;
        QStringList calls;
        MoverSeam seam;
        seam.bring_to_front = [&](platform::WindowHandle) { calls << "front"; };
        seam.move = [&](platform::WindowHandle, const ScreenRect& r) {
            calls << QStringLiteral("move %1,%2").arg(r.x).arg(r.y);
            return moves_succeed;
        };
        seam.now_ms = [&] { return now; };
        seam.sleep_ms = [&](int ms) {
            calls << QStringLiteral("sleep %1").arg(ms);
            now += ms;
            if (caller_stops_at_ms && now - started >= caller_stops_at_ms)
                running = false;
            return true;
        };
        // In the first two rows nothing but the mover clears running, so the final check shows it
        // does so itself when it stops at its limit.
        move_window_until_timeout(reinterpret_cast<platform::WindowHandle>(7), running,
                                  {10, 20, 800, 450}, seam);
        QStringList expected;
        for (int i = 0; i < attempts; ++i)
            expected << "front" << "sleep 200" << "move 10,20" << "sleep 100";
        QCOMPARE(calls, expected);
        QVERIFY(!running);
    }

    void movers_stop_at_once_when_their_owner_goes()
    {
        std::atomic<int> moves{0};
        MoverSeam seam;
        seam.bring_to_front = [](platform::WindowHandle) {};
        seam.move = [&](platform::WindowHandle, const ScreenRect&) { return ++moves, true; };
        seam.now_ms = [] { return int64_t(0); };  // their time stands still: none runs out
        QElapsedTimer closing;
        {
            WindowMovers movers(seam);
            QVERIFY(movers.start(nullptr, {0, 0, 1, 1}));
            QVERIFY(movers.start(nullptr, {0, 0, 1, 1}, 30000));
            QTRY_VERIFY_WITH_TIMEOUT(moves > 0, test_support::kHangGuardMs);
            // The second mover counts as running while it still waits out its delay.
            QCOMPARE(movers.running(), 2);
            // The timer starts just before the block ends, so it measures the WindowMovers
            // destructor alone.
            closing.start();
        }
        // Only the stop ends the 30 s delay sooner; the bound guards against waiting it out.
        QVERIFY2(closing.elapsed() < 20000, qPrintable(QString::number(closing.elapsed())));
    }

    void sort_places_the_running_instances_in_columns_of_the_work_area()
    {
#ifndef _WIN32
        platform::set_primary_work_area({100, 40, 1820, 1000});
#endif
        // The places are those of the work area the system reports.
        const auto places = arrangement::sorted_rects(platform::primary_work_area(), 4, 2, true);
        test_support::LogRecorder log;
        auto& first = add_window("Wexa(1)");
        auto& third = add_window("Wexa(3)");
        third.minimise();
        // windows_in_column turns this "0" into 4, the count the places above were computed with.
        bed.folder->write_setting("settings", "numberWindowsInColumn", "0");  // edited by hand
        auto window = open(3);
        SetTime clock;  // stands still: no mover runs out of time on its own
        window->follow_mover_clock(&clock);
        child<QPushButton>(*window, "pushButton_sortWindow")->click();
        // Row 2 has no window: the third instance takes the second place.
        QTRY_COMPARE_WITH_TIMEOUT(first.rect(), places[0], 60000);
        QTRY_COMPARE_WITH_TIMEOUT(third.rect(), places[1], 60000);
        QVERIFY(!third.minimised());
        QVERIFY(third.visible());
        QCOMPARE(window->running_movers(), 2);

        // Closing stops the movers. Should it not, the guard lets their time run out after
        // a while, so that the test fails on that instead of hanging.
        std::promise<void> closed;
        // Raising the shared clock by the full limit lets every mover reach its timeout if the
        // close never returns.
        std::thread guard([&clock, done = closed.get_future()] {
            if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
                clock.ms += mover_time_limit_ms;
        });
        // Destroying the window must stop both movers; the promise is set only after this returns,
        // so a hang here is what the guard catches.
        window.reset();
        closed.set_value();
        guard.join();
        // No timeout line means every mover was ended by the close, not by the guard's clock jump.
        QCOMPARE(ran_out(log), 0);
        const int moves = first.moves();
        QTest::qWait(400);
        QCOMPARE(first.moves(), moves);
    }

    void combine_stacks_the_instances_at_the_chosen_point()
    {
        auto& second = add_window("Wexa(2)");
        auto& other = add_window("Wexa(9)");
        auto window = open(3);
        change(child(*window, "lineEdit_combinePosX"), "30");
        change(child(*window, "lineEdit_combinePosY"), "60");
        child<QPushButton>(*window, "pushButton_CombineWindows")->click();
        QTRY_COMPARE_WITH_TIMEOUT(second.rect(), (ScreenRect{30, 60, 800, 450}),
                                  test_support::kHangGuardMs);
        // One mover, because only Wexa(2) of the account rows has an instance window.
        QCOMPARE(window->running_movers(), 1);
        QCOMPARE(other.moves(), 0);  // not an account row
    }

    void nothing_moves_without_instance_windows()
    {
        // No test window was added, so neither command finds anything to move.
        auto window = open(3);
        window->sort_windows();
        window->combine_windows();
        QCOMPARE(window->running_movers(), 0);
    }
};

QTEST_MAIN(WindowArrangementTest)
#include "window_arrangement_test.moc"
