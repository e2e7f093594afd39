// The per-account panel through its widgets: every change lands under the selected
// account in settings/devices.ini, and selecting another account shows that account.

#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "account_settings.h"
#include "panel_test_support.h"
#include "platform/profile.h"
#include "test_support/timing.h"

using namespace app_test;

// Qt Test case for the account panel. Qt Test calls init before, and cleanup after, every test
// function and every data row. A function ending in _data supplies the rows for the function of
// the same name without that ending.
class AccountPanelTest : public QObject {
    Q_OBJECT

private:
    // Shared by every test, but set up in init and torn down in cleanup around each one.
    WindowTestBed bed;

    // Opens the window with the given number of rows through the bed. The tests select rows 0 and
    // 1 and check their values under "Wexa(1)" and "Wexa(2)".
    std::unique_ptr<Tovarelle> open(int rows = 3) { return bed.open(rows); }

    // Tab index n shows the keys of map n+1: index 1 is checked against "Map 2_" keys and index 2
    // against "Map 3_" keys.
    static void show_map_tab(Tovarelle& window, int index)
    {
        child<QTabWidget>(window, QStringLiteral("tabWidget_map_train"))->setCurrentIndex(index);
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

    // One row per widget: its object name, the text put into it, the key it should write, and what
    // it shows for an account with nothing stored.
    void every_widget_writes_its_key_and_reloads_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("fresh");  // what an account never set shows

        // Map widgets on the second map tab.
        QTest::newRow("map name") << "comboBox_map" << "Devias 2" << "Map 2_name" << "Noria";
        QTest::newRow("start level") << "lineEdit_lvl_map" << "150" << "Map 2_lvl" << "0";
        QTest::newRow("training x") << "lineEdit_posX_map" << "120" << "Map 2_posX" << "0";
        QTest::newRow("training y") << "lineEdit_posY_map" << "85" << "Map 2_posY" << "0";
        QTest::newRow("click map") << "checkBox_clickmap" << "1" << "Map 2_checkBox_clickmap" << "0";
        QTest::newRow("click x") << "lineEdit_clickmap_X" << "0.512" << "Map 2_clickmap_X" << "0";
        QTest::newRow("click y") << "lineEdit_clickmap_Y" << "0.250" << "Map 2_clickmap_Y" << "0";
        // Account widgets.
        QTest::newRow("back to train") << "lineEdit_back2train" << "30" << "timer_back2train" << "0";
        QTest::newRow("power saving") << "checkBox_tietkiemdien" << "1" << "auto_ctrlF" << "0";
        QTest::newRow("sub-server") << "comboBox_subserver" << "Sub7" << "subserver" << "Sub1";
        QTest::newRow("character slot") << "comboBox_sttnhanvat" << "3" << "stt_nhanvat" << "1";
        QTest::newRow("auto login") << "groupBox_login" << "1" << "auto_login" << "0";
        QTest::newRow("add points") << "horizontalGroupBox_addpoints" << "1" << "auto_addPoints" << "0";
        QTest::newRow("add points delay") << "lineEdit_delaycongdiem" << "15" << "delay_addPoints" << "10";
        QTest::newRow("party") << "checkBox_acceptPary" << "1" << "auto_party" << "0";
        QTest::newRow("refine") << "checkBox_tinhluyen" << "1" << "tinhluyen_trangthai" << "0";
        QTest::newRow("refine slots") << "lineEdit_tinhluyen" << "25" << "tinhluyen_number_slots" << "10";
        QTest::newRow("refine timer on") << "checkBox_timerSell" << "1" << "tinhluyen_timer_trangthai" << "0";
        QTest::newRow("refine timer") << "lineEdit_timerSell" << "45" << "tinhluyen_timer" << "0";
        QTest::newRow("only sell") << "checkBox_onlySell" << "1" << "tinhluyen_onlySell" << "0";
        QTest::newRow("sell 1 zen") << "checkBox_sell1zen" << "1" << "tinhluyen_sell1zen" << "0";
        // The only row whose fresh value is empty; its input has the four-part form that the proxy
        // check accepts.
        QTest::newRow("proxy") << "lineEdit_proxy" << "10.0.0.5:8080:user:pa55" << "proxy_data" << "";
    }

