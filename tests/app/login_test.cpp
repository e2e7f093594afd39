// The login window driven as a user would: typing, clicking, answering the update offer.

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>

#include "app_test_env.h"
#include "login.h"
#include "service/account_token.h"
#include "test_support/timing.h"
#include "tovarelle.h"

using namespace app_test;

class LoginTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkFolder> folder;
    std::unique_ptr<ServiceFixture> fixture;

    // Clears both fields first because QTest::keyClicks appends to whatever text is already there,
    // so a second call in the same test would otherwise concatenate names. Passing an empty
    // QString types nothing and leaves that field blank. The same btn_register button submits in
    // both login and register mode.
    static void type_and_press(Login& login, const QString& user, const QString& password)
    {
        auto* user_edit = login.findChild<QLineEdit*>(QStringLiteral("lineEdit_username"));
        auto* password_edit = login.findChild<QLineEdit*>(QStringLiteral("lineEdit_password"));
        user_edit->clear();
        password_edit->clear();
        QTest::keyClicks(user_edit, user);
        QTest::keyClicks(password_edit, password);
        QTest::mouseClick(login.findChild<QPushButton*>(QStringLiteral("btn_register")), Qt::LeftButton);
    }

    static QString response(Login& login)
    {
        return login.findChild<QLabel*>(QStringLiteral("label_response"))->text();
    }

    static QPushButton* button(Login& login)
    {
        return login.findChild<QPushButton*>(QStringLiteral("btn_register"));
    }

