// The two forms as uic builds them, before the windows change anything.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include "ui_login.h"
#include "ui_tovarelle.h"

// Each slot builds one uic form on a bare QMainWindow through setupUi alone, so what is compared
// is the form's own values.
class FormsTest : public QObject {
    Q_OBJECT

private slots:
    void main_form_starts_as_designed()
    {
        QMainWindow window;
        Ui::TovarelleClass form;
        form.setupUi(&window);
        QCOMPARE(window.objectName(), QStringLiteral("TovarelleClass"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Brisvane"));
        QCOMPARE(window.size(), QSize(416, 720));
        QCOMPARE(window.minimumSize(), QSize(410, 0));
        QCOMPARE(window.font().family(), QStringLiteral("Arial"));

        // Tabs are joined as objectName=tabText in index order, so moving, renaming or relabeling
        // any of the four tabs fails the comparison.
        QStringList tabs;
        for (int i = 0; i < form.tabs_auto->count(); ++i)
            tabs << form.tabs_auto->widget(i)->objectName() + "=" + form.tabs_auto->tabText(i);
        QCOMPARE(tabs, QStringList({"tab_train=TRAIN", "tab_addons=TIỆN ÍCH", "tab_gsettings=CÀI ĐẶT",
                                    "tab_logger=LOG"}));
        QCOMPARE(form.tabs_auto->currentIndex(), 0);
        QCOMPARE(form.tabWidget_map_train->count(), 5);
        QCOMPARE(form.tabWidget_map_train->tabText(4), QStringLiteral("Map 5"));

        QVERIFY(form.radioButton_train->isChecked());
        // The login group can be checked but starts unchecked, while the add-points group starts
        // checked.
        QVERIFY(form.groupBox_login->isCheckable() && !form.groupBox_login->isChecked());
        QVERIFY(form.horizontalGroupBox_addpoints->isCheckable() &&
                form.horizontalGroupBox_addpoints->isChecked());

        QCOMPARE(form.table_accounts->rowCount(), 0);
        QCOMPARE(form.table_accounts->columnCount(), 9);
        QStringList headers;
        // Headers are compared by position, and columns 0 and 4 both read X, so each is checked in
        // its own place.
        for (int c = 0; c < 9; ++c)
            headers << form.table_accounts->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, QStringList({"X", "Device", "NV", "LV", "X", "Y", "Slots", "Status", "..."}));
        QCOMPARE(form.Table_logger->rowCount(), 0);
        QCOMPARE(form.table_addpoints->rowCount(), 5);
        // The form gives no combo box any item, so every one of them starts empty.
        for (QComboBox* combo : window.findChildren<QComboBox*>())
            QCOMPARE(combo->count(), 0);

        QCOMPARE(form.lineEdit_back2train->text(), QStringLiteral("0"));
        QCOMPARE(form.lineEdit_timetostop->text(), QStringLiteral("2"));
        QCOMPARE(form.lineEdit_lvl_map->maximumWidth(), 50);
        QCOMPARE(form.lineEdit_lvl_map->alignment(), Qt::AlignCenter);
        QCOMPARE(form.label_15->text(), QStringLiteral("Chỉnh FPS toàn bộ LD  (giảm CPU, GPU)"));
        QCOMPARE(form.label_7->font().pointSize(), 10);
        QCOMPARE(form.lineEdit_proxy->font().pointSize(), 7);
        QVERIFY(form.label_11->text().contains(QStringLiteral("Plenn(1), Plenn(2),...")));
        QCOMPARE(form.comboBox_emulator->maximumWidth(), 100);
    }

    // setupUi names the window TovarelleClass only when it has no name yet, so a name given before
    // setupUi must survive it.
    void a_named_window_keeps_its_name()
    {
        QMainWindow window;
        window.setObjectName(QStringLiteral("mine"));
        Ui::TovarelleClass form;
        form.setupUi(&window);
        QCOMPARE(window.objectName(), QStringLiteral("mine"));
    }

    void login_form_starts_as_designed()
    {
        QMainWindow window;
        Ui::LoginClass form;
        form.setupUi(&window);
        QCOMPARE(window.objectName(), QStringLiteral("LoginClass"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Quilmarch"));
        QCOMPARE(window.size(), QSize(507, 522));
        QCOMPARE(form.label->text(), QStringLiteral("BRANWICK"));
        QCOMPARE(form.btn_register->text(), QStringLiteral("Login"));
        QCOMPARE(form.tabWidget->tabText(0), QStringLiteral("Login"));
        QCOMPARE(form.tabWidget->tabText(1), QStringLiteral("Register"));
        QCOMPARE(form.tabWidget->maximumHeight(), 50);
        QVERIFY(form.label_response->text().isEmpty());
        QVERIFY(form.label_response->wordWrap());
        QCOMPARE(form.formLayout->verticalSpacing(), 20);
    }
};

// QTEST_MAIN makes the QApplication the widgets need and runs each private slot; the .moc include
// is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(FormsTest)
#include "forms_test.moc"
