// The main window as it opens: rows, tabs, settings written at start, position, the
// emulator's console, and the status and log the workers send.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <cstdint>
#include <memory>

#include "app_test_env.h"
#include "device/process_paths.h"
#include "platform/desktop_windows.h"
#include "platform/profile.h"
#include "test_support/stand_in_window.h"
#include "test_support/timing.h"
#include "tovarelle.h"

using namespace app_test;

namespace {

// Counts the events of one type that reach a widget.
class EventCounter : public QObject {
public:
    // Installs itself as an event filter on construction. Qt drops a destroyed filter from the
    // widget's list, so a counter on the stack needs no removal.
    EventCounter(QWidget& widget, QEvent::Type type) : type_(type) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The bool adds 0 or 1. Returning false lets every event continue to the widget unchanged.
        count += event->type() == type_;
        return false;
    }
    int count = 0;

private:
    QEvent::Type type_;
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkFolder> folder;
    std::unique_ptr<ServiceFixture> fixture;

    // Creates an empty file inside "Emu (x86)" under the work folder and returns its full path.
    // The blank and parentheses in the folder name are part of what is tested. The file closes
    // when it goes out of scope.
    QString make_console(const QString& name)
    {
        QDir().mkpath(folder->path(QStringLiteral("Emu (x86)")));
        QFile console(folder->path(QStringLiteral("Emu (x86)/") + name));
        console.open(QIODevice::WriteOnly);
        return console.fileName();
    }

    // Builds and shows a main window with the given row count. Resetting the returned pointer
    // destroys the window, which is how tests trigger its close-time saving.
    std::unique_ptr<Tovarelle> open(int rows)
    {
        auto window = std::make_unique<Tovarelle>(nullptr, rows, fixture->deployment());
        window->show();
        return window;
    }

    template <typename T>
    static T* child(QWidget& window, const char* name)
    {
        return window.findChild<T*>(QString::fromLatin1(name));
    }