    // Walks each widget through three stages: disabled while no account is selected, writing only
    // under the selected account, and showing each account's own value as the selection moves back
    // and forth.
    void every_widget_writes_its_key_and_reloads()
    {
        QFETCH(QString, widget);
        QFETCH(QString, input);
        QFETCH(QString, key);
        QFETCH(QString, fresh);
        auto window = open();
        show_map_tab(*window, 1);
        QWidget* target = child(*window, widget);
        QVERIFY(target);

        // Before an account is chosen there is nowhere to store input: the panel takes none.
        QVERIFY(!target->isEnabled());
        // Only line edits and check boxes are fed input here; whatever they show must not change
        // while they are disabled.
        if (qobject_cast<QLineEdit*>(target) || qobject_cast<QCheckBox*>(target)) {
            const QString before = shown(target);
            change(target, input);
            QCOMPARE(shown(target), before);
        }
        // Neither an empty account name nor the account about to be selected has received
        // anything.
        QCOMPARE(stored_device_value(QString(), key), unset);
        QCOMPARE(stored_device_value(QStringLiteral("Wexa(2)"), key), unset);

        // Selecting row 1 enables the widget and shows the never-set value.
        click_row(*window, 1);
        QCOMPARE(shown(target), fresh);
        if (!target->isEnabled())  // the add-points widgets wait for their group's tick
            change(child(*window, "horizontalGroupBox_addpoints"), "1");
        change(target, input);
        QCOMPARE(stored_device_value(QStringLiteral("Wexa(2)"), key), input);
        // The write went under "Wexa(2)" alone, not under the neighbouring account.
        QCOMPARE(stored_device_value(QStringLiteral("Wexa(1)"), key), unset);

        // Back on row 0 the widget shows the fresh value rather than keeping row 1's input, and
        // returning to row 1 shows the stored input again.
        click_row(*window, 0);
        QCOMPARE(shown(target), fresh);
        QCOMPARE(stored_device_value(QStringLiteral("Wexa(1)"), key), unset);
        click_row(*window, 1);
        QCOMPARE(shown(target), input);
    }

    void a_refused_write_is_told_once_and_the_field_shows_the_file_data()
    {
        // Reuses the same rows, so every widget is tried with a failing write.
        every_widget_writes_its_key_and_reloads_data();
    }

