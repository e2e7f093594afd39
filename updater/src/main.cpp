// GalewickV2: asks the service for the latest version, downloads and installs it, and
// starts the main program again.

#include <QApplication>
#include <QDebug>
#include <QSslSocket>

#include <QDir>
#include <QMessageBox>

#include "device/qt_messages.h"
#include "updater/install_record.h"
#include "updater/stop_signals.h"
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
    // A stop signal takes the way of quitting: the install stops and undoes its moves
    // before the event loop returns.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &app, &QCoreApplication::quit);

    // Before anything else: an install that an earlier run could not finish is undone.
    const Recovery recovery = recoverInterruptedInstall(QDir::currentPath());
    if (recovery.found) {
        qCWarning(log_updater).noquote() << recovery.message;
        if (!recovery.ok)
            QMessageBox::warning(nullptr, QStringLiteral("Updater"), recovery.message);
    }

    Window window;
    window.show();
    return app.exec();
}
