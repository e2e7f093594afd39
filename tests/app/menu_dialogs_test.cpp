// The accounts' context menu, the Copy Settings dialog and Run All's schedule of starts,
// driven through the menu and dialogs as a user would.

#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include <map>

#include "fake_start_timers.h"
#include "panel_test_support.h"
#include "run_all_schedule.h"
#include "test_support/fake_program.h"
#include "test_support/timing.h"

using namespace app_test;

namespace {

// Separators become "-", so one list comparison checks both the entries and where the separators
// fall.
QStringList entry_texts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Searches depth first: each entry's own text, then its submenu, in menu order. The first match is
// returned, and nullptr when nothing in any level matches.
QAction* find_entry(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction* inner = find_entry(*action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

// Only visible boxes under copy_list_widget count; hidden ones are left out of the targets.
QList<QCheckBox*> target_boxes(QWidget& dialog)
{
    QList<QCheckBox*> boxes;
    for (QCheckBox* box : dialog.findChild<QWidget*>("copy_list_widget")->findChildren<QCheckBox*>()) {
        if (box->isVisible())
            boxes << box;
    }
    return boxes;
}

}  // namespace

class MenuDialogsTest : public QObject {
    Q_OBJECT

private:
    // Set up in init and torn down in cleanup, so every test gets its own folder, service fixture
    // and window.
    WindowTestBed bed;

    std::unique_ptr<Tovarelle> open(int rows = 5) { return bed.open(rows); }

    // The context-menu event is sent straight to the viewport at the centre of the cell, so no
    // real mouse is needed. Column 2 is the default.
    static void right_click(Tovarelle& window, int row, int column = 2)
    {
        auto* table = child<QTableWidget>(window, QStringLiteral("table_accounts"));
        const QPoint at = table->visualItemRect(table->item(row, column)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &event);
    }

    // Opens the row's menu and chooses `entry`; `then` acts on a dialog the entry opens.
    static void choose(Tovarelle& window, int row, const QString& entry,
                       std::function<void(QWidget&)> then = nullptr)
    {
        // Both watchers exist before the right-click, which is what shows the menu and, through
        // the entry, any modal dialog.
        std::unique_ptr<WhenShown> dialog;
        if (then)
            dialog = std::make_unique<WhenShown>(shown_modal, then);
        WhenShown menu(shown_popup, [entry](QWidget& popup) {
            auto& shown_menu = static_cast<QMenu&>(popup);
            QAction* action = find_entry(shown_menu, entry);
            // The popup is hidden before the check. If the entry is missing, QVERIFY2 returns from
            // the lambda, and the menu is still closed rather than left open.
            shown_menu.hide();
            QVERIFY2(action, qPrintable(entry));
            action->trigger();
        });
        right_click(window, row);
        // done() checks that each watcher saw its widget shown, so an entry that opened no dialog
        // fails here.
        QVERIFY(menu.done());
        if (dialog)
            QVERIFY(dialog->done());
    }

    // Column 0 holds the tick box as a cell widget. qobject_cast gives nullptr for an empty cell
    // or a widget of another type.
    static QCheckBox* row_box(Tovarelle& window, int row)
    {
        return qobject_cast<QCheckBox*>(
            child<QTableWidget>(window, QStringLiteral("table_accounts"))->cellWidget(row, 0));
    }

    // Row numbers are 1-based. Rows past the end of the table have no box and are skipped, so
    // scanning to 10 works for any table of up to 10 rows.
    static QList<int> ticked_rows(Tovarelle& window)
    {
        QList<int> rows;
        for (int row = 0; row < 10; ++row) {
            if (QCheckBox* box = row_box(window, row); box && box->isChecked())
                rows << row + 1;
        }
        return rows;
    }

private slots:
    void init()
    {
        bed.set_up();
    }

    void cleanup()
    {
        bed.tear_down();
    }

    void the_menu_lists_its_entries_and_selects_the_row()
    {
        auto window = open();
        QStringList top;
        QStringList all;
        WhenShown menu(shown_popup, [&](QWidget& popup) {
            auto& m = static_cast<QMenu&>(popup);
            top = entry_texts(m);
            // The last top-level entry opens the submenu that holds the entries acting on all
            // accounts.
            all = entry_texts(*find_entry(m, QStringLiteral("Tất cả"))->menu());
            m.hide();
        });
        right_click(*window, 2);
        QCOMPARE(top, QStringList({"Stop Current Auto", "-", "Close Curent Game", "-", "Run All", "-",
                                   "Copy Settings", "-", "Tất cả"}));
        QCOMPARE(all, QStringList({"Pause All", "Stop All", "-", "Close All Games", "-",
                                   "Combine Games", "Sort Games"}));
        // The right-click on 0-based row 2 selects that row, and its account is named Wexa(3).
        QCOMPARE(window->selected_device(), QStringLiteral("Wexa(3)"));

        // A click on the status column opens the menu once.
        int opened = 0;
        WhenShown again(shown_popup, [&](QWidget& popup) {
            ++opened;
            popup.hide();
        });
        // A left click on column 7 opens the menu once, and selects row 1, Wexa(2).
        click_row(*window, 1, 7);
        QCOMPARE(opened, 1);
        QCOMPARE(window->selected_device(), QStringLiteral("Wexa(2)"));
    }

    void game_entries_quit_instances_through_the_chosen_console()
    {
        test_support::FakePrograms fakes;
        // The console path points at a fake tool whose calls FakePrograms records.
        bed.folder->write_setting("settings", "NoxConsole_Path", test_support::fake_tool("NoxConsole.exe"));
        auto window = open(3);
        // Ticking row 1 starts its account, which the next entry stops.
        row_box(*window, 1)->click();

        choose(*window, 1, "Stop Current Auto");
        // After the stop no row stays ticked.
        QCOMPARE(ticked_rows(*window), QList<int>{});
        // The worker that ran meanwhile may have called the console too: only quits count.
        const auto quits = [&fakes] {
            std::vector<std::string> lines;
            for (const std::string& line : fakes.call_lines()) {
                if (line.find(" quit") != std::string::npos)
                    lines.push_back(line);
            }
            return lines;
        };
        QVERIFY(quits().empty());

        choose(*window, 1, "Close Curent Game");
        // Close Curent Game quits only the menu's row.
        QCOMPARE(quits().size(), size_t(1));
        fakes.clear_calls();
        choose(*window, 0, "Close All Games");
        // Close All Games quits every row, asynchronously. The test waits for three quits and then
        // for closing_games to clear.
        QTRY_COMPARE_WITH_TIMEOUT(quits().size(), size_t(3), test_support::kHangGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(!window->closing_games(), test_support::kHangGuardMs);
        const auto calls = quits();
        for (size_t i = 0; i < calls.size(); ++i) {
            // rfind at position 0 is a prefix test. The calls come in row order, Wexa(1) to
            // Wexa(3).
            QVERIFY2(calls[i].rfind("noxconsole quit", 0) == 0, calls[i].c_str());
            QVERIFY(calls[i].find("Wexa(" + std::to_string(i + 1) + ")") != std::string::npos);
        }
    }

    void copy_settings_copies_the_train_maps_with_defaults()
    {
        store_device_value("Wexa(2)", "Map 1_name", "Devias");
        store_device_value("Wexa(2)", "Map 3_lvl", "80");
        store_device_value("Wexa(2)", "Map 5_MoveInMap", "1|2_3|4");
        store_device_value("Wexa(2)", "tinhluyen_trangthai", "1");
        store_device_value("Wexa(4)", "Map 2_posX", "999");
        store_device_value("Wexa(4)", "tinhluyen_timer", "7");
        auto window = open();
        // Selecting row 1 makes Wexa(2) the account copied from.
        click_row(*window, 1);

        QString label;
        QStringList listed;
        choose(*window, 1, "Copy Settings", [&](QWidget& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Copy Settings"));
            QCOMPARE(dialog.size(), QSize(416, 600));
            QVERIFY(dialog.findChild<QCheckBox*>("copy_train_box")->isChecked());
            QVERIFY(!dialog.findChild<QCheckBox*>("copy_refine_box")->isChecked());
            label = dialog.findChild<QLabel*>("copy_from_label")->text();
            for (QCheckBox* box : target_boxes(dialog)) {
                listed << box->text();
                // Ticks only Wexa(4) and Wexa(5); the train box starts ticked and the refine box
                // does not.
                if (box->text() == "Wexa(4)" || box->text() == "Wexa(5)")
                    box->click();
            }
            dialog.findChild<QPushButton*>("copy_apply_button")->click();
        });
        // The total counts the other four accounts listed below.
        QCOMPARE(label, QStringLiteral("Copy từ: Wexa(2)/ Tổng: 4"));
        QCOMPARE(listed, QStringList({"Wexa(1)", "Wexa(3)", "Wexa(4)", "Wexa(5)"}));

        // For each of maps 1 to 5, a key the source has is copied, and a key it lacks is written
        // with this default.
        const std::map<QString, QString> defaults{
            {"_name", "Noria"}, {"_lvl", "0"}, {"_posX", "0"}, {"_posY", "0"}, {"_MoveInMap", ""},
            {"_checkBox_clickmap", "0"}, {"_clickmap_X", "0"}, {"_clickmap_Y", "0"}};
        for (const QString target : {"Wexa(4)", "Wexa(5)"}) {
            for (int n = 1; n <= 5; ++n) {
                for (const auto& [suffix, fallback] : defaults) {
                    const QString key = QStringLiteral("Map %1").arg(n) + suffix;
                    const QString source = stored_device_value("Wexa(2)", key);
                    // Thus Map 3_lvl gets "80" from the source. Wexa(4)'s Map 2_posX, 999, becomes
                    // "0" because Wexa(2) has none.
                    QCOMPARE(stored_device_value(target, key), source == unset ? fallback : source);
                }
            }
            // With refining unticked, its state is not copied.
            QCOMPARE(stored_device_value(target, "tinhluyen_trangthai"), unset);
        }
        QCOMPARE(stored_device_value("Wexa(4)", "Map 1_name"), QStringLiteral("Devias"));
        QCOMPARE(stored_device_value("Wexa(4)", "Map 2_posX"), QStringLiteral("0"));
        // A refine key already stored on a target is kept.
        QCOMPARE(stored_device_value("Wexa(4)", "tinhluyen_timer"), QStringLiteral("7"));
        // Accounts left unticked are not written at all.
        QCOMPARE(stored_device_value("Wexa(1)", "Map 1_name"), unset);
        QCOMPARE(stored_device_value("Wexa(3)", "Map 1_name"), unset);
    }

    void copy_settings_again_starts_unticked_and_copies_refine_options()
    {
        store_device_value("Wexa(1)", "tinhluyen_trangthai", "1");
        store_device_value("Wexa(1)", "tinhluyen_timer", "30");
        auto window = open(3);
        click_row(*window, 0);
        // Cancelling discards the tick made in the dialog.
        choose(*window, 0, "Copy Settings", [&](QWidget& dialog) {
            target_boxes(dialog).first()->click();
            dialog.findChild<QPushButton*>("copy_cancel_button")->click();
        });

        bool all_unticked = false;
        choose(*window, 0, "Copy Settings", [&](QWidget& dialog) {
            const auto boxes = target_boxes(dialog);
            // When the dialog opens again, every target and the select-all box start unticked,
            // whatever was ticked before the cancel.
            all_unticked = boxes.size() == 2 && !boxes[0]->isChecked() && !boxes[1]->isChecked() &&
                !dialog.findChild<QCheckBox*>("copy_select_all")->isChecked();
            // The train box starts ticked, so this click clears it. The refine click ticks
            // refining, and select all ticks both targets.
            dialog.findChild<QCheckBox*>("copy_train_box")->click();
            dialog.findChild<QCheckBox*>("copy_refine_box")->click();
            dialog.findChild<QCheckBox*>("copy_select_all")->click();
            dialog.findChild<QPushButton*>("copy_apply_button")->click();
        });
        QVERIFY(all_unticked);
        // The refine options are written from the source's values or these defaults, for example
        // timer 30 from Wexa(1) and 10 slots by default.
        const std::pair<const char*, const char*> expected[] = {
            {"tinhluyen_trangthai", "1"}, {"tinhluyen_number_slots", "10"}, {"tinhluyen_onlySell", "0"},
            {"tinhluyen_timer_trangthai", "0"}, {"tinhluyen_timer", "30"}, {"tinhluyen_sell1zen", "0"}};
        for (const QString target : {"Wexa(2)", "Wexa(3)"}) {
            for (const auto& [key, value] : expected)
                QCOMPARE(stored_device_value(target, key), QString(value));
            // Map keys stay unset, since only refining was copied.
            QCOMPARE(stored_device_value(target, "Map 1_name"), unset);
        }
    }

    void run_all_ranges_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("rows");
        // start and end are 1-based. The running predicate is asked with 0-based rows.
        QTest::addColumn<QList<int>>("running");  // 0-based
        QTest::addColumn<QList<int>>("expected");  // row, delay, row, delay, ...

        // Starts are spaced 5000 ms apart by position in the range. Row 2 is running, so it is
        // skipped, but the 10000 ms slot stays empty rather than moving later rows earlier.
        QTest::newRow("row 3 running keeps its slot") << 1 << 5 << 10 << QList<int>{2}
                                                      << QList<int>{0, 0, 1, 5000, 3, 15000, 4, 20000};
        // The end is held to the table's rows: 3..40 over 5 rows gives rows 2, 3 and 4.
        QTest::newRow("past the last row") << 3 << 40 << 5 << QList<int>{}
                                           << QList<int>{2, 0, 3, 5000, 4, 10000};
        QTest::newRow("one row") << 3 << 3 << 5 << QList<int>{} << QList<int>{2, 0};
        // A start of 0 or an end before the start schedules nothing.
        QTest::newRow("start 0") << 0 << 5 << 5 << QList<int>{} << QList<int>{};
        QTest::newRow("end before start") << 4 << 2 << 5 << QList<int>{} << QList<int>{};
    }

    void run_all_ranges()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, rows);
        QFETCH(QList<int>, running);
        QFETCH(QList<int>, expected);
        QList<int> got;
        for (const ScheduledStart& s :
             run_all_starts(start, end, rows, [&](int row) { return running.contains(row); }))
            got << s.row << s.delay_ms;
        QCOMPARE(got, expected);
    }

