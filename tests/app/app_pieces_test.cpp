// The small decisions the windows rely on: row count, window position, counters, status
// cells and the capped log.

#include <QTableWidget>
#include <QtTest>

#include "account_table.h"
#include "auto_manager.h"
#include "emulator_setup.h"
#include "program_start.h"

// Tests pure helpers and the table helpers on plain QTableWidgets, without building a main window.
class AppPiecesTest : public QObject {
    Q_OBJECT

private slots:
    void account_rows()
    {
        QFETCH(QString, text);
        QFETCH(int, rows);
        QCOMPARE(account_rows_from_setting(text), rows);
    }
    // Whole numbers from 1 up are kept, up to 200 at least. A larger value is capped at
    // max_account_rows. Zero, negative, empty, fractional, non-numeric text, and text too large
    // for an int all fall back to 5.
    void account_rows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        QTest::newRow("default") << "5" << 5;
        QTest::newRow("twelve") << "12" << 12;
        QTest::newRow("zero") << "0" << 5;
        QTest::newRow("negative") << "-3" << 5;
        QTest::newRow("missing") << "" << 5;
        QTest::newRow("not a number") << "ten" << 5;
        QTest::newRow("fraction") << "2.5" << 5;
        QTest::newRow("bound") << "200" << 200;
        QTest::newRow("above bound") << "100000" << max_account_rows;
        QTest::newRow("beyond int") << "99999999999999999999" << 5;
    }

    void window_position()
    {
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(bool, restored);
        const auto position = restorable_window_position(x, y);
        QCOMPARE(position.has_value(), restored);
        if (restored)
            QCOMPARE(*position, QPoint(x.toInt(), y.toInt()));
    }
    // x is accepted from 1 through 1719, and y up to 999 but not 1000. A non-numeric x is
    // rejected. When a position is restored, it is exactly the parsed pair.
    void window_position_data()
    {
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<bool>("restored");
        QTest::newRow("far corner") << "1719" << "999" << true;
        QTest::newRow("near corner") << "1" << "1" << true;
        QTest::newRow("x too far") << "1720" << "5" << false;
        QTest::newRow("x zero") << "0" << "100" << false;
        QTest::newRow("x negative") << "-5" << "300" << false;
        QTest::newRow("y too far") << "10" << "1000" << false;
        QTest::newRow("x not a number") << "abc" << "300" << false;
    }

    void counter_text()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QFETCH(qlonglong, value);
        const auto parsed = leading_integer(text.toStdString());
        QCOMPARE(parsed.has_value(), number);
        if (number)
            QCOMPARE(*parsed, static_cast<long long>(value));
    }
    // Leading blanks and one sign are skipped, and parsing stops at the first non-digit. At least
    // one digit is needed, so "-" alone gives nothing. A value that overflows saturates to
    // LLONG_MAX rather than failing.
    void counter_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("plain") << "150" << true << 150LL;
        QTest::newRow("blanks and sign") << "  +101" << true << 101LL;
        QTest::newRow("negative") << "-7" << true << -7LL;
        QTest::newRow("stops at stray") << "120abc" << true << 120LL;
        QTest::newRow("empty") << "" << false << 0LL;
        QTest::newRow("letters") << "abc" << false << 0LL;
        QTest::newRow("sign alone") << "-" << false << 0LL;
        QTest::newRow("huge") << "99999999999999999999999" << true
                              << static_cast<qlonglong>(LLONG_MAX);
    }

    // Only the exact, case-sensitive "NoxPlayer" selects Nox. Every other text, including
    // "noxplayer", falls back to LDPlayer.
    void emulator_choice()
    {
        QCOMPARE(emulator_from_setting("NoxPlayer"), Emulator::Nox);
        QCOMPARE(emulator_from_setting("LDPlayer"), Emulator::LDPlayer);
        QCOMPARE(emulator_from_setting("noxplayer"), Emulator::LDPlayer);
        QCOMPARE(emulator_from_setting("BlueStacks"), Emulator::LDPlayer);
        QCOMPARE(emulator_setting_text(Emulator::Nox), QStringLiteral("NoxPlayer"));
    }

    // Column 1 holds the device name for each row, with row index 0 being device 1. apply_status
    // finds the row whose name matches game_name and writes name, level, posX, posY, slots and
    // status into columns 2 to 7. Unknown keys such as MAP are ignored.
    void status_map_fills_only_the_cells_it_names()
    {
        QTableWidget table(2, 9);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 9; ++column)
                table.setItem(row, column, new QTableWidgetItem(QStringLiteral("0")));
            table.item(row, 1)->setText(device_name_for_row(row + 1));
        }
        apply_status(table, {{"game_name", "Wexa(2)"}, {"status", "Training"}, {"MAP", 3}});
        QCOMPARE(table.item(1, 7)->text(), QStringLiteral("Training"));
        QCOMPARE(table.item(1, 2)->text(), QStringLiteral("0"));
        QCOMPARE(table.item(0, 7)->text(), QStringLiteral("0"));

        apply_status(table, {{"game_name", "Wexa(1)"}, {"name", "Hero"}, {"level", 57},
                             {"posX", 120}, {"posY", 88}, {"slots", 12}, {"status", "Online"}});
        const QStringList row0{table.item(0, 2)->text(), table.item(0, 3)->text(),
                               table.item(0, 4)->text(), table.item(0, 5)->text(),
                               table.item(0, 6)->text(), table.item(0, 7)->text()};
        QCOMPARE(row0, QStringList({"Hero", "57", "120", "88", "12", "Online"}));

        // With no game_name, no row matches, so nothing changes.
        apply_status(table, {{"status", "nobody"}});
        QCOMPARE(table.item(0, 7)->text(), QStringLiteral("Online"));
    }

    // Lines numbered 0 to max_log_lines+4 are added. Newest lines go to row 0 and the oldest fall
    // off past the cap, so the rows hold max_log_lines+4 down to 5.
    void log_keeps_the_newest_lines_first_up_to_its_cap()
    {
        QTableWidget log(0, 2);
        for (int i = 0; i < max_log_lines + 5; ++i)
            prepend_log_line(log, QStringLiteral("00:00:00"), QString::number(i));
        QCOMPARE(log.rowCount(), max_log_lines);
        QCOMPARE(log.item(0, 1)->text(), QString::number(max_log_lines + 4));
        QCOMPARE(log.item(max_log_lines - 1, 1)->text(), QStringLiteral("5"));
    }
};

QTEST_MAIN(AppPiecesTest)
#include "app_pieces_test.moc"
