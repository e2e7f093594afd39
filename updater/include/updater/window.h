#pragma once
// The updater's window: the changelog of the latest version and the download button.

#include <QMainWindow>
#include <QString>

#include "updater/updater_settings.h"

class QSimpleUpdater;

namespace Ui {
class WindowForm;
}

class Window : public QMainWindow {
    Q_OBJECT

public:
    // Checks `checkUrl` (the service's latest-version query) at once.
    explicit Window(QWidget* parent = nullptr, const QString& checkUrl = UPDATE_CHECK_URL);
    ~Window() override;

public slots:
    void checkForUpdates();
    void DownloadUpdates();
    void updateChangelog(const QString& url);

private:
    Ui::WindowForm* m_ui;
    QSimpleUpdater* m_updater;
    const QString m_checkUrl;
};