    void run_all_starts_rows_on_schedule_until_stop_all()
    {
        // The fake timers replace the real ones. clock keeps a reference after ownership moves to
        // the schedule.
        auto window = open(6);
        auto timers = std::make_unique<FakeStartTimers>();
        FakeStartTimers& clock = *timers;
        window->run_all_schedule().use_timers(std::move(timers));
        // Ticking row 3 (1-based) beforehand makes it running, so Run All skips it and leaves its
        // slot empty.
        row_box(*window, 2)->click();

        choose(*window, 0, "Run All", [](QWidget& dialog) {
            change(dialog.findChild<QLineEdit*>("run_all_start_edit"), "1");
            change(dialog.findChild<QLineEdit*>("run_all_end_edit"), "5");
            dialog.findChild<QPushButton*>("run_all_ok_button")->click();
        });
        // The dialog's range is stored as the defaults offered next time.
        QCOMPARE(stored_setting("settings", "run_all_start"), QStringLiteral("1"));
        QCOMPARE(stored_setting("settings", "run_all_end"), QStringLiteral("5"));
        QCOMPARE(clock.due_times(), std::vector<int>({0, 5000, 15000, 20000}));

        // At 0 only row 1 starts, next to the already ticked row 3.
        clock.advance_to(0);
        QCOMPARE(ticked_rows(*window), QList<int>({1, 3}));
        // 14999 passes the 5000 start of row 2 and stops just before row 4's 15000.
        clock.advance_to(14999);
        QCOMPARE(ticked_rows(*window), QList<int>({1, 2, 3}));
        QCOMPARE(window->selected_device(), QStringLiteral("Wexa(1)"));  // the menu's row

        // Stop All unticks every row and cancels the pending starts. Advancing to 60000 afterwards
        // starts nothing.
        choose(*window, 0, "Stop All");
        QCOMPARE(ticked_rows(*window), QList<int>{});
        QCOMPARE(clock.pending(), 0);
        clock.advance_to(60000);
        QCOMPARE(ticked_rows(*window), QList<int>{});
    }