    // Clicks the centre of the item's visual rectangle in viewport coordinates. With twice set, a
    // double-click follows the single click, as a real double-click sequence would.
    static void click_cell(QTableWidget* table, int row, int column, bool twice = false)
    {
        const QPoint at = table->visualItemRect(table->item(row, column)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        if (twice)
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    }

private slots:
    // The global path strings are filled while a window starts. Clearing them here means checks
    // such as adb_dir.empty() see only this test's result.
    void init()
    {
        adb_dir.clear();
        adb_path.clear();
        dnconsole_path.clear();
        nox_console_path.clear();
        folder = std::make_unique<WorkFolder>();
        fixture = std::make_unique<ServiceFixture>();
    }

    void cleanup()
    {
        fixture.reset();
        folder.reset();
    }

    void opens_with_its_rows_tabs_and_start_settings()
    {
        folder->use_nox_with_console();
        folder->write_setting("settings", "auto_Mode", "sortItems");
        auto window = open(3);
        QCOMPARE(window->windowTitle(), QStringLiteral("Velmora 1.0.2.3"));

        auto* table = child<QTableWidget>(*window, "table_accounts");
        QCOMPARE(table->rowCount(), 3);
        // Row n is named Wexa(n+1) in column 1, starts OFFLINE in column 7, and has an unticked
        // checkbox whose object name is that same name.
        for (int row = 0; row < 3; ++row) {
            const QString name = QStringLiteral("Wexa(%1)").arg(row + 1);
            QCOMPARE(table->item(row, 1)->text(), name);
            QCOMPARE(table->item(row, 7)->text(), QStringLiteral("OFFLINE"));
            auto* box = qobject_cast<QCheckBox*>(table->cellWidget(row, 0));
            QVERIFY(box);
            QCOMPARE(box->objectName(), name);
            QVERIFY(!box->isChecked());
        }

        auto* tabs = child<QTabWidget>(*window, "tabs_auto");
        QStringList tab_texts;
        for (int i = 0; i < tabs->count(); ++i)
            tab_texts << tabs->tabText(i);
        QCOMPARE(tab_texts, QStringList({"TRAIN", "CÀI ĐẶT", "LOG"}));
        QCOMPARE(tabs->currentIndex(), 0);
        // The proxy controls exist but are hidden when the window opens.
        for (const char* name : {"label_19", "lineEdit_proxy", "pushButton_addProxy", "pushButton_deleteProxy"})
            QVERIFY(!child<QWidget>(*window, name)->isVisible());

        QVERIFY(child<QRadioButton>(*window, "radioButton_sortItems")->isChecked());
        QCOMPARE(child<QComboBox>(*window, "comboBox_changeFPS")->currentText(), QString());
        QCOMPARE(child<QComboBox>(*window, "comboBox_map")->count(), 40);
        QCOMPARE(child<QComboBox>(*window, "comboBox_subserver")->itemText(11), QStringLiteral("Sub12"));
        QCOMPARE(child<QComboBox>(*window, "comboBox_sttnhanvat")->count(), 5);

        // Settings written during start-up, including the stored auto mode written back unchanged.
        QCOMPARE(folder->read_setting("version", "version"), std::string("1.0.2.3"));
        QCOMPARE(folder->read_setting("settings", "PC_Name"), std::string("Client"));
        QCOMPARE(folder->read_setting("settings", "combinePosX"), std::string("0"));
        QCOMPARE(folder->read_setting("settings", "combinePosY"), std::string("0"));
        QCOMPARE(folder->read_setting("settings", "auto_Mode"), std::string("sortItems"));
        // The manager's first cycle runs at once: a cycle one 20 s period late fails here.
        QTRY_VERIFY_WITH_TIMEOUT(folder->has_setting("settings", "last_status_update"), 15000);
    }

    void start_takes_each_settings_file_apart_once()
    {
#ifdef _WIN32
        // Skipped on Windows because the parse counter only counts the program's own reader.
        QSKIP("The system's own functions read the settings files on Windows.");
#endif
        folder->use_nox_with_console();
        // Large files: many keys in settings.ini, every account's maps in devices.ini.
        QFile settings(folder->path(QStringLiteral("settings/settings.ini")));
        QVERIFY(settings.open(QIODevice::Append));
        settings.write("[filler]\r\n");
        // Appends 20000 keys so that a repeated parse would be costly.
        for (int i = 0; i < 20000; ++i)
            settings.write(QStringLiteral("key%1=value %1\r\n").arg(i).toUtf8());
        settings.close();
        QFile devices(folder->path(QStringLiteral("settings/devices.ini")));
        QVERIFY(devices.open(QIODevice::WriteOnly));
        // 400 account sections of 5 map keys each, 2000 key lines in all.
        for (int n = 1; n <= 400; ++n) {
            devices.write("[Wexa%28" + QByteArray::number(n) + "%29]\r\n");
            for (int map = 1; map <= 5; ++map)
                devices.write("Map%20" + QByteArray::number(map) + "_MoveInMap=10|20_30|40_50|60\r\n");
        }
        devices.close();
        // Opens and destroys a first window, so the counts taken below measure only the second
        // start.
        open(25).reset();  // the first start stores what a start stores

        const std::string settings_file = "settings/settings.ini";
        const std::string devices_file = "settings/devices.ini";
        const std::uint64_t settings_before = platform::profile::parse_count(settings_file);
        const std::uint64_t devices_before = platform::profile::parse_count(devices_file);
        auto window = open(25);
        // Unchanged since the first start, devices.ini may need no parse at all.
        QVERIFY(platform::profile::parse_count(devices_file) - devices_before <= 1);
        // The manager, started last, reads the file once more in the half hour after midnight.
        const std::uint64_t settings_parses = platform::profile::parse_count(settings_file) - settings_before;
        // Allows one parse, or two when the manager's after-midnight read coincides. For example,
        // at 00:20 a count of 2 passes, while at 01:00 it fails; the count goes into the failure
        // message.
        QVERIFY2(settings_parses <= 1 || (settings_parses == 2 && QTime::currentTime() < QTime(0, 31)),
                 QByteArray::number(qulonglong(settings_parses)));
    }

    void restores_a_sane_position_and_saves_it_on_close()
    {
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(bool, moved);
        folder->use_nox_with_console();
        folder->write_setting("GUI", "GUI_pos_x", x.toStdString());
        folder->write_setting("GUI", "GUI_pos_y", y.toStdString());
        auto window = open(1);
        // A stored position is applied only when it is sane. Rows: 1719,999 is applied; an x of
        // 1720 and a non-numeric x are both ignored.
        QCOMPARE(window->pos() == QPoint(x.toInt(), y.toInt()), moved);
        // Destroying the window after this move must write 40 and 70 back to the GUI section.
        window->move(40, 70);
        QElapsedTimer closing;
        closing.start();
        window.reset();
        // The manager ends with the window: only its stop ends its 20 s pause sooner; the
        // bound guards against waiting it out.
        QVERIFY2(closing.elapsed() < 15000, qPrintable(QString::number(closing.elapsed())));
        QCOMPARE(folder->read_setting("GUI", "GUI_pos_x"), std::string("40"));
        QCOMPARE(folder->read_setting("GUI", "GUI_pos_y"), std::string("70"));
    }
    void restores_a_sane_position_and_saves_it_on_close_data()
    {
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<bool>("moved");
        // 1719 is the largest x that is still applied; 1720 is the first rejected value.
        QTest::newRow("inside") << "1719" << "999" << true;
        QTest::newRow("too far right") << "1720" << "5" << false;
        QTest::newRow("not a number") << "left" << "300" << false;
    }

    void emulator_choice_is_shown_and_unknown_texts_become_ldplayer()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        // Both consoles are created so either choice finds its file. The stored text decides which
        // one is used.
        folder->write_setting("settings", "Emulator", stored.toStdString());
        folder->write_setting("settings", "NoxConsole_Path",
                              make_console(QStringLiteral("NoxConsole.exe")).toStdString());
        folder->write_setting("settings", "DNConsole_Path",
                              make_console(QStringLiteral("dnconsole.exe")).toStdString());
        auto window = open(1);
        QCOMPARE(child<QComboBox>(*window, "comboBox_emulator")->currentText(), shown);
        QCOMPARE(window->emulator(), shown);
        QCOMPARE(QString::fromStdString(folder->read_setting("settings", "Emulator")), shown);
        // Picks the global console path that belongs to the emulator actually shown.
        const std::string console = (shown == QLatin1String("NoxPlayer") ? nox_console_path : dnconsole_path);
        QVERIFY(!console.empty());
        // adb's folder is the console's folder with a trailing separator, and adb_path is set to
        // that same folder string.
        QCOMPARE(adb_dir, folder->path(QStringLiteral("Emu (x86)/")).toStdString());
        QCOMPARE(adb_path, adb_dir);
        // Start-up also sets this environment variable for adb.
        QCOMPARE(qgetenv("ADB_LOCAL_TRANSPORT_MAX_PORT"), QByteArray("7000"));
    }
    void emulator_choice_is_shown_and_unknown_texts_become_ldplayer_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nox") << "NoxPlayer" << "NoxPlayer";
        QTest::newRow("ld") << "LDPlayer" << "LDPlayer";
        // An unknown emulator name is shown as LDPlayer and written back to the settings as
        // LDPlayer.
        QTest::newRow("unknown") << "BlueStacks" << "LDPlayer";
    }

    // With no console file anywhere, each error box appears once. LDPlayer yields two captions,
    // Nox one. Every path global stays empty, and no DNConsole_Path is written.
    void console_not_found_tells_the_user_once_per_message()
    {
        QFETCH(QString, emulator);
        QFETCH(QStringList, captions);
        folder->write_setting("settings", "Emulator", emulator.toStdString());
        MessageBoxAnswerer answerer;
        auto window = open(1);
        QCOMPARE(answerer.captions, captions);
        QVERIFY(adb_dir.empty());
        QVERIFY(dnconsole_path.empty() && nox_console_path.empty());
        QVERIFY(!folder->has_setting("settings", "DNConsole_Path"));
    }
    void console_not_found_tells_the_user_once_per_message_data()
    {
        QTest::addColumn<QString>("emulator");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("ld") << "LDPlayer"
                            << QStringList({"DNConsole Error", "Lỗi xác định đường dẫn giả lập"});
        QTest::newRow("nox") << "NoxPlayer" << QStringList({"NoxConsole Error"});
    }

    void console_is_found_beside_the_running_emulator_and_remembered()
    {
        // A running "dnplayer.exe" in a folder with blanks and parentheses.
        const QString ld_folder = folder->path(QStringLiteral("LD Player (x86)"));
        QDir().mkpath(ld_folder);
        const QString player = ld_folder + QStringLiteral("/dnplayer.exe");
        // The fake tool copied under the name dnplayer.exe stands for a running LDPlayer. The rule
        // below makes it wait so it is still alive while the window starts.
        QVERIFY(QFile::copy(QString::fromStdString(test_support::fake_tool("adb")), player));
        test_support::FakePrograms fakes;
        fakes.add_rule("dnplayer*", {"sleep_ms=30000"});
        QProcess emulator;
        emulator.start(player, QStringList());
        QVERIFY(emulator.waitForStarted());

        auto window = open(2);
        // The emulator is needed only while the window is constructed, since the lookup happens at
        // start.
        emulator.kill();
        emulator.waitForFinished();
        // The folder as the system names the running program's image: native separators.
        const QString expected = QDir::toNativeSeparators(ld_folder + QStringLiteral("/dnconsole.exe"));
        // The console path is derived from the running program's folder, then saved to the
        // settings and kept in the global.
        QCOMPARE(QString::fromStdString(folder->read_setting("settings", "DNConsole_Path")), expected);
        QCOMPARE(QString::fromStdString(dnconsole_path), expected);
        QCOMPARE(QString::fromStdString(adb_dir), QDir::toNativeSeparators(ld_folder + QLatin1Char('/')));
    }

    void status_and_log_of_the_selected_account()
    {
        folder->use_nox_with_console();
        auto window = open(3);
        auto* table = child<QTableWidget>(*window, "table_accounts");
        auto* log = child<QTableWidget>(*window, "Table_logger");

        // The update is routed by game_name: Wexa(2) fills row 1's name column 2 and status column
        // 7, and row 0 stays OFFLINE.
        window->update_status({{"game_name", "Wexa(2)"}, {"name", "Hero"}, {"level", 57},
                               {"posX", 120}, {"posY", 88}, {"slots", 12}, {"status", "Training"}});
        QCOMPARE(table->item(1, 2)->text(), QStringLiteral("Hero"));
        QCOMPARE(table->item(1, 7)->text(), QStringLiteral("Training"));
        QCOMPARE(table->item(0, 7)->text(), QStringLiteral("OFFLINE"));

        // Nothing clicked yet: the first account's lines show.
        window->update_logger({{"game_name", "Wexa(1)"}, {"status", "first"}});
        // Only the selected account's lines are shown, so Wexa(2)'s line is held back and the
        // count stays 1.
        window->update_logger({{"game_name", "Wexa(2)"}, {"status", "other"}});
        QCOMPARE(log->rowCount(), 1);

        // Clicking a row selects it and renames the first tab after the account.
        click_cell(table, 1, 2);
        QCOMPARE(window->selected_row(), 1);
        QCOMPARE(window->selected_device(), QStringLiteral("Wexa(2)"));
        QCOMPARE(child<QTabWidget>(*window, "tabs_auto")->tabText(0), QStringLiteral("Wexa(2)"));
        window->update_logger({{"game_name", "Wexa(2)"}, {"status", "<i>older</i>"}});
        window->update_logger({{"game_name", "Wexa(2)"}, {"status", "newer"}});
        // Three rows: Wexa(2)'s earlier held-back line plus the two new ones. The newest is at the
        // top, and markup text is shown literally.
        QCOMPARE(log->rowCount(), 3);
        QCOMPARE(log->item(0, 1)->text(), QStringLiteral("newer"));
        QCOMPARE(log->item(1, 1)->text(), QStringLiteral("<i>older</i>"));
        // Column 0 holds the time the line arrived, formatted as HH:mm:ss.
        QVERIFY(QTime::fromString(log->item(0, 0)->text(), QStringLiteral("HH:mm:ss")).isValid());

        // Ticking a row selects it too.
        qobject_cast<QCheckBox*>(table->cellWidget(2, 0))->click();
        // Ticking the box in row 2 selects Wexa(3) as well.
        QCOMPARE(window->selected_device(), QStringLiteral("Wexa(3)"));
    }

    void choosing_accounts_does_not_lay_out_the_whole_window()
    {
        folder->use_nox_with_console();
        auto window = open(4);
        auto* table = child<QTableWidget>(*window, "table_accounts");
        auto* tabs = child<QTabWidget>(*window, "tabs_auto");
        // The first click renames the tab once before counting starts, so later renames compare
        // like with like.
        click_cell(table, 0, 2);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The first layout passes of a new window, however long they take: event passes
        // until a few in a row bring the window no layout request.
        EventCounter settling(*window, QEvent::LayoutRequest);
        // Drains events until three passes in a row bring no layout request. The pass count is
        // capped at 10000 so a window that never settles fails rather than hangs.
        for (int pass = 0, quiet = 0; quiet < 3; ++pass) {
            QVERIFY2(pass < 10000, "hang: the new window never stops laying itself out");
            const int before = settling.count;
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            quiet = settling.count == before ? quiet + 1 : 0;
        }
        // Another account's name in the train tab keeps the tab bar's size; laying out
        // and repainting the whole window for it stalled the window with many accounts.
        EventCounter layouts(*window, QEvent::LayoutRequest);
        // Selects Wexa(2) to Wexa(4) in turn, checking each rename of the tab.
        for (int row = 1; row < 4; ++row) {
            click_cell(table, row, 2);
            QCoreApplication::processEvents();
            QCOMPARE(tabs->tabText(0), QStringLiteral("Wexa(%1)").arg(row + 1));
        }
        // None of those three selections may cause a layout request on the window.
        QCOMPARE(layouts.count, 0);
    }

    void the_window_has_its_icon_without_an_icon_file()
    {
        folder->use_nox_with_console();
        // No icon file is present, so the icon must come from inside the program, with 16, 32 and
        // 256 pixel sizes.
        QVERIFY(!QFile::exists(QStringLiteral("Tovarelle.ico")));
        auto window = open(1);
        const QIcon icon = window->windowIcon();
        QVERIFY(!icon.isNull());
        for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(256, 256)})
            QVERIFY2(icon.availableSizes().contains(size), qPrintable(QString::number(size.width())));
    }

    void tick_boxes_show_whole_with_any_font_data()
    {
        QTest::addColumn<QString>("family");
        // Arial's metrics, as on Windows; and the wider stand-in Debian gives by default.
        QTest::newRow("Liberation Sans") << "Liberation Sans";
        QTest::newRow("DejaVu Sans") << "DejaVu Sans";
    }

    void tick_boxes_show_whole_with_any_font()
    {
        QFETCH(QString, family);
        if (!QFontDatabase().families().contains(family))
            QSKIP("the font is not installed here");
        folder->use_nox_with_console();
        // The substitution is only needed while the window is built. The table's font must then
        // resolve to the chosen family.
        QFont::insertSubstitution(QStringLiteral("Arial"), family);
        auto window = open(3);
        QFont::removeSubstitutions(QStringLiteral("Arial"));
        auto* table = child<QTableWidget>(*window, "table_accounts");
        QCOMPARE(QFontInfo(table->font()).family(), family);

        for (int row = 0; row < 3; ++row) {
            auto* box = qobject_cast<QCheckBox*>(table->cellWidget(row, 0));
            QStyleOptionButton option;
            option.initFrom(box);
            // Where the style draws the tick box for this checkbox's current size and font.
            const QRect indicator =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            QVERIFY2(!indicator.isEmpty() && box->rect().contains(indicator),
                     qPrintable(QStringLiteral("box %1x%2, indicator at %3,%4 %5x%6")
                                    .arg(box->width()).arg(box->height())
                                    .arg(indicator.x()).arg(indicator.y())
                                    .arg(indicator.width()).arg(indicator.height())));
            // The indicator, mapped into the table's viewport, must also lie wholly inside the
            // viewport.
            QVERIFY(table->viewport()->rect().contains(
                QRect(box->mapTo(table->viewport(), indicator.topLeft()), indicator.size())));
        }
    }

    void double_click_brings_the_emulator_window_forward()
    {
        folder->use_nox_with_console();
        auto window = open(2);
        test_support::StandInWindow emulator("", "Wexa(2)", 1);
        emulator.minimise();
        // Double-clicking row 1 must restore the matching window, make it visible and bring it to
        // the front.
        click_cell(child<QTableWidget>(*window, "table_accounts"), 1, 1, true);
        QTRY_VERIFY_WITH_TIMEOUT(emulator.in_front(), test_support::kHangGuardMs);
        QVERIFY(!emulator.minimised());
        QVERIFY(emulator.visible());
    }
};

// QTEST_MAIN supplies main and the application object. The moc include is needed for the Q_OBJECT
// class declared in this file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
