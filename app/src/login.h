#pragma once
// The first window: logs the user in at the service (or registers an account), offers
// the updater when a newer version exists, and opens the main window.

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <string>

#include "login_request.h"
#include "service/deployment.h"
#include "service/service_client.h"
#include "ui_login.h"

class Tovarelle;

// The updater, started from the working folder when the user accepts an update.
inline constexpr const char* updater_program = "GalewickV2.exe";

class Login : public QMainWindow {
    Q_OBJECT
public:
    explicit Login(QWidget* parent = nullptr, const ServiceDeployment& deployment = built_in_deployment());
    ~Login() override;

    Tovarelle* main_window() const;

public slots:
    void btn_register_clicked();

private:
    struct LoginOutcome {
        std::string result;  // "OK" or the text to show
        std::map<std::string, std::string> update;
    };

    void on_login_tab_changed(int index);
    void log_in(const std::string& username, const std::string& password);
    void register_account(const std::string& username, const std::string& password,
                          const std::string& email);
    void login_finished(const std::string& username, const std::string& password,
                        const LoginOutcome& outcome);
    void store_login(const std::string& username, const std::string& password);
    void offer_update();
    void open_main_window();
    void set_busy(bool busy);

    Ui::LoginClass ui;
    ServiceDeployment deployment_;
    ServiceClient service;
    LoginRequest request_;
    QPointer<Tovarelle> main_window_;
};