    void one_current_account_in_the_table_the_title_and_the_panel()
    {
        for (int n = 1; n <= 4; ++n)
            store_device_value(QStringLiteral("Wexa(%1)").arg(n), "Map 1_lvl", QString::number(10 * n));
        auto window = open(4);
        auto timers = std::make_unique<FakeStartTimers>();
        FakeStartTimers& clock = *timers;
        window->run_all_schedule().use_timers(std::move(timers));
        auto* table = child<QTableWidget>(*window, QStringLiteral("table_accounts"));
        // The selected rows, the train tab's title and the start level the panel shows.
        const auto current = [&] {
            QStringList seen;
            for (const QModelIndex& row : table->selectionModel()->selectedRows())
                seen << table->item(row.row(), 1)->text();
            seen << child<QTabWidget>(*window, "tabs_auto")->tabText(0)
                 << child<QLineEdit>(*window, "lineEdit_lvl_map")->text();
            return seen;
        };

        row_box(*window, 1)->click();  // the user's tick selects its row
        // Wexa(2) shows level 20, from the 10 * n stored for each account.
        QCOMPARE(current(), QStringList({"Wexa(2)", "Wexa(2)", "20"}));

        // Run All's ticks leave the account being edited as it is.
        window->run_all_schedule().schedule(run_all_starts(3, 4, 4, [](int) { return false; }));
        clock.advance_to(run_all_spacing_ms);
        QCOMPARE(ticked_rows(*window), QList<int>({2, 3, 4}));
        QCOMPARE(current(), QStringList({"Wexa(2)", "Wexa(2)", "20"}));
        QCOMPARE(window->selected_device(), QStringLiteral("Wexa(2)"));

        // Keys move the current row, and the account with it.
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(current(), QStringList({"Wexa(3)", "Wexa(3)", "30"}));

        // Pause All leaves the last ticked row current, everywhere.
        window->pause_all();
        QCOMPARE(current(), QStringList({"Wexa(4)", "Wexa(4)", "40"}));
        QCOMPARE(window->selected_device(), QStringLiteral("Wexa(4)"));
        window->stop_all();
    }

