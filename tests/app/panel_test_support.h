#pragma once
// Driving the main window's widgets as a user would, and reading what they stored.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

#include <memory>

#include "app_test_env.h"
#include "device/settings_access.h"
#include "tovarelle.h"

namespace app_test {

inline const QString unset = QStringLiteral("<unset>");

// A working folder with Nox chosen and its console found, the stand-in service, and main
// windows opened on them.
struct WindowTestBed {
    std::unique_ptr<WorkFolder> folder;
    std::unique_ptr<ServiceFixture> fixture;

    void set_up()
    {
        folder = std::make_unique<WorkFolder>();
        folder->use_nox_with_console();
        fixture = std::make_unique<ServiceFixture>();
    }

    void tear_down()
    {
        fixture.reset();
        folder.reset();
    }

    std::unique_ptr<Tovarelle> open(int rows) const
    {
        auto window = std::make_unique<Tovarelle>(nullptr, rows, fixture->deployment());
        window->show();
        return window;
    }
};

// A key of settings/devices.ini or settings/settings.ini as the file holds it now.
inline QString stored_device_value(const QString& device, const QString& key)
{
    QSettings file(QStringLiteral("settings/devices.ini"), QSettings::IniFormat);
    return settings_value(file, device, key, unset);
}

inline QString stored_setting(const QString& group, const QString& key)
{
    QSettings file(QStringLiteral("settings/settings.ini"), QSettings::IniFormat);
    return settings_value(file, group, key, unset);
}

inline void store_device_value(const QString& device, const QString& key, const QString& value)
{
    QSettings file(QStringLiteral("settings/devices.ini"), QSettings::IniFormat);
    set_settings_value(file, device, key, value);
}

template <typename T = QWidget>
T* child(QWidget& window, const QString& name)
{
    return window.findChild<T*>(name);
}

inline void click_row(Tovarelle& window, int row, int column = 2)
{
    auto* table = child<QTableWidget>(window, QStringLiteral("table_accounts"));
    const QPoint at = table->visualItemRect(table->item(row, column)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
}

// Types, ticks or chooses `value` in the widget; "1" and "0" tick and untick.
inline void change(QWidget* widget, const QString& value)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, value);
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        if (box->isChecked() != (value == QLatin1String("1")))
            box->click();
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->setCurrentIndex(combo->findText(value));
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setChecked(value == QLatin1String("1"));
    }
}

// What the widget shows, in the form `change` takes.
inline QString shown(QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* box = qobject_cast<QCheckBox*>(widget))
        return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return QString();
}

}  // namespace app_test