private slots:
    // Runs before every test function and every data row. The shared account_token is emptied so a
    // token from an earlier test cannot make the window look logged in. The work folder is built
    // before the fixture and switched to Nox with a console.
    void init()
    {
        account_token.clear();
        folder = std::make_unique<WorkFolder>();
        fixture = std::make_unique<ServiceFixture>();
        folder->use_nox_with_console();
    }

    // Tears down in the reverse order of init, so the fixture goes before the folder it was
    // created alongside.
    void cleanup()
    {
        fixture.reset();
        folder.reset();
    }

    // A blank password is refused before any request is sent: the service log stays empty and the
    // previously saved login is left as it was.
    void blank_fields_are_refused_and_keep_the_saved_login()
    {
        folder->write_setting("accounts", "username", "kept");
        folder->write_setting("accounts", "password", "KEPT");
        Login login(nullptr, fixture->deployment());
        type_and_press(login, QStringLiteral("alice"), QString());
        QCOMPARE(response(login), QStringLiteral("Username and password cannot be blank"));
        QCOMPARE(folder->read_setting("accounts", "username"), std::string("kept"));
        QCOMPARE(folder->read_setting("accounts", "password"), std::string("KEPT"));
        QVERIFY(fixture->service().requests().empty());
    }

    void refusal_is_shown_as_plain_text_and_stores_nothing()
    {
        // The 400 reply's message holds markup on purpose. The label must show it literally, which
        // the textFormat check confirms, rather than rendering bold text.
        fixture->service().set_fault("/api-token-auth/",
            webservice::Reply::json(400, R"({"success": false, "message": "<b>Sai</b> mật khẩu"})"));
        Login login(nullptr, fixture->deployment());
        login.show();
        type_and_press(login, QStringLiteral("alice"), QStringLiteral("typo"));
        QTRY_COMPARE_WITH_TIMEOUT(response(login), QStringLiteral("<b>Sai</b> mật khẩu"),
                                  test_support::kHangGuardMs);
        QCOMPARE(login.findChild<QLabel*>(QStringLiteral("label_response"))->textFormat(), Qt::PlainText);
        QVERIFY(!folder->has_setting("accounts", "username"));
        // A refusal re-enables the button and opens no main window.
        QVERIFY(button(login)->isEnabled());
        QVERIFY(!login.main_window());
    }

    void button_is_disabled_while_the_request_runs()
    {
        // The request ends when the test ends it, never on a time limit of its own.
        fixture->service().set_fault("/api-token-auth/", webservice::Reply::stalled());
        // A ten-minute transfer limit keeps the client's own timeout from ending the stalled
        // request inside the test's 60 s waits.
        folder->write_setting("network", "transfer_timeout_ms", "600000");
        Login login(nullptr, fixture->deployment());
        login.show();
        type_and_press(login, QStringLiteral("alice"), QStringLiteral("wonderland"));
        // The button is disabled as soon as the click is handled, before any reply could arrive.
        QVERIFY(!button(login)->isEnabled());
        // The window answers while the service keeps silent.
        QTRY_VERIFY_WITH_TIMEOUT(!fixture->service().requests().empty(), 60000);
        // Lets the event loop run for 200 ms while the stalled request is pending; the button must
        // still be disabled afterwards.
        QTest::qWait(200);
        QVERIFY(!button(login)->isEnabled());
        // Stopping the service ends the stalled request. The button comes back and some error text
        // is shown.
        fixture->service().stop();
        QTRY_VERIFY_WITH_TIMEOUT(button(login)->isEnabled(), 60000);
        QVERIFY(!response(login).isEmpty());
    }

    void successful_login_stores_it_and_opens_the_main_window()
    {
        // The stored tab count becomes the main window's row count, checked as 3 below.
        folder->write_setting("settings", "numberTabs", "3");
        Login login(nullptr, fixture->deployment());
        login.show();
        type_and_press(login, QStringLiteral("alice"), QStringLiteral("wonderland"));
        QTRY_VERIFY_WITH_TIMEOUT(login.main_window(), test_support::kHangGuardMs);
        QVERIFY(login.isHidden());
        QVERIFY(login.main_window()->isVisible());
        QCOMPARE(login.main_window()->findChild<QTableWidget*>(QStringLiteral("table_accounts"))->rowCount(), 3);
        QCOMPARE(folder->read_setting("accounts", "username"), std::string("alice"));

        // The next start shows the saved login again.
        Login next(nullptr, fixture->deployment());
        // The password is restored into the new window along with the user name.
        QCOMPARE(next.findChild<QLineEdit*>(QStringLiteral("lineEdit_username"))->text(), QStringLiteral("alice"));
        QCOMPARE(next.findChild<QLineEdit*>(QStringLiteral("lineEdit_password"))->text(), QStringLiteral("wonderland"));
    }

    void register_tab_switches_mode_and_needs_every_field()
    {
        Login login(nullptr, fixture->deployment());
        login.show();
        auto* tabs = login.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        auto* email = login.findChild<QLineEdit*>(QStringLiteral("lineEdit_email"));
        // Index 1 is the register tab: the shared button's text changes and the email field
        // appears.
        tabs->setCurrentIndex(1);
        QCOMPARE(button(login)->text(), QStringLiteral("Register"));
        QVERIFY(email->isVisible());
        type_and_press(login, QStringLiteral("bob"), QStringLiteral("secret"));
        QCOMPARE(response(login), QStringLiteral("Username, email and password cannot be blank"));
        QVERIFY(!folder->has_setting("accounts", "username"));

        // The email text survives the next call because type_and_press clears only the user and
        // password fields.
        QTest::keyClicks(email, QStringLiteral("bob@mail.example"));
        type_and_press(login, QStringLiteral("bob"), QStringLiteral("secret"));
        QTRY_COMPARE_WITH_TIMEOUT(response(login), QStringLiteral("Account created."),
                                  test_support::kHangGuardMs);
        QVERIFY(fixture->service().has_account("bob"));

        // Going back to the login tab hides the email field and empties the response label.
        tabs->setCurrentIndex(0);
        QCOMPARE(button(login)->text(), QStringLiteral("Login"));
        QVERIFY(!email->isVisible());
        QVERIFY(response(login).isEmpty());
    }
    void newer_version_offer()
    {
        QFETCH(int, answer);
        QFETCH(bool, updater_present);
        QFETCH(bool, updater_started);
        QFETCH(int, boxes);

        webservice::LatestVersionReply latest;
        latest.latest_version = "9.0.0.0";
        fixture->service().set_latest_version(latest);
        // The updater is the fake program, which logs that it ran (by its name in lower case).
        test_support::FakePrograms fakes;
        if (updater_present) {
            QVERIFY(QFile::copy(QString::fromStdString(test_support::fake_tool("adb.exe")),
                                folder->path(QStringLiteral("GalewickV2.exe"))));
        }
        // The int from the data row is cast back to the button the answerer presses.
        MessageBoxAnswerer answerer({static_cast<QMessageBox::StandardButton>(answer)});
        Login login(nullptr, fixture->deployment());
        login.show();
        type_and_press(login, QStringLiteral("alice"), QStringLiteral("wonderland"));
        // Waits until the expected number of boxes has been answered: one when refused or
        // accepted, two when the updater file is missing.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.captions.size(), boxes, test_support::kHangGuardMs);
        QCOMPARE(answerer.texts.mid(0, 2),
                 QStringList({QStringLiteral("Đã có phiên bản mới."),
                              QStringLiteral("Chạy Galewick để tự động update auto.")}));
        if (updater_started)
            QTRY_COMPARE_WITH_TIMEOUT(fakes.call_lines(), std::vector<std::string>({"galewickv2"}),
                                      test_support::kHangGuardMs);
        else
            QVERIFY(login.isVisible());
        QVERIFY(!login.main_window());
        // Whatever the answer, the button is usable again afterwards.
        QVERIFY(button(login)->isEnabled());
    }

    void newer_version_offer_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("updater_present");
        QTest::addColumn<bool>("updater_started");
        QTest::addColumn<int>("boxes");
        // Cancel refuses the offer: the updater is present but not started, and the login window
        // stays visible.
        QTest::newRow("refused") << int(QMessageBox::Cancel) << true << false << 1;
        // The second box tells the user that the updater could not start.
        QTest::newRow("updater missing") << int(QMessageBox::Ok) << false << false << 2;
        // Last: the program's exit ends every later modal loop at once.
        QTest::newRow("accepted") << int(QMessageBox::Ok) << true << true << 1;
    }
};

// QTEST_MAIN supplies main and the application object. The moc include is needed because Q_OBJECT
// is declared in this .cpp file.
QTEST_MAIN(LoginTest)
#include "login_test.moc"