    // While writes fail, the first attempt raises one warning naming settings/devices.ini and the
    // widget falls back to the file's value. A second attempt raises no further box. Once writes
    // work again, the same input is stored and shown.
    void a_refused_write_is_told_once_and_the_field_shows_the_file()
    {
        QFETCH(QString, widget);
        QFETCH(QString, input);
        QFETCH(QString, key);
        QFETCH(QString, fresh);
        auto window = open();
        show_map_tab(*window, 1);
        click_row(*window, 1);
        QWidget* target = child(*window, widget);
        if (!target->isEnabled())
            change(child(*window, "horizontalGroupBox_addpoints"), "1");
        // Pasted, so that the whole value is one attempt; typed edits are covered above.
        const auto put = [&] {
            if (auto* edit = qobject_cast<QLineEdit*>(target)) {
                edit->selectAll();
                edit->insert(input);
            } else {
                change(target, input);
            }
        };
        {
            // Writes fail only while full_disk is in scope; the put after this block runs with
            // writing restored.
            const SettingsWritesFail full_disk;
            MessageBoxAnswerer answers;
            put();
            // Waits up to the hang guard, because the box may only appear once the event loop
            // runs.
            QTRY_COMPARE_WITH_TIMEOUT(answers.captions, QStringList{"Lỗi"},
                                      test_support::kHangGuardMs);
            QCOMPARE(answers.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
            QVERIFY2(answers.texts.first().contains(QStringLiteral("settings/devices.ini")),
                     qPrintable(answers.texts.first()));
            QCOMPARE(shown(target), fresh);
            QCOMPARE(stored_device_value(QStringLiteral("Wexa(2)"), key), unset);
            // Told once, not at every attempt.
            put();
            // Gives any second box time to appear before the count is checked, so the check that
            // none came cannot pass early.
            QTest::qWait(100);
            QCOMPARE(answers.captions.size(), 1);
            QCOMPARE(shown(target), fresh);
        }
        put();
        QCOMPARE(stored_device_value(QStringLiteral("Wexa(2)"), key), input);
        QCOMPARE(shown(target), input);
    }

    // Values stored under "Map 3_" show only on tab index 2, while tab index 0 shows the defaults
    // of a map with nothing stored.
    void map_tabs_show_their_own_keys()
    {
        store_device_value("Wexa(1)", "Map 3_name", "Atlans 2");
        store_device_value("Wexa(1)", "Map 3_lvl", "220");
        // Two points separated by "__": the list gets two rows, the second reading "30|40".
        store_device_value("Wexa(1)", "Map 3_MoveInMap", "10|20__30|40");
        store_device_value("Wexa(1)", "Map 3_checkBox_clickmap", "1");
        auto window = open();
        click_row(*window, 0);
        show_map_tab(*window, 2);
        QCOMPARE(shown(child(*window, "comboBox_map")), QStringLiteral("Atlans 2"));
        QCOMPARE(shown(child(*window, "lineEdit_lvl_map")), QStringLiteral("220"));
        QCOMPARE(shown(child(*window, "checkBox_clickmap")), QStringLiteral("1"));
        auto* list = child<QListView>(*window, "LV_move_map");
        QCOMPARE(list->model()->rowCount(), 2);
        QCOMPARE(list->model()->index(1, 0).data().toString(), QStringLiteral("30|40"));
        QCOMPARE(list->model()->index(1, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));

        show_map_tab(*window, 0);
        QCOMPARE(shown(child(*window, "comboBox_map")), QStringLiteral("Noria"));
        QCOMPARE(list->model()->rowCount(), 0);
        QCOMPARE(shown(child(*window, "checkBox_clickmap")), QStringLiteral("0"));
        // Loading wrote nothing back.
        QCOMPARE(stored_device_value("Wexa(1)", "Map 1_name"), unset);
    }

    // The stored text "10|20__30|40_50|60" gives three rows, so both "__" and "_" split points.
    // Removing row 1 writes the rest back joined by "_"; clearing all leaves an empty text and an
    // empty list.
    void path_points_are_removed_and_cleared()
    {
        store_device_value("Wexa(2)", "Map 1_MoveInMap", "10|20__30|40_50|60");
        auto window = open();
        click_row(*window, 1);
        auto* list = child<QListView>(*window, "LV_move_map");
        QCOMPARE(list->model()->rowCount(), 3);
        list->setCurrentIndex(list->model()->index(1, 0));
        child<QPushButton>(*window, "pushButton_clear_current")->click();
        QCOMPARE(stored_device_value("Wexa(2)", "Map 1_MoveInMap"), QStringLiteral("10|20_50|60"));
        child<QPushButton>(*window, "pushButton_clear_all")->click();
        QCOMPARE(stored_device_value("Wexa(2)", "Map 1_MoveInMap"), QString());
        QCOMPARE(list->model()->rowCount(), 0);
    }

    // A stored choice that is not among a combo's items leaves the combo with no selection, not
    // with the item the previous account showed. The stored text is left as it was.
    void unknown_stored_choices_show_blank_not_the_previous_account()
    {
        store_device_value("Wexa(1)", "Map 1_name", "Devias 3");
        store_device_value("Wexa(1)", "stt_nhanvat", "2");
        store_device_value("Wexa(2)", "Map 1_name", "Atlantis");
        store_device_value("Wexa(2)", "stt_nhanvat", "6");
        auto window = open();
        auto* map = child<QComboBox>(*window, "comboBox_map");
        auto* slot = child<QComboBox>(*window, "comboBox_sttnhanvat");
        click_row(*window, 0);
        QCOMPARE(map->currentText(), QStringLiteral("Devias 3"));
        click_row(*window, 1);
        // Row 0's "Devias 3" is an item, but row 1's "Atlantis" and slot "6" are not, so both
        // combos show index -1.
        QCOMPARE(map->currentIndex(), -1);
        QCOMPARE(slot->currentIndex(), -1);
        QCOMPARE(stored_device_value("Wexa(2)", "Map 1_name"), QStringLiteral("Atlantis"));

        // The map list is the game layout's table; the slot offers 1 to 5.
        QCOMPARE(map->count(), 40);
        // The first name is expected among the 40 items and the second is not.
        QVERIFY(map->findText("Kanturu Ruin Island") >= 0 && map->findText("Losttower 3") < 0);
        QCOMPARE(slot->itemText(slot->count() - 1), QStringLiteral("5"));

        // "Public1", the server default, is no item: the combo keeps its one server.
        QCOMPARE(child<QComboBox>(*window, "comboBox_server")->currentText(), QStringLiteral("Lorencia"));
        QCOMPARE(stored_device_value("Wexa(2)", "server"), unset);
    }

    // An empty field writes nothing and the last stored number stays. A fourth digit is refused,
    // so typing "1000" ends as "100", which is stored.
    void intermediate_numbers_are_never_stored()
    {
        auto window = open();
        click_row(*window, 0);
        auto* slot_count = child<QLineEdit>(*window, "lineEdit_tinhluyen");
        change(slot_count, "25");
        QCOMPARE(stored_device_value("Wexa(1)", "tinhluyen_number_slots"), QStringLiteral("25"));
        change(slot_count, "");
        QCOMPARE(stored_device_value("Wexa(1)", "tinhluyen_number_slots"), QStringLiteral("25"));
        change(slot_count, "1000");  // the fourth digit is refused
        QCOMPARE(slot_count->text(), QStringLiteral("100"));
        QCOMPARE(stored_device_value("Wexa(1)", "tinhluyen_number_slots"), QStringLiteral("100"));
    }

    // Map 4 already starts at 50 and Map 5 at 0. While "050" is typed on Map 2, "05" is stored but
    // "050" is not, so it counts as the same level as "50". Return then raises one warning,
    // empties the field and stores an empty text.
    void start_level_used_by_another_map_is_refused_once()
    {
        store_device_value("Wexa(1)", "Map 4_lvl", "50");
        store_device_value("Wexa(1)", "Map 5_lvl", "0");
        auto window = open();
        click_row(*window, 0);
        show_map_tab(*window, 1);
        auto* level = child<QLineEdit>(*window, "lineEdit_lvl_map");

        MessageBoxAnswerer answers;
        change(level, "050");
        // The duplicate never reaches the file, not even while it is typed.
        QCOMPARE(stored_device_value("Wexa(1)", "Map 2_lvl"), QStringLiteral("05"));
        QTest::keyClick(level, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(answers.captions, QStringList{"Lỗi lvl"},
                                  test_support::kHangGuardMs);
        QCOMPARE(answers.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
        QCOMPARE(answers.texts,
                 QStringList{"Đã chọn trùng level bắt đầu với map khác, hãy chọn mốc level khác"});
        QCOMPARE(level->text(), QString());
        QCOMPARE(stored_device_value("Wexa(1)", "Map 2_lvl"), QString());
        // Leaving the edit afterwards finds nothing to report.
        child<QWidget>(*window, "lineEdit_posX_map")->setFocus();
        QTest::qWait(100);
        QCOMPARE(answers.captions.size(), 1);

        // Level 0 is shared freely.
        change(level, "0");
        QTest::keyClick(level, Qt::Key_Return);
        QTest::qWait(100);
        QCOMPARE(answers.captions.size(), 1);
        QCOMPARE(stored_device_value("Wexa(1)", "Map 2_lvl"), QStringLiteral("0"));
    }

    // Stored "_stt" values place the add-points stats in table rows. With nothing stored, as for
    // "Wexa(2)", row 0 is Strength and its name cell is not editable. Under "Wexa(1)" Command sits
    // in row 1 with its stored maximum, and rows 0 and 4 stay empty.
    void add_points_rows_follow_the_stored_places()
    {
        store_device_value("Wexa(1)", "Strength_stt", "7");  // no place: hidden
        store_device_value("Wexa(1)", "Command_stt", "1");   // takes Agility's row
        store_device_value("Wexa(1)", "Command_maxvalue", "999999");
        auto window = open();
        auto* table = child<QTableWidget>(*window, "table_addpoints");
        click_row(*window, 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Strength"));
        QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));

        click_row(*window, 0);
        // Row 0 belongs to no stat here: it is empty, not the other account's Strength.
        QVERIFY(!table->item(0, 0));
        QVERIFY(!table->cellWidget(0, 1));
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("Command"));
        QCOMPARE(qobject_cast<QLineEdit*>(table->cellWidget(1, 1))->text(), QStringLiteral("999999"));
        QCOMPARE(table->item(4, 0), nullptr);
    }

    // With nothing stored, the rows run Strength, Agility, Vitality and on to Command in row 4.
    // Moving row 1 down swaps Agility and Vitality, stores both new places and keeps the selection
    // on the moved row. Moving the first row up or the last row down changes nothing.
    void add_points_rows_move_and_store_their_order()
    {
        auto window = open();
        click_row(*window, 0);
        auto* table = child<QTableWidget>(*window, "table_addpoints");
        auto* down = child<QPushButton>(*window, "btn_moverowdown");
        auto* up = child<QPushButton>(*window, "btn_moverowup");
        // Ticked first, since the add-points widgets wait for their group's tick.
        change(child(*window, "horizontalGroupBox_addpoints"), "1");

        table->setCurrentCell(0, 0);
        up->click();  // first row: nothing moves
        QCOMPARE(stored_device_value("Wexa(1)", "Strength_stt"), unset);

        table->setCurrentCell(1, 0);
        down->click();
        QCOMPARE(table->item(2, 0)->text(), QStringLiteral("Agility"));
        QCOMPARE(table->currentRow(), 2);
        QCOMPARE(stored_device_value("Wexa(1)", "Agility_stt"), QStringLiteral("2"));
        QCOMPARE(stored_device_value("Wexa(1)", "Vitality_stt"), QStringLiteral("1"));

        // Agility's maximum now sits in row 2, and Return stores it under Agility's key.
        auto* max = qobject_cast<QLineEdit*>(table->cellWidget(2, 1));
        change(max, "300");
        QTest::keyClick(max, Qt::Key_Return);
        QCOMPARE(stored_device_value("Wexa(1)", "Agility_maxvalue"), QStringLiteral("300"));

        table->setCurrentCell(4, 0);
        down->click();  // last row: nothing moves
        QCOMPARE(table->item(4, 0)->text(), QStringLiteral("Command"));
    }

    // Clicking a bot button with no account selected raises no box. With an account selected, each
    // of the three buttons asks for a running auto, and the proxy record stays untouched.
    void bot_buttons_ask_for_a_running_auto()
    {
        store_device_value("Wexa(1)", "proxy_data", "1.2.3.4:80");
        auto window = open();
        MessageBoxAnswerer answers;
        child<QPushButton>(*window, "pushButton_clickmap")->click();  // no account: nothing
        click_row(*window, 0);
        for (const char* name : {"pushButton_clickmap", "pushButton_addProxy", "pushButton_deleteProxy"})
            child<QPushButton>(*window, name)->click();
        // Three captions, not four: the click before any account was chosen added none.
        QTRY_COMPARE_WITH_TIMEOUT(answers.captions, QStringList({"Lỗi", "Lỗi", "Lỗi"}),
                                  test_support::kHangGuardMs);
        QCOMPARE(answers.texts.first(), QStringLiteral("Hãy chạy auto để lấy thông số nhân vật trước!"));
        // Without a bot to take it off the instance, the proxy record stays.
        QCOMPARE(stored_device_value("Wexa(1)", "proxy_data"), QStringLiteral("1.2.3.4:80"));
    }

    // Texts and whether the proxy check should accept them. An address and port are accepted,
    // optionally followed by a user and a password, and the password may hold further colons. Port
    // 0 or 65536, three parts, an empty user, a ";", quote, blank, tilde, trailing line break or
    // an underscore in the host are refused.
    void proxy_text_is_stored_only_when_well_formed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("none") << "" << true;
        QTest::newRow("address and port") << "192.168.1.10:3128" << true;
        QTest::newRow("host name and credentials") << "proxy.example.net:8080:bob:s3cr.t-1" << true;
        QTest::newRow("port 0") << "10.0.0.1:0" << false;
        QTest::newRow("port too high") << "10.0.0.1:65536" << false;
        QTest::newRow("no port") << "10.0.0.1" << false;
        QTest::newRow("three parts") << "10.0.0.1:80:bob" << false;
        QTest::newRow("shell in host") << "a;reboot:80" << false;
        QTest::newRow("blank in password") << "10.0.0.1:80:bob:x y" << false;
        QTest::newRow("quote in user") << "10.0.0.1:80:b'ob:x" << false;
        QTest::newRow("empty user") << "10.0.0.1:80::x" << false;
        QTest::newRow("line break after the port") << "1.2.3.4:8080\n" << false;
        QTest::newRow("tilde in password") << "10.0.0.1:80:bob:p~ss" << false;
        QTest::newRow("underscore in host") << "my_proxy:80" << false;
        QTest::newRow("colon in password") << "10.0.0.1:80:bob:se:cret" << true;
    }

