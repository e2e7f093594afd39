// GalewickV2: asks the service for the latest version, downloads and installs it, and
// starts the main program again.

#include <QApplication>
#include <QDebug>
#include <QSslSocket>

#include "device/qt_messages.h"
#include "updater/updater_settings.h"
#include "updater/window.h"

int main(int argc, char* argv[])
{
    forward_qt_messages(platform::log::Subsystem::updater);
    qCDebug(log_updater) << QSslSocket::sslLibraryBuildVersionString();
    qCDebug(log_updater) << (QSslSocket::supportsSsl() ? "true" : "false");

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setApplicationName(QStringLiteral("Galewick"));
    trustConfiguredAuthorities();

    Window window;
    window.show();
    return app.exec();
}
