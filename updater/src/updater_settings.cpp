/*
 * Reads the updater's settings, namely the installed version, the main program's name and an
 * optional CA file, from the settings file named in the settings schema.
 * trustConfiguredAuthorities loads that CA file, trying PEM and then DER, and adds its
 * certificates to Qt's process-wide default SSL configuration. It returns how many certificates it
 * added. UPDATE_CHECK_URL joins the built-in deployment's base URL to the version-check path.
 */
#include "updater/updater_settings.h"

#include <QDebug>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "device/qt_messages.h"
#include "device/settings_access.h"
#include "device/settings_schema.h"
#include "device/settings_schema_access.h"
#include "service/deployment.h"

namespace {

QString settingsValue(const setting_keys::SettingsKey& key)
{
    // A settings object is opened for each read, so none lives beyond the call.
    QSettings settings(QString::fromUtf8(setting_keys::settings_file), settings_format());
    return read_setting(settings, key);
}

}  // namespace

QString installedVersion() { return settingsValue(setting_keys::version); }

QString mainProgramName() { return settingsValue(setting_keys::executable); }

int trustConfiguredAuthorities()
{
    const QString caFile = settingsValue(setting_keys::network_ca_file);
    if (caFile.isEmpty())
        return 0;
    // DER is tried only when reading the file as PEM yields no certificate.
    QList<QSslCertificate> certificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (certificates.isEmpty())
        certificates = QSslCertificate::fromPath(caFile, QSsl::Der);
    if (certificates.isEmpty()) {
        qCWarning(log_updater) << "No certificate could be read from the CA file" << caFile;
        return 0;
    }
    // Naming authorities ends Qt's loading of the system's own on demand, so they are
    // named too.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(configuration.caCertificates() +
                                    QSslConfiguration::systemCaCertificates() + certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    // The count is 0 when no CA file is set or none could be read. Otherwise it counts only the
    // file's certificates, not the system ones.
    return certificates.size();
}

// Built once, during static initialization, by plain string concatenation, so any separator must
// already end the base URL.
const QString UPDATE_CHECK_URL = QString::fromStdString(built_in_deployment().base_url) +
                                 QStringLiteral("korvath/get-last-version/");
