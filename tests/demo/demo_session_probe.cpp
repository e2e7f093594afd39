// Stands in for a newcomer in the simulated setup of scripts/run.sh, LDPlayer or Nox as the
// session says: with the deployment values the session exports, it logs in through the
// login window, checks that the main window lists the simulated instances, whose windows it
// sees from the simulator's process,
// sends the notification test, ticks the first account where its tick box is, and waits
// for its row to show the simulated character in the game world and then training at the
// demo's training point.
// Exit status 0 when all of that happened.
//
// With VELMORA_DEMO_SCREENSHOT=FILE (on a real X server) it ticks every account and saves
// a picture of the main window once all of them train.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

#include "login.h"
#include "platform/desktop_windows.h"
#include "tovarelle.h"

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

int fail(const std::string& what)
{
    std::cerr << "demo probe: " << what << std::endl;
    return 1;
}

// Clicks a check box where its box is drawn, as a user would: with padding, the middle of
// the widget need not be on the box.
void click_tick_box(QCheckBox& box)
{
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    QTest::mouseClick(&box, Qt::LeftButton, {}, indicator.center());
}

}  // namespace

int main(int argc, char** argv)
{
    // Velmora finds Nox's files under the user's profile: the simulator's, with Nox.
    if (const std::string profile = env("VELMORA_DEMO_PROFILE"); !profile.empty())
        qputenv("HOME", QByteArray::fromStdString(profile));
    QApplication app(argc, argv);
    const ServiceDeployment deployment{env("VELMORA_DEMO_BASE_URL"),
                                       env("VELMORA_DEMO_MESSENGER_BASE"),
                                       env("VELMORA_DEMO_PUBLIC_KEY")};
    const int instances = std::atoi(env("VELMORA_DEMO_INSTANCES").c_str());
    if (deployment.base_url.empty() || deployment.public_key.empty() || instances < 1)
        return fail("the session's values are missing");

    const char* window_class =
        env("VELMORA_DEMO_EMULATOR") == "NoxPlayer" ? "Qt5QWindowIcon" : "LDPlayerMainFrame";
    for (int n = 1; n <= instances; ++n) {
        const std::string title = "Wexa(" + std::to_string(n) + ")";
        if (!platform::find_window(window_class, title))
            return fail("no window " + title + " from the simulator");
    }

    // A message box would stop the walk: its text is the failure.
    QString box_text;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&box_text] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                box_text += box->text() + QLatin1Char(' ');
                box->done(QMessageBox::Ok);
            }
        }
    });
    boxes.start(100);

    Login login(nullptr, deployment);
    login.show();
    auto* user = login.findChild<QLineEdit*>(QStringLiteral("lineEdit_username"));
    auto* password = login.findChild<QLineEdit*>(QStringLiteral("lineEdit_password"));
    auto* button = login.findChild<QPushButton*>(QStringLiteral("btn_register"));
    if (!user || !password || !button)
        return fail("the login window lacks its fields");
    user->clear();
    password->clear();
    QTest::keyClicks(user, QString::fromStdString(env("VELMORA_DEMO_USER")));
    QTest::keyClicks(password, QString::fromStdString(env("VELMORA_DEMO_PASSWORD")));
    QTest::mouseClick(button, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return login.main_window() != nullptr; }, 20000))
        return fail("no main window after the login; boxes: " + box_text.toStdString());

    Tovarelle* window = login.main_window();
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("table_accounts"));
    if (!table || table->rowCount() != instances)
        return fail("the accounts table does not list the simulated instances");
    if (table->item(0, 1)->text() != QStringLiteral("Wexa(1)"))
        return fail("the first row is not Wexa(1)");
    std::cout << "demo probe: logged in, " << instances << " simulated instances listed"
              << std::endl;

    // The notification test reaches the stand-in messenger with the setup's bot token.
    auto* chat_id = window->findChild<QLineEdit*>(QStringLiteral("lineEdit_telegram_ID"));
    auto* test = window->findChild<QPushButton*>(QStringLiteral("pushButton_telegramTEST"));
    if (!chat_id || !test)
        return fail("the main window lacks the notification fields");
    chat_id->setText(QStringLiteral("12345"));
    QTest::mouseClick(test, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !box_text.isEmpty(); }, 60000))
        return fail("no answer to the notification test");
    if (!box_text.contains(QStringLiteral("Đã gửi tin nhắn thử")))
        return fail("the notification test failed: " + box_text.toStdString());
    box_text.clear();
    std::cout << "demo probe: the notification test reached the stand-in messenger" << std::endl;

    const QString screenshot = QString::fromStdString(env("VELMORA_DEMO_SCREENSHOT"));
    const int ticked = screenshot.isEmpty() ? 1 : instances;
    for (int row = 0; row < ticked; ++row) {
        auto* tick = qobject_cast<QCheckBox*>(table->cellWidget(row, 0));
        if (!tick)
            return fail("a row has no tick box");
        click_tick_box(*tick);
        if (!tick->isChecked())
            return fail("a click on the tick box did not tick it");
    }
    const auto row_text = [table](int row) {
        QStringList cells;
        for (int column = 1; column < table->columnCount(); ++column) {
            const QTableWidgetItem* item = table->item(row, column);
            cells << (item ? item->text() : QString());
        }
        return cells;
    };
    const auto all_rows = [&](const QString& cell) {
        for (int row = 0; row < ticked; ++row) {
            if (!row_text(row).contains(cell))
                return false;
        }
        return true;
    };
    // The bot starts the game, logs the character in and reads it from the game's memory,
    // then walks to the training point and hunts there ("Train"). The demo's game and bot
    // run on the wall clock, as a user sees them: the limit is a hang guard only.
    if (!QTest::qWaitFor([&] { return all_rows(QStringLiteral("Kaelin")) && all_rows(QStringLiteral("Train")); },
                         360000)) {
        if (auto* log = window->findChild<QTableWidget*>(QStringLiteral("Table_logger"))) {
            for (int row = std::min(log->rowCount(), 40) - 1; row >= 0; --row) {
                for (int column = 0; column < log->columnCount(); ++column) {
                    if (const QTableWidgetItem* item = log->item(row, column))
                        std::cerr << item->text().toStdString() << ' ';
                }
                std::cerr << '\n';
            }
        }
        return fail("the ticked account never trained its character: " +
                    row_text(0).join(QStringLiteral(" | ")).toStdString() +
                    "; boxes: " + box_text.toStdString());
    }
    if (!box_text.isEmpty())
        return fail("message boxes: " + box_text.toStdString());
    std::cout << "demo probe: Wexa(1) trains its simulated character" << std::endl;
    if (!screenshot.isEmpty()) {
        QTest::qWait(3000);  // a few more lines in the log
        if (!window->grab().save(screenshot))
            return fail("cannot write " + screenshot.toStdString());
        std::cout << "demo probe: main window saved as " << screenshot.toStdString() << std::endl;
    }
    return 0;
}
