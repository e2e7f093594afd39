#include "app_test_env.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSettings>

#include "device/ini.h"
#include "platform/profile.h"
#include "webservice/test_pki.h"

namespace app_test {
namespace {

const webservice::TlsFiles& tls()
{
    static test_support::TempDir dir;
    static const webservice::TlsFiles files = webservice::make_test_tls(dir.path());
    return files;
}

const webservice::RsaKeyPair& service_keys()
{
    static const webservice::RsaKeyPair keys = webservice::make_rsa_key_pair();
    return keys;
}

}  // namespace

WorkFolder::WorkFolder() : previous_(QDir::currentPath())
{
    QDir::setCurrent(QString::fromStdString(dir_.path()));
    write_setting("network", "ca_file", tls().ca_cert_file);
    write_setting("network", "connect_timeout_ms", "3000");
    write_setting("network", "transfer_timeout_ms", "5000");
}

WorkFolder::~WorkFolder()
{
    QDir::setCurrent(previous_);
}

QString WorkFolder::path(const QString& name) const
{
    const QString base = QString::fromStdString(dir_.path());
    return name.isEmpty() ? base : base + QLatin1Char('/') + name;
}

void WorkFolder::write_setting(const std::string& section, const std::string& key,
                               const std::string& value)
{
    ini_write(dir_.file("settings/settings.ini"), section, key, value);
}

std::string WorkFolder::read_setting(const std::string& section, const std::string& key) const
{
    return platform::profile::read(dir_.file("settings/settings.ini"), section, key).value_or("");
}

bool WorkFolder::has_setting(const std::string& section, const std::string& key) const
{
    return platform::profile::read(dir_.file("settings/settings.ini"), section, key).has_value();
}

QString WorkFolder::read_device_setting(const QString& group, const QString& key) const
{
    QSettings file(path(QStringLiteral("settings/devices.ini")), QSettings::IniFormat);
    return file.value(group + QLatin1Char('/') + key).toString();
}

ServiceFixture::ServiceFixture()
    : service_(std::make_unique<webservice::StandInService>(tls(), service_keys().private_key_pem))
{
    service_->add_account("alice", "wonderland", "alice@mail.example");
}

ServiceDeployment ServiceFixture::deployment() const
{
    return {service_->base_url(), service_->messenger_api_base(), service_keys().public_key_base64};
}

MessageBoxAnswerer::MessageBoxAnswerer(QList<QMessageBox::StandardButton> answers)
    : answers_(std::move(answers))
{
    connect(&timer_, &QTimer::timeout, this, &MessageBoxAnswerer::poll);
    timer_.start(20);
}

void MessageBoxAnswerer::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    captions << box->windowTitle();
    texts << box->text();
    if (!box->informativeText().isEmpty())
        texts << box->informativeText();
    const QMessageBox::StandardButton answer =
        answers_.isEmpty() ? QMessageBox::Ok : answers_.takeFirst();
    if (QAbstractButton* button = box->button(answer))
        button->click();
    else
        box->reject();
}

}  // namespace app_test