    void pause_all_cancels_the_starts_to_come()
    {
        // The stored range 2-2 is what the dialog offers.
        bed.folder->write_setting("settings", "run_all_start", "2");
        bed.folder->write_setting("settings", "run_all_end", "2");
        auto window = open(3);
        auto timers = std::make_unique<FakeStartTimers>();
        FakeStartTimers& clock = *timers;
        window->run_all_schedule().use_timers(std::move(timers));

        QString offered;
        choose(*window, 0, "Run All", [&](QWidget& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Run ALL"));
            QCOMPARE(dialog.size(), QSize(290, 300));
            offered = dialog.findChild<QLineEdit*>("run_all_start_edit")->text() + "-" +
                dialog.findChild<QLineEdit*>("run_all_end_edit")->text();
            // The end is raised to 3, so row 2 starts at 0 and row 3 is due 5000 later.
            change(dialog.findChild<QLineEdit*>("run_all_end_edit"), "3");
            dialog.findChild<QPushButton*>("run_all_ok_button")->click();
        });
        QCOMPARE(offered, QStringLiteral("2-2"));
        clock.advance_to(0);
        QCOMPARE(ticked_rows(*window), QList<int>{2});
        // Pause All cancels row 3's pending start and unticks row 2.
        choose(*window, 0, "Pause All");
        QCOMPARE(clock.pending(), 0);
        QCOMPARE(ticked_rows(*window), QList<int>{});
    }

    void run_all_on_real_timers_starts_the_first_row_at_once()
    {
        auto window = open(3);
        choose(*window, 0, "Run All", [](QWidget& dialog) {
            change(dialog.findChild<QLineEdit*>("run_all_start_edit"), "2");
            change(dialog.findChild<QLineEdit*>("run_all_end_edit"), "3");
            dialog.findChild<QPushButton*>("run_all_ok_button")->click();
        });
        // With real timers the first row starts at once, while the second is still pending.
        QTRY_COMPARE_WITH_TIMEOUT(ticked_rows(*window), QList<int>{2}, test_support::kHangGuardMs);
        QCOMPARE(window->run_all_schedule().pending(), 1);
        window->stop_all();
        QCOMPARE(window->run_all_schedule().pending(), 0);
    }
};

QTEST_MAIN(MenuDialogsTest)
#include "menu_dialogs_test.moc"
