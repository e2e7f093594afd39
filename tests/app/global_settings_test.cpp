// The settings tab shared by all accounts: each widget's key in settings/settings.ini,
// the frame-rate and emulator choices, the messenger test and the chat id page.

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include "device/process_paths.h"
#include "panel_test_support.h"
#include "test_support/fake_program.h"
#include "test_support/timing.h"

using namespace app_test;

// Receives the URLs that would go to the desktop. QDesktopServices::setUrlHandler calls the slot
// by its name "open", so it must stay a slot taking a const QUrl&.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// Each test opens the window on three simulated accounts through the bed, after init has set the
// bed up afresh and cleared the console paths.
class GlobalSettingsTest : public QObject {
    Q_OBJECT

private:
    WindowTestBed bed;

    std::unique_ptr<Tovarelle> open() { return bed.open(3); }

    // "Group/key", or a key of [settings].
    static std::pair<QString, QString> group_and_name(const QString& key)
    {
        // "Notification/telegram_ID" gives ("Notification", "telegram_ID"); "timetostop" has no
        // slash, so section with -1 returns the whole key and the pair is ("settings",
        // "timetostop").
        return {key.contains('/') ? key.section('/', 0, 0) : QStringLiteral("settings"),
                key.section('/', -1)};
    }

private slots:
    void init()
    {
        // The console paths are cleared first so one set by an earlier test, such as the fake
        // dnconsole of the frame-rate test, does not reach the next window.
        dnconsole_path.clear();
        nox_console_path.clear();
        bed.set_up();
    }

    void cleanup()
    {
        bed.tear_down();
    }

    // On a first start the combine point is written as 0 and 0 though nothing was edited, while
    // auto_Mode stays unset until a mode radio is clicked.
    void a_first_start_shows_the_defaults_and_stores_the_combine_point()
    {
        auto window = open();
        QVERIFY(child<QRadioButton>(*window, "radioButton_train")->isChecked());
        QCOMPARE(shown(child(*window, "lineEdit_timetostop")), QStringLiteral("2"));
        QCOMPARE(shown(child(*window, "comboBox_changeFPS")), QString());
        QCOMPARE(shown(child(*window, "lineEdit_columnsort")), QStringLiteral("4"));
        QCOMPARE(shown(child(*window, "lineEdit_telegram_ID")), QString());
        QCOMPARE(shown(child(*window, "checkBox_telegramPK")), QStringLiteral("0"));
        QCOMPARE(stored_setting("settings", "combinePosX"), QStringLiteral("0"));
        QCOMPARE(stored_setting("settings", "combinePosY"), QStringLiteral("0"));
        QCOMPARE(stored_setting("settings", "auto_Mode"), unset);
        // The help text names the instances as the accounts table does.
        const QString help = child<QLabel>(*window, "label_11")->text();
        // The uic form's label_11 names Plenn(1), Plenn(2), so this holds only if the window
        // rewrites the text with the table's Wexa names.
        QVERIFY(help.contains(QStringLiteral("Wexa(1), Wexa(2),...")));
        QVERIFY(!help.contains(QStringLiteral("Plenn")));
    }

    void the_mode_radios_store_the_chosen_mode()
    {
        auto window = open();
        child<QRadioButton>(*window, "radioButton_sortItems")->click();
        QCOMPARE(stored_setting("settings", "auto_Mode"), QStringLiteral("sortItems"));
        child<QRadioButton>(*window, "radioButton_train")->click();
        QCOMPARE(stored_setting("settings", "auto_Mode"), QStringLiteral("train"));
    }

    // Each row gives the widget, its key as group/name or a bare key of [settings], the text
    // typed, what the field then shows and what the file then holds.
    void edits_store_only_finished_numbers_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QString>("stored");  // after a start that stored the default

