#pragma once
// Every desktop test runs in a working folder of its own, with a settings file that trusts
// the test CA, against a stand-in service on 127.0.0.1 that knows the account "alice".

#include <QObject>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/deployment.h"
#include "test_support/fake_program.h"
#include "webservice/stand_in_service.h"

namespace app_test {

class WorkFolder {
public:
    WorkFolder();  // makes the folder current
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    QString path(const QString& name = QString()) const;
    void write_setting(const std::string& section, const std::string& key, const std::string& value);
    std::string read_setting(const std::string& section, const std::string& key) const;
    bool has_setting(const std::string& section, const std::string& key) const;
    // Nox chosen, its console found where the settings say: windows open without asking.
    void use_nox_with_console();
    // A key of a QSettings-written group, read back through QSettings' escaping.
    QString read_device_setting(const QString& group, const QString& key) const;

private:
    test_support::TempDir dir_;
    QString previous_;
};

// While it lives, settings/settings.ini and settings/devices.ini of the current folder
// cannot be written or replaced, as in a read-only folder; they can still be read, and
// every other file of the process is written as usual. The tests run as root, which file
// permissions do not stop: on Linux the two files are made immutable (read-only files in
// a read-only folder for a user without that right), on Windows they are held open by a
// handle that shares only reading. Throws std::runtime_error when it cannot.
class SettingsWritesFail {
public:
    SettingsWritesFail();
    ~SettingsWritesFail();
    SettingsWritesFail(const SettingsWritesFail&) = delete;
    SettingsWritesFail& operator=(const SettingsWritesFail&) = delete;

private:
#ifdef _WIN32
    std::vector<void*> held_;
#else
    std::vector<std::string> immutable_;
    std::vector<std::pair<std::string, unsigned>> modes_;  // to put back
#endif
};

class ServiceFixture {
public:
    ServiceFixture();
    webservice::StandInService& service() { return *service_; }
    ServiceDeployment deployment() const;

private:
    std::unique_ptr<webservice::StandInService> service_;
};

// Answers every modal message box as it opens, with the next answer of a queue (Ok once
// the queue is empty), and keeps the texts it saw.
class MessageBoxAnswerer : public QObject {
    Q_OBJECT
public:
    explicit MessageBoxAnswerer(QList<QMessageBox::StandardButton> answers = {});
    QStringList texts;     // text, then informative text when there is one
    QStringList captions;
    QList<QMessageBox::Icon> icons;

private:
    void poll();
    QList<QMessageBox::StandardButton> answers_;
    QTimer timer_;
};

// Waits for a shown widget that `find` returns (a popup menu, a modal dialog), then runs
// `act` on it once; for menus and dialogs that block in their own event loop.
class WhenShown : public QObject {
    Q_OBJECT
public:
    WhenShown(std::function<QWidget*()> find, std::function<void(QWidget&)> act);
    bool done() const { return done_; }

private:
    void poll();
    std::function<QWidget*()> find_;
    std::function<void(QWidget&)> act_;
    QTimer timer_;
    bool done_ = false;
};

QWidget* shown_popup();
QWidget* shown_modal();

}  // namespace app_test