    void proxy_text_is_stored_only_when_well_formed()
    {
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        QCOMPARE(account_settings::is_acceptable_proxy(text), acceptable);

        store_device_value("Wexa(1)", "proxy_data", "1.2.3.4:80");
        auto window = open();
        click_row(*window, 0);
        child<QLineEdit>(*window, "lineEdit_proxy")->setText(text);
        QCOMPARE(stored_device_value("Wexa(1)", "proxy_data"),
                 acceptable ? text : QStringLiteral("1.2.3.4:80"));
    }

    // A refused proxy text is replaced by the stored one when Return is pressed, with one warning
    // per attempt. A well-formed text that cannot be written is replaced by what the file now
    // holds, with a single warning.
    void a_proxy_text_that_is_not_stored_is_taken_back_when_left()
    {
        store_device_value("Wexa(1)", "proxy_data", "1.2.3.4:80");
        auto window = open();
        MessageBoxAnswerer answers;
        click_row(*window, 0);
        auto* edit = child<QLineEdit>(*window, "lineEdit_proxy");
        for (const QString& typed : {QStringLiteral("1.2.3.4:8080\n"), QStringLiteral("10.0.0.1:80:bob:p~ss")}) {
            edit->setText(typed);
            QTest::keyClick(edit, Qt::Key_Return);
            QCOMPARE(edit->text(), QStringLiteral("1.2.3.4:80"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers.texts.size(), 2, test_support::kHangGuardMs);
        QCOMPARE(answers.captions, QStringList({"Lỗi", "Lỗi"}));
        QCOMPARE(answers.texts.first(), QStringLiteral(
            "Sai định dạng proxy, set theo dạng IP:Port:Username:Password hoặc IP:Port"));

        // A well-formed proxy the file cannot take is taken back too.
        const QString devices = QStringLiteral("settings/devices.ini");
        // Removing the file and putting a directory in its place makes every write fail and leaves
        // no stored proxy, so the field falls back to an empty text.
        QVERIFY(QFile::remove(devices));
        QVERIFY(QDir().mkdir(devices));
        edit->setText(QStringLiteral("10.0.0.5:3128"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(edit->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(answers.texts.size(), 3,
                                  test_support::kHangGuardMs);  // the failed write, told once
        QVERIFY(answers.texts.last().startsWith(QStringLiteral("Không lưu được cài đặt vào ")));
        // A pause before counting checks that the failed write was reported only once.
        QTest::qWait(50);
        QCOMPARE(answers.texts.size(), 3);
        QVERIFY(QDir().rmdir(devices));
    }

#ifndef _WIN32
    // Selecting an account shows some forty of its keys: the file is read for them once,
    // even while it must be read for every look (changed behind the program's back, its
    // times ahead of the clock tell nothing of a later change).
    void showing_an_account_reads_the_file_once()
    {
        auto window = open();
        const std::string devices = "settings/devices.ini";
        store_device_value(QStringLiteral("Wexa(2)"), QStringLiteral("auto_party"),
                           QStringLiteral("1"));
        {
            // Appends a section by hand, so the file has changed outside the program.
            std::ofstream by_hand(devices, std::ios::app);
            by_hand << "[by_hand]\nnote=1\n";
            QVERIFY(by_hand.flush());
        }
        std::filesystem::last_write_time(
            devices, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
        // Reads are counted per file, and the difference across the selection must be exactly one.
        const std::uint64_t before = platform::profile::text_reads(devices);
        click_row(*window, 1);
        QCOMPARE(child<QCheckBox>(*window, "checkBox_acceptPary")->isChecked(), true);
        QCOMPARE(platform::profile::text_reads(devices) - before, std::uint64_t{1});
    }
#endif
};

// Builds main, which creates the Qt application and runs every test function. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(AccountPanelTest)
#include "account_panel_test.moc"