        QTest::newRow("login hours") << "lineEdit_timetostop" << "timetostop" << "7" << "7" << "7";
        // Login hours take one digit: typing 10 leaves 1, which is stored. A 0 or an empty field
        // is shown, but the file keeps 2.
        QTest::newRow("login hours, second digit refused") << "lineEdit_timetostop" << "timetostop" << "10" << "1" << "1";
        QTest::newRow("login hours 0 never disables") << "lineEdit_timetostop" << "timetostop" << "0" << "0" << "2";
        QTest::newRow("login hours empty") << "lineEdit_timetostop" << "timetostop" << "" << "" << "2";
        QTest::newRow("columns") << "lineEdit_columnsort" << "numberWindowsInColumn" << "12" << "12" << "12";
        // For columns, 0 and an empty field are shown but the file keeps 4.
        QTest::newRow("columns 0") << "lineEdit_columnsort" << "numberWindowsInColumn" << "0" << "0" << "4";
        QTest::newRow("columns empty") << "lineEdit_columnsort" << "numberWindowsInColumn" << "" << "" << "4";
        // Typing 1000 leaves 100 with the fourth digit refused, while combine y takes 2500 whole.
        // An empty field keeps the 0 a first start writes.
        QTest::newRow("combine x") << "lineEdit_combinePosX" << "combinePosX" << "1000" << "100" << "100";
        QTest::newRow("combine x empty") << "lineEdit_combinePosX" << "combinePosX" << "" << "" << "0";
        QTest::newRow("combine y") << "lineEdit_combinePosY" << "combinePosY" << "2500" << "2500" << "2500";
        QTest::newRow("chat id") << "lineEdit_telegram_ID" << "Notification/telegram_ID" << "-100123" << "-100123" << "-100123";
    }

    void edits_store_only_finished_numbers()
    {
        QFETCH(QString, widget);
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(QString, shows);
        QFETCH(QString, stored);
        const QString group = group_and_name(key).first;
        const QString name = group_and_name(key).second;
        // Written before the window opens, so the rows whose input is refused have 2 and 4 to find
        // in the file.
        bed.folder->write_setting("settings", "timetostop", "2");
        bed.folder->write_setting("settings", "numberWindowsInColumn", "4");
        auto window = open();
        change(child(*window, widget), typed);
        QCOMPARE(shown(child(*window, widget)), shows);
        QCOMPARE(stored_setting(group, name), stored);
    }

    // Each row gives the widget, its key, the input tried and the value the file starts with,
    // which field and file must both still hold after the refused write. The mode row's input is
    // unused, since its radio is clicked.
    void a_refused_write_is_told_once_and_the_field_shows_the_file_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("kept");  // what the file holds and the field shows again

        QTest::newRow("login hours") << "lineEdit_timetostop" << "timetostop" << "7" << "2";
        QTest::newRow("columns") << "lineEdit_columnsort" << "numberWindowsInColumn" << "12" << "4";
        QTest::newRow("combine x") << "lineEdit_combinePosX" << "combinePosX" << "300" << "0";
        QTest::newRow("chat id") << "lineEdit_telegram_ID" << "Notification/telegram_ID" << "-100123" << "555";
        QTest::newRow("pk box") << "checkBox_telegramPK" << "Notification/telegram_PK" << "1" << "0";
        QTest::newRow("frame rate") << "comboBox_changeFPS" << "currentFPS" << "15" << "30";
        QTest::newRow("emulator") << "comboBox_emulator" << "Emulator" << "LDPlayer" << "NoxPlayer";
        QTest::newRow("mode") << "radioButton_sortItems" << "auto_Mode" << "1" << "train";
    }

    void a_refused_write_is_told_once_and_the_field_shows_the_file()
    {
        QFETCH(QString, widget);
        QFETCH(QString, key);
        QFETCH(QString, input);
        QFETCH(QString, kept);
        const QString group = group_and_name(key).first;
        const QString name = group_and_name(key).second;
        bed.folder->write_setting("settings", "timetostop", "2");
        bed.folder->write_setting("settings", "numberWindowsInColumn", "4");
        bed.folder->write_setting("settings", "currentFPS", "30");
        bed.folder->write_setting("settings", "auto_Mode", "train");
        bed.folder->write_setting("Notification", "telegram_ID", "555");
        bed.folder->write_setting("Notification", "telegram_PK", "0");
        auto window = open();
        QWidget* field = child(*window, widget);
        // A radio has no text to compare, so for the mode the shown value is read from which radio
        // is checked.
        const auto shows = [&] {
            if (name == QLatin1String("auto_Mode"))
                return child<QRadioButton>(*window, "radioButton_sortItems")->isChecked()
                           ? QStringLiteral("sortItems")
                           : QStringLiteral("train");
            return shown(field);
        };
        const auto try_change = [&] {
            if (auto* radio = qobject_cast<QRadioButton*>(field))
                radio->click();
            else
                change(field, input);
        };
        QCOMPARE(shows(), kept);
        {
            // While full_disk lives the settings files cannot be written; answers takes each box
            // with Ok and records its texts.
            const SettingsWritesFail full_disk;
            MessageBoxAnswerer answers;
            try_change();
            // Only the failure is told: no restart box for a choice that was not kept.
            QTRY_COMPARE_WITH_TIMEOUT(answers.captions, QStringList{"Lỗi"},
                                      test_support::kHangGuardMs);
            QVERIFY2(answers.texts.first().contains(QStringLiteral("settings/settings.ini")),
                     qPrintable(answers.texts.first()));
            QCOMPARE(shows(), kept);
            QCOMPARE(stored_setting(group, name), kept);
            // A second refused change in the same spell must not open a second box. qWait(100)
            // gives a queued box time to open before the count is checked.
            try_change();
            QTest::qWait(100);
            QCOMPARE(answers.captions.size(), 1);
            QCOMPARE(shows(), kept);
        }
        // With the files writable again the same change must reach the file. A fresh answerer
        // takes any box it opens, such as a restart notice, so the test does not block on it.
        MessageBoxAnswerer later;
        try_change();
        QVERIFY(stored_setting(group, name) != kept);
    }

    // The background manager stamps the same file from its own thread as the window opens;
    // the window's own refused write then is the same fault and is not told again.
    void a_refused_manager_write_is_told_once_with_the_windows_own()
    {
        // The values go in before read_only is made, since every write to the file fails while it
        // lives.
        bed.folder->write_setting("settings", "combinePosX", "0");
        bed.folder->write_setting("settings", "combinePosY", "0");
        bed.folder->write_setting("settings", "timetostop", "2");
        const SettingsWritesFail read_only;
        MessageBoxAnswerer answers;
        auto window = open();
        QTRY_COMPARE_WITH_TIMEOUT(answers.captions, QStringList{"Lỗi"}, test_support::kHangGuardMs);
        QVERIFY2(answers.texts.first().contains(QStringLiteral("settings/settings.ini")),
                 qPrintable(answers.texts.first()));
        // No field was edited, so the box does not say one shows the file again.
        QVERIFY2(!answers.texts.first().contains(QStringLiteral("Ô vừa sửa")),
                 qPrintable(answers.texts.first()));
        // The refused edit puts the field back to the file's 2.
        change(child(*window, "lineEdit_timetostop"), "7");
        QCOMPARE(shown(child(*window, "lineEdit_timetostop")), QStringLiteral("2"));
        // The edit's notice is queued: one pass of the queue shows it if it is shown at all.
        QCoreApplication::processEvents();
        QCOMPARE(answers.captions.size(), 1);
    }

    void pk_box_stores_one_or_zero()
    {
        // The box's starting state comes from the file's 1; each click then writes the new state
        // as 0 or 1.
        bed.folder->write_setting("Notification", "telegram_PK", "1");
        auto window = open();
        auto* box = child<QCheckBox>(*window, "checkBox_telegramPK");
        QVERIFY(box->isChecked());
        box->click();
        QCOMPARE(stored_setting("Notification", "telegram_PK"), QStringLiteral("0"));
        box->click();
        QCOMPARE(stored_setting("Notification", "telegram_PK"), QStringLiteral("1"));
    }

    void frame_rate_goes_to_ldplayer_only_when_there_is_one_to_send()
    {
        // FakePrograms records each run of a fake tool as a line. dnconsole_path is set only after
        // the window opens, and later cleared, so each rate choice finds the console as it is at
        // that moment.
        test_support::FakePrograms fakes;
        auto window = open();
        auto* fps = child<QComboBox>(*window, "comboBox_changeFPS");
        MessageBoxAnswerer answers;

        dnconsole_path = test_support::fake_tool("dnconsole.exe");
        change(fps, "15");
        QTRY_COMPARE_WITH_TIMEOUT(answers.captions, QStringList{"Restart Auto"},
                                  test_support::kHangGuardMs);
        QCOMPARE(answers.texts, QStringList{"Vui lòng khởi động lại giả lập để áp dung FPS mới"});
        QCOMPARE(stored_setting("settings", "currentFPS"), QStringLiteral("15"));
        QCOMPARE(fakes.call_lines(),
                 std::vector<std::string>{"dnconsole globalsetting --fps 15 --audio 0"});

        // The empty item stores its choice and sends nothing.
        change(fps, "");
        // Nothing here is awaited, so qWait(100) gives any queued call or box time to appear
        // before the counts are checked.
        QTest::qWait(100);
        QCOMPARE(stored_setting("settings", "currentFPS"), QString());
        QCOMPARE(fakes.call_lines().size(), size_t(1));
        QCOMPARE(answers.captions.size(), 1);

        // No console known: the box says the rate was not set.
        dnconsole_path.clear();
        change(fps, "20");
        QTRY_COMPARE_WITH_TIMEOUT(answers.captions.size(), 2, test_support::kHangGuardMs);
        QCOMPARE(answers.captions.last(), QStringLiteral("Lỗi"));
        QCOMPARE(fakes.call_lines().size(), size_t(1));
        // The choice is stored even when it cannot be sent.
        QCOMPARE(stored_setting("settings", "currentFPS"), QStringLiteral("20"));
    }

    void emulator_choice_takes_effect_at_the_next_start()
    {
        test_support::FakePrograms fakes;
        // A Nox console path in the file makes the window start on NoxPlayer.
        bed.folder->write_setting("settings", "NoxConsole_Path", test_support::fake_tool("NoxConsole.exe"));
        auto window = open();
        QCOMPARE(window->emulator(), QStringLiteral("NoxPlayer"));
        MessageBoxAnswerer answers;
        change(child(*window, "comboBox_emulator"), "LDPlayer");
        QTRY_COMPARE_WITH_TIMEOUT(answers.captions, QStringList{"Restart Auto"},
                                  test_support::kHangGuardMs);
        QCOMPARE(answers.texts,
                 QStringList{"Vui lòng khởi động lại auto, mở sẵn giả lập LDPlayer để xác định cài "
                             "đặt, không mở chung với các giả lập khác"});
        QCOMPARE(stored_setting("settings", "Emulator"), QStringLiteral("LDPlayer"));

        // Until then the running Nox console still closes the games.
        QCOMPARE(window->emulator(), QStringLiteral("NoxPlayer"));
        // Index 1 reaches the instance Wexa(2), which the Nox quit call must name.
        window->close_current_game(1);
        const auto calls = fakes.call_lines();
        QCOMPARE(calls.size(), size_t(1));
        // rfind from position 0 is a starts-with test.
        QVERIFY2(calls[0].rfind("noxconsole quit", 0) == 0, calls[0].c_str());
        QVERIFY(calls[0].find("Wexa(2)") != std::string::npos);
    }

    void test_message_goes_to_the_chat_without_holding_the_window()
    {
        const char* token = "1234567890:AbCdEfGhIjKlMnOpQrStUvWxYz012345678";
        // The token goes into both the settings file and the service, so the service accepts the
        // window's requests as coming from this bot.
        bed.folder->write_setting("Notification", "telegram_bot_token", token);
        bed.fixture->service().set_bot_token(token);
        auto window = open();
        auto* test = child<QPushButton>(*window, "pushButton_telegramTEST");

        MessageBoxAnswerer answers;
        test->click();  // no chat id: nothing is sent, and the box says why
        QTRY_COMPARE_WITH_TIMEOUT(answers.captions, QStringList{"Lỗi"}, test_support::kHangGuardMs);
        QCOMPARE(answers.texts.last(), QStringLiteral("Chưa gửi tin nhắn thử: hãy điền ID của bạn trước."));
        QVERIFY(bed.fixture->service().messages().empty());

        // With chat id 777 one message goes out, and the button stays disabled until its answer
        // comes back.
        change(child(*window, "lineEdit_telegram_ID"), "777");
        test->click();
        QVERIFY(!test->isEnabled());  // the request runs off the GUI thread; one at a time
        QTRY_COMPARE_WITH_TIMEOUT(answers.captions.size(), 2, test_support::kHangGuardMs);
        QCOMPARE(answers.captions.last(), QStringLiteral("Thông báo"));
        QCOMPARE(answers.texts.last(), QStringLiteral("Đã gửi tin nhắn thử đến ID 777."));
        QVERIFY(test->isEnabled());
        QCOMPARE(bed.fixture->service().messages().size(), size_t(1));
        QCOMPARE(bed.fixture->service().messages()[0].chat_id, std::string("777"));
        QCOMPARE(bed.fixture->service().messages()[0].text, std::string("Test Message"));

        // Refused by the messenger, and no answer at all: each says why.
        change(child(*window, "lineEdit_telegram_ID"), "not-a-chat");
        test->click();
        QTRY_COMPARE_WITH_TIMEOUT(answers.captions.size(), 3, test_support::kHangGuardMs);
        QCOMPARE(answers.captions.last(), QStringLiteral("Lỗi"));
        QCOMPARE(answers.texts.last(),
                 QStringLiteral("Không gửi được tin nhắn thử: HTTP 400: Bad Request: chat not found"));
        change(child(*window, "lineEdit_telegram_ID"), "777");
        // A dropped reply is set for one request: the box must still give a reason, and no second
        // message is recorded.
        bed.fixture->service().set_fault("*", webservice::Reply::dropped(), 1);
        test->click();
        QTRY_COMPARE_WITH_TIMEOUT(answers.captions.size(), 4, test_support::kHangGuardMs);
        // The prefix is 29 characters, so a length over 30 means at least two characters of reason
        // follow it.
        QVERIFY2(answers.texts.last().startsWith(QStringLiteral("Không gửi được tin nhắn thử: ")) &&
                     answers.texts.last().size() > 30,
                 qPrintable(answers.texts.last()));
        QCOMPARE(bed.fixture->service().messages().size(), size_t(1));
    }

    // https and file URLs are routed to the recorder instead of the desktop. Three clicks try no
    // stored link, a file URL and an https page, and only the page may be opened.
    void chat_id_link_opens_only_a_web_page()
    {
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("https", &recorder, "open");
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        auto window = open();
        auto* get_id = child<QPushButton>(*window, "pushButton_getTelegramID");

        get_id->click();  // no address stored
        bed.folder->write_setting("Notification", "telegram_id_link", "file:///etc/passwd");
        get_id->click();
        bed.folder->write_setting("Notification", "telegram_id_link", "https://t.me/velmora_id_bot");
        get_id->click();
        // The handlers are removed before the comparison, since a failing QCOMPARE returns at once
        // and would leave the destroyed recorder registered.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl("https://t.me/velmora_id_bot")});
    }
};

// QTEST_MAIN makes the QApplication and runs the private slots, with init and cleanup around each
// test.
QTEST_MAIN(GlobalSettingsTest)
#include "global_settings_test.moc"
