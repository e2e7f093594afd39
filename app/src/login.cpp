#include "login.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMessageBox>
#include <QProcess>

#include "app_version.h"
#include "device/process_utils.h"
#include "device/qt_messages.h"
#include "device/settings_schema.h"
#include "platform/log.h"
#include "program_start.h"
#include "tovarelle.h"

using platform::log::Subsystem;

namespace {

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

}  // namespace

Login::Login(QWidget* parent, const ServiceDeployment& deployment)
    : QMainWindow(parent), deployment_(deployment), service(deployment), request_(this)
{
    ui.setupUi(this);
    setWindowTitle(QStringLiteral("Login"));
    ui.tabWidget->setCurrentIndex(0);
    ui.label_email->hide();
    ui.lineEdit_email->hide();
    ui.lineEdit_password->setEchoMode(QLineEdit::Password);
    // The service's texts are shown as they are, never as markup.
    ui.label_response->setTextFormat(Qt::PlainText);

    connect(ui.btn_register, &QPushButton::clicked, this, &Login::btn_register_clicked);
    connect(ui.tabWidget, &QTabWidget::currentChanged, this,
            [this](int index) { on_login_tab_changed(index); }, Qt::DirectConnection);
    for (QLabel* link : {ui.label_about_telegram, ui.label_about_youtube, ui.label_about_facebook})
        link->setOpenExternalLinks(true);

    using namespace setting_keys;
    ui.lineEdit_username->setText(QString::fromStdString(read_profile_setting(username)));
    const std::string saved_password = read_profile_setting(password);
    if (!saved_password.empty())
        ui.lineEdit_password->setText(
            QString::fromStdString(service.decrypt_password(saved_password, "")));
}

Login::~Login()
{
    // The main window is a child: it goes first, with everything it waits for.
    delete main_window_;
    if (is_process_running("Cindermoss.exe"))
        kill_process_by_name(L"Cindermoss.exe");
}

void Login::on_login_tab_changed(int index)
{
    qCDebug(log_app) << "Tab changed to index:" << index;
    const bool registering = index != 0;
    ui.label_email->setVisible(registering);
    ui.lineEdit_email->setVisible(registering);
    ui.btn_register->setText(registering ? QStringLiteral("Register") : QStringLiteral("Login"));
    ui.label_response->clear();
}

void Login::btn_register_clicked()
{
    if (request_.busy())
        return;
    const std::string username = utf8(ui.lineEdit_username->text());
    const std::string password = utf8(ui.lineEdit_password->text());
    if (ui.btn_register->text() == QLatin1String("Login")) {
        log_in(username, password);
    } else {
        register_account(username, password, utf8(ui.lineEdit_email->text()));
    }
}

void Login::log_in(const std::string& username, const std::string& password)
{
    if (username.empty() || password.empty()) {
        ui.label_response->setText(QStringLiteral("Username and password cannot be blank"));
        return;
    }
    set_busy(true);
    const std::string version = utf8(app_version);
    request_.start<LoginOutcome>(
        [this, username, password, version] {
            LoginOutcome outcome{service.login(username, password), {}};
            if (outcome.result == "OK" && !request_.cancelled())
                outcome.update = service.check_update(version);
            return outcome;
        },
        [this, username, password](LoginOutcome outcome) {
            set_busy(false);
            login_finished(username, password, outcome);
        });
}

void Login::login_finished(const std::string& username, const std::string& password,
                           const LoginOutcome& outcome)
{
    if (outcome.result != "OK") {
        ui.label_response->setText(QString::fromStdString(outcome.result));
        return;
    }
    // Only a login that worked replaces the saved one.
    store_login(username, password);
    const auto success = outcome.update.find("success");
    if (success != outcome.update.end() && success->second == "False") {
        offer_update();
        return;
    }
    open_main_window();
}

void Login::register_account(const std::string& username, const std::string& password,
                             const std::string& email)
{
    platform::log::info(Subsystem::app) << "Register account";
    if (username.empty() || email.empty() || password.empty()) {
        ui.label_response->setText(QStringLiteral("Username, email and password cannot be blank"));
        return;
    }
    store_login(username, password);
    set_busy(true);
    request_.start<std::string>(
        [this, username, password, email] {
            return service.register_account(username, password, email);
        },
        [this](std::string answer) {
            set_busy(false);
            ui.label_response->setText(QString::fromStdString(answer));
        });
}

void Login::store_login(const std::string& username, const std::string& password)
{
    using namespace setting_keys;
    write_profile_setting(setting_keys::username, username);
    write_profile_setting(setting_keys::password, service.encrypt_password(password, ""));
}

void Login::offer_update()
{
    QMessageBox box;
    box.setText(QStringLiteral("Đã có phiên bản mới."));
    box.setInformativeText(QStringLiteral("Chạy Galewick để tự động update auto."));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    if (box.exec() != QMessageBox::Ok)
        return;
    const QString program = QDir::current().absoluteFilePath(QString::fromLatin1(updater_program));
    if (!QProcess::startDetached(program, {}, QString())) {
        // Quitting now would leave the user with neither program running.
        QMessageBox::warning(this, QStringLiteral("Lỗi"),
                             QStringLiteral("Không chạy được %1. Vui lòng tải lại bản mới.")
                                 .arg(QString::fromLatin1(updater_program)));
        return;
    }
    QCoreApplication::exit(0);
}

void Login::open_main_window()
{
    const int rows = account_rows_from_setting(
        QString::fromStdString(setting_keys::read_profile_setting(setting_keys::number_tabs)));
    hide();
    main_window_ = new Tovarelle(this, rows, deployment_);
    main_window_->show();
}

void Login::set_busy(bool busy)
{
    ui.btn_register->setEnabled(!busy);
    ui.tabWidget->setEnabled(!busy);
}

Tovarelle* Login::main_window() const
{
    return main_window_;
}
